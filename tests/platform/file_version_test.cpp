#include "platform/file_version.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "support/temp_dir.h"
#include "util/utf8.h"

namespace corvane::platform {
namespace {

namespace fs = std::filesystem;

fs::path fixture(std::string_view name) {
  return fs::path(CORVANE_SOURCE_DIR) / "tests" / "fixtures" / "version" / name;
}

std::string fixture_bytes(std::string_view name) {
  std::string bytes = test::read_file(fixture(name));
  EXPECT_FALSE(bytes.empty()) << name;
  return bytes;
}

// Where a UTF-16 key sits in the image; the block holding it starts 6 bytes earlier.
size_t block_of_key(const std::string& image, std::u16string_view key) {
  std::string needle;
  for (const char16_t unit : key) {
    needle.push_back(static_cast<char>(unit & 0xFF));
    needle.push_back(static_cast<char>(unit >> 8));
  }
  const size_t at = image.find(needle);
  EXPECT_NE(at, std::string::npos);
  return at - 6;
}

void put_u16(std::string& image, size_t at, uint16_t value) {
  image[at] = static_cast<char>(value & 0xFF);
  image[at + 1] = static_cast<char>(value >> 8);
}

struct VersionCase {
  const char* file;
  std::optional<std::string> version;
};

TEST(FileVersion, ReadsTheFirstUsableStringTable) {
  const VersionCase cases[] = {
      // 040904B0 wins over the 040904E4 table of the same file.
      {"both_blocks64.dll", "1.2.3.4"},
      // A 32-bit image with only 040904E4; blanks and an explicit NUL go.
      {"codepage_1252_32.dll", "3.8.10.0 RQ"},
      // Only 000004B0, its key written in lower case.
      {"neutral_lowercase64.dll", "616.56"},
      {"no_version64.dll", std::nullopt},
  };
  for (const VersionCase& c : cases) {
    EXPECT_EQ(read_file_version(fixture(c.file)), c.version) << c.file;
    EXPECT_EQ(file_version_from_image(fixture_bytes(c.file)), c.version) << c.file;
  }
}

TEST(FileVersion, LooksUpAnyStringOfAnyTable) {
  const std::string image = fixture_bytes("both_blocks64.dll");
  // The value length counts the terminating unit, so it comes along.
  EXPECT_EQ(version_string_units(image, "040904e4", "fileversion"), std::u16string(u"9.9.9.9\0", 8));
  EXPECT_EQ(version_string_units(image, "040904B0", "CompanyName"), std::u16string(u"Corvane fixtures\0", 17));
  EXPECT_EQ(version_string_units(image, "040904B0", "LegalCopyright"), std::nullopt);
  EXPECT_EQ(version_string_units(image, "000004B0", "FileVersion"), std::nullopt);
  EXPECT_EQ(version_string_units(fixture_bytes("no_version64.dll"), "040904B0", "FileVersion"), std::nullopt);
}

TEST(FileVersion, FilesThatAreNotImagesHaveNoVersion) {
  test::TempDir dir;
  EXPECT_EQ(read_file_version(dir / "missing.dll"), std::nullopt);
  EXPECT_EQ(read_file_version(dir.path()), std::nullopt);
  EXPECT_EQ(read_file_version(dir.write("empty.dll", "")), std::nullopt);
  EXPECT_EQ(read_file_version(dir.write("text.dll", "MZ but nothing else")), std::nullopt);
  std::string no_pe = fixture_bytes("both_blocks64.dll");
  no_pe[0x3C] = '\x7f';  // e_lfanew far from the "PE" signature
  no_pe[0x3F] = '\x7f';
  EXPECT_EQ(file_version_from_image(no_pe), std::nullopt);
}

TEST(FileVersion, TruncatedImagesNeverReadPastTheirEnd) {
  for (const char* name : {"both_blocks64.dll", "codepage_1252_32.dll"}) {
    const std::string image = fixture_bytes(name);
    const auto whole = file_version_from_image(image);
    ASSERT_TRUE(whole) << name;
    const size_t resource = block_of_key(image, u"VS_VERSION_INFO");
    for (size_t length = 0; length < image.size(); ++length) {
      const auto version = file_version_from_image(std::string_view(image).substr(0, length));
      if (length <= resource) {
        EXPECT_EQ(version, std::nullopt) << name << " cut at " << length;
      } else if (version) {
        EXPECT_EQ(version, whole) << name << " cut at " << length;
      }
    }
  }
}

TEST(FileVersion, DamagedLengthsStayInsideTheirBlocks) {
  const std::string image = fixture_bytes("both_blocks64.dll");
  const size_t root = block_of_key(image, u"VS_VERSION_INFO");
  const size_t value = block_of_key(image, u"FileVersion");

  // A value length far past its String block is cut at the block's end.
  std::string long_value = image;
  put_u16(long_value, value + 2, 0x7FFF);
  EXPECT_EQ(file_version_from_image(long_value), "1.2.3.4");

  // A root longer than the resource, and blocks too short to hold a header.
  std::string long_root = image;
  put_u16(long_root, root, 0xFFFF);
  EXPECT_EQ(file_version_from_image(long_root), std::nullopt);
  // A damaged String ends the walk of its table; the next table answers.
  for (const uint16_t length : {0, 1, 5}) {
    std::string short_value = image;
    put_u16(short_value, value, length);
    EXPECT_EQ(version_string_units(short_value, "040904B0", "FileVersion"), std::nullopt) << length;
    EXPECT_EQ(file_version_from_image(short_value), "9.9.9.9") << length;
  }

  // A key without its terminator inside the block.
  std::string unterminated = image;
  const size_t key_end = value + 6 + 2 * 11;
  put_u16(unterminated, value, static_cast<uint16_t>(key_end - value));
  EXPECT_EQ(version_string_units(unterminated, "040904B0", "FileVersion"), std::nullopt);
  EXPECT_EQ(file_version_from_image(unterminated), "9.9.9.9");
}

TEST(FileVersion, OverwrittenBytesNeverStretchAValuePastItsBlock) {
  const std::string image = fixture_bytes("both_blocks64.dll");
  // Each FileVersion String block of this image has room for 9 units.
  constexpr size_t kRoomInBlock = 9;
  for (size_t at = 0; at < image.size(); ++at) {
    for (const char byte : {'\x00', '\xff'}) {
      std::string damaged = image;
      damaged[at] = byte;
      const auto version = file_version_from_image(damaged);
      if (version) {
        EXPECT_LE(util::utf8_to_utf16(*version).size(), kRoomInBlock) << at;
      }
    }
  }
}

}  // namespace
}  // namespace corvane::platform
