/*
 * Formats with fmt's fixed notation, the precision taken at run time.
 */
#include "util/fixed_point.h"

#include <fmt/format.h>

namespace corvane::util {

std::string fixed_point_text(double value, int decimals) { return fmt::format("{:.{}f}", value, decimals); }

}  // namespace corvane::util
