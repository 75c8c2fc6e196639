// fixed_point.h — numbers written for other programs' configuration files
// with a fixed count of decimals ("0.035", "1.40").
#pragma once

#include <string>

namespace corvane::util {

// The exact decimal value of `value` brought to `decimals` places, the last
// rounded to nearest (an exact tie goes to the even digit), with a "0" before
// the point below 1. A float passes exactly, so 0.035f gives "0.035".
std::string fixed_point_text(double value, int decimals);

}  // namespace corvane::util
