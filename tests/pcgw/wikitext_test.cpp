/*
 * Checks that wikitext_field returns the trimmed value of the first "|"-led parameter whose name
 * matches without regard to case, and that parse_version_list keeps each item's leading number
 * that fits in 32 bits.
 */
#include "pcgw/wikitext.h"

#include <gtest/gtest.h>

namespace corvane {
namespace {

TEST(WikitextField, FindsTheFirstInfoboxParameter) {
  // The first "direct3d versions = 10" line has no "|" and must not match. The "= 9" line comes
  // later and loses to the first match.
  const char* page =
      "{{Infobox game\n"
      "direct3d versions = 10\n"
      "| direct3d versions = 11, 12\n"
      "|Vulkan Versions=\r\n"
      "  \t|Direct3D VERSIONS = 9\n"
      "| note = a=b \n"
      "| no equals sign\n"
      "}}";
  const struct {
    const char* field;
    const char* value;
  } cases[] = {
      {"direct3d versions", "11, 12"}, {"DIRECT3D versions", "11, 12"}, {"vulkan versions", ""}, {"note", "a=b"},
      {"no equals sign", ""},          {"opengl versions", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(wikitext_field(page, c.field), c.value) << c.field;
  EXPECT_EQ(wikitext_field("", "x"), "");
  EXPECT_EQ(wikitext_field("|x=1", "x"), "1");
}

TEST(ParseVersionList, KeepsLeadingNumbersInOrder) {
  // 4294967296 does not fit uint32_t and is dropped, "011" reads as 11, and "9a" keeps its 9 while
  // "x9" yields nothing.
  const struct {
    const char* text;
    std::vector<uint32_t> numbers;
  } cases[] = {
      {"11, 12", {11, 12}},
      {"9.0c, 10, true", {9, 10}},
      {"", {}},
      {"12,12, 4294967295, 4294967296, 011", {12, 12, 4294967295u, 11}},
      {" 9a ,x9, ,10 ", {9, 10}},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_version_list(c.text), c.numbers) << c.text;
}

}  // namespace
}  // namespace corvane
