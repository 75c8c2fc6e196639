#include "util/unicode_lower.h"

#include <gtest/gtest.h>

namespace corvane::util {
namespace {

struct LowerCase {
  char32_t upper;
  char32_t lower;
};

// A sample across scripts and table shapes (contiguous runs, alternating
// pairs, single entries, astral planes) plus code points without a mapping.
constexpr LowerCase kLowerCases[] = {
    {U'A', U'a'},       {U'Z', U'z'},       {U'a', U'a'},     {U'0', U'0'},     {0x00C0, 0x00E0}, {0x00D7, 0x00D7},
    {0x0100, 0x0101},   {0x0101, 0x0101},   {0x0178, 0x00FF}, {0x0130, U'i'},   {0x212A, U'k'},   {0x212B, 0x00E5},
    {0x0391, 0x03B1},   {0x03A3, 0x03C3},   {0x0410, 0x0430}, {0x0400, 0x0450}, {0x1E9E, 0x00DF}, {0x1C90, 0x10D0},
    {0x10400, 0x10428}, {0x1E900, 0x1E922}, {0xFF21, 0xFF41}, {0x2160, 0x2170}, {0x24B6, 0x24D0}, {0x10FFFF, 0x10FFFF},
};

TEST(UnicodeLower, SimpleMappingCoversEveryScript) {
  for (const auto& c : kLowerCases) {
    EXPECT_EQ(static_cast<uint32_t>(simple_lowercase(c.upper)), static_cast<uint32_t>(c.lower))
        << std::hex << static_cast<uint32_t>(c.upper);
  }
}

TEST(UnicodeLower, LowercasesUtf8Text) {
  EXPECT_EQ(unicode_lowercase("ReShade-Shaders"), "reshade-shaders");
  EXPECT_EQ(unicode_lowercase("\xC3\x84PFEL.DLL"), "\xC3\xA4pfel.dll");  // Ä
  // KELVIN SIGN lowers to an ASCII k, so it names the tracked folder.
  EXPECT_EQ(unicode_lowercase("REFRAMEWOR\xE2\x84\xAA"), "reframework");
  // U+0130 keeps its dot as a combining mark.
  EXPECT_EQ(unicode_lowercase("L\xC4\xB0"
                              "CENSES"),
            "li\xCC\x87"
            "censes");
  EXPECT_EQ(unicode_lowercase("\xF0\x90\x90\x80"), "\xF0\x90\x90\xA8");  // Deseret
  // Invalid bytes pass through unchanged.
  EXPECT_EQ(unicode_lowercase("A\xFF"
                              "B\xC3"),
            "a\xFF"
            "b\xC3");
}

}  // namespace
}  // namespace corvane::util
