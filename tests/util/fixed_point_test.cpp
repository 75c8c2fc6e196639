#include "util/fixed_point.h"

#include <gtest/gtest.h>

namespace corvane {
namespace {

struct FixedCase {
  double value;
  int decimals;
  const char* text;
};

TEST(FixedPointText, ExactDecimalValueRoundedToNearest) {
  const FixedCase cases[] = {
      {0.035f, 3, "0.035"},  // the float lies just above 0.035
      {0.018f, 3, "0.018"},  // and this one just below
      {1.4f, 2, "1.40"},    {1.25f, 2, "1.25"}, {0.3f, 2, "0.30"},
      {0.0125, 3, "0.013"},  // not exactly a tie in binary: rounds up
      {0.125, 2, "0.12"},    // exact ties go to the even digit
      {0.375, 2, "0.38"},   {2.0, 3, "2.000"},  {0.0, 2, "0.00"},
  };
  for (const auto& c : cases) EXPECT_EQ(util::fixed_point_text(c.value, c.decimals), c.text) << c.value;
}

}  // namespace
}  // namespace corvane
