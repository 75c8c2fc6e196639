/*
 * Runs is_safe_member_name over each shared kMemberNames case and checks the verdict against that
 * case's expected flag.
 */
#include "util/member_name.h"

#include <gtest/gtest.h>

#include "support/member_name_cases.h"

namespace corvane::util {
namespace {

TEST(MemberName, OnlyWholeDotDotSegmentsDrivesAndRootsAreUnsafe) {
  for (const auto& c : test::kMemberNames) EXPECT_EQ(is_safe_member_name(c.name), c.safe) << c.name;
}

}  // namespace
}  // namespace corvane::util
