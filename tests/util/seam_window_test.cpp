/*
 * Checks that SeamWindow returns each new piece joined to the kept tail of the text before it, so
 * a needle is found across any cut.
 */
#include "util/seam_window.h"

#include <gtest/gtest.h>

#include <string>

namespace corvane::util {
namespace {

TEST(SeamWindow, FindsAMatchWhereverTheSeamsCutIt) {
  const std::string text = "....ReShade....OptiScaler..";
  for (const std::string_view needle : {"ReShade", "OptiScaler", ".."}) {
    for (size_t piece = 1; piece <= text.size(); ++piece) {
      // An overlap one byte shorter than the needle is enough, because a match cut by a seam has
      // at most that many bytes in earlier pieces.
      SeamWindow window(needle.size() - 1);
      bool found = false;
      for (size_t at = 0; at < text.size(); at += piece) {
        found = found || window.add(std::string_view(text).substr(at, piece)).find(needle) != std::string_view::npos;
      }
      EXPECT_TRUE(found) << needle << " in pieces of " << piece;
    }
  }
}

TEST(SeamWindow, KeepsNoMoreThanTheOverlap) {
  SeamWindow window(3);
  EXPECT_EQ(window.add("abcdef"), "abcdef");
  // Only the last three bytes, def, are kept before gh is joined to them.
  EXPECT_EQ(window.add("gh"), "defgh");
  EXPECT_EQ(window.add(""), "fgh");
  SeamWindow none(0);
  none.add("abc");
  EXPECT_EQ(none.add("d"), "d");
}

}  // namespace
}  // namespace corvane::util
