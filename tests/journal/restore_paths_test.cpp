/*
 * Tests the path helpers a restore applies to journal keys. is_plain_key accepts only relative
 * names built from ordinary components. key_path turns a key into a path, reading both '/' and '\'
 * as separators. first_linked_entry walks down a key from a base folder and returns the first
 * component that is a symbolic link, or nullopt.
 */
#include "journal/restore_paths.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

struct KeyCase {
  std::string_view key;
  bool plain;
};

// Refused keys include empty ones, . or .. components under either separator, absolute and
// double-backslash paths, colons as in drive letters or streams, and empty components from doubled
// or trailing slashes. A key with an embedded NUL is refused too. Names that merely contain dots,
// such as a..b or ..., are accepted.
TEST(RestoreKeys, AcceptsOnlyPlainNamesInsideTheFolder) {
  const KeyCase cases[] = {
      {"dxgi.dll", true},
      {"reshade-shaders/Shaders/a.fx", true},
      {".velmora-optiscaler-manifest", true},
      {"a..b/c.dll", true},
      {"...", true},
      {"", false},
      {"../x.dll", false},
      {"a/../../x.dll", false},
      {"..\\x.dll", false},
      {"a\\..\\..\\x.dll", false},
      {"/etc/x.dll", false},
      {"\\x.dll", false},
      {"\\\\server\\share\\x.dll", false},
      {"C:/x.dll", false},
      {"C:x.dll", false},
      {"x.dll:stream", false},
      {".", false},
      {"a/./b.dll", false},
      {"a//b.dll", false},
      {"a/", false},
      {std::string_view("a\0/../x.dll", 11), false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_plain_key(c.key), c.plain) << c.key;
}

TEST(RestoreKeys, KeyPathReadsBothSeparators) {
  EXPECT_EQ(key_path("reshade-shaders/Shaders\\a.fx"), fs::path("reshade-shaders") / "Shaders" / "a.fx");
  EXPECT_EQ(key_path("z\xC3\xA9.ini"), fs::path(u8"z\u00e9.ini"));
}

TEST(RestoreLinks, FindsTheFirstLinkOnTheWayDown) {
  TempDir dir;
  dir.write("base/real/file.dll", "x");
  fs::create_directory_symlink(dir / "base/real", dir / "base/via");
  fs::create_symlink(dir / "base/real/file.dll", dir / "base/real/link.dll");

  // A missing component ends the walk with no result rather than an error.
  EXPECT_EQ(first_linked_entry(dir / "base", "real/file.dll"), std::nullopt);
  EXPECT_EQ(first_linked_entry(dir / "base", "real/missing/deeper.dll"), std::nullopt);
  EXPECT_EQ(first_linked_entry(dir / "base", "via/file.dll"), dir / "base/via");
  EXPECT_EQ(first_linked_entry(dir / "base", "real/link.dll"), dir / "base/real/link.dll");
  // A dangling link is still a link.
  fs::create_symlink(dir / "nowhere", dir / "base/dangling");
  // The dangling link is judged by the entry itself, not its target, so it is reported even though
  // nothing exists behind it.
  EXPECT_EQ(first_linked_entry(dir / "base", "dangling/x.dll"), dir / "base/dangling");
}

}  // namespace
}  // namespace corvane
