/*
 * Checks that with_context wraps an error so the last context added becomes the message and the
 * earlier one its cause, and that chain_text joins them outermost first with ": ".
 */
#include "util/error.h"

#include <gtest/gtest.h>

namespace corvane {
namespace {

Result<int> inner() { return fail("innermost"); }

TEST(Error, ChainTextJoinsOutermostFirst) {
  auto r = inner().map_error(with_context("inner")).map_error(with_context("outer"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().chain_text(), "outer: inner: innermost");
  EXPECT_EQ(r.error().message(), "outer");
  ASSERT_NE(r.error().cause(), nullptr);
  EXPECT_EQ(r.error().cause()->message(), "inner");
}

TEST(Error, PlainErrorHasNoCause) {
  Error e("alone");
  EXPECT_EQ(e.chain_text(), "alone");
  EXPECT_EQ(e.cause(), nullptr);
}

}  // namespace
}  // namespace corvane
