#include "core/helpers.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "core/file_digest.h"
#include "platform/os_error.h"
#include "support/temp_dir.h"

namespace corvane {
namespace {

using test::TempDir;

TEST(Sha256FileHex, DigestsContentInLowercaseHex) {
  TempDir dir;
  const std::pair<std::string, const char*> cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      // Spans many 8 KiB reads and ends inside one.
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const auto& [content, digest] : cases) {
    const auto file = dir.write("f.bin", content);
    auto hex = sha256_file_hex(file);
    ASSERT_TRUE(hex) << hex.error().chain_text();
    EXPECT_EQ(*hex, digest);
  }
}

TEST(Sha256FileHex, ReturnsTheOsErrorUnchanged) {
  TempDir dir;
  auto missing = sha256_file_hex(dir / "missing.dll");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().chain_text(), platform::os_error_text(ENOENT));

  // Opening a folder works here; reading it fails, and that error passes too.
  auto folder = sha256_file_hex(dir.path());
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error().chain_text(), platform::os_error_text(EISDIR));
}

TEST(UrlFileName, TakesTheTextAfterTheLastSlash) {
  const std::pair<const char*, const char*> cases[] = {
      {"renodx-ruza5.addon64", "renodx-ruza5.addon64"},
      {"https://github.com/owner/repo/releases/download/v1.0/dxgi.dll", "dxgi.dll"},
      {"https://host/a/file.zip?raw=1#top", "file.zip?raw=1#top"},
      {"https://host/a/my%20file.zip", "my%20file.zip"},
      {"https://host/a/", ""},
      {"", ""},
  };
  for (const auto& [address, name] : cases) EXPECT_EQ(url_file_name(address), name) << address;
}

TEST(HasPathSeparator, SeesBothSlashes) {
  EXPECT_FALSE(has_path_separator("dxgi.dll"));
  EXPECT_FALSE(has_path_separator(""));
  EXPECT_TRUE(has_path_separator("sub/dxgi.dll"));
  EXPECT_TRUE(has_path_separator("..\\dxgi.dll"));
  EXPECT_TRUE(has_path_separator("/"));
}

TEST(ToWide, EncodesUtf16WithATerminator) {
  EXPECT_EQ(to_wide(""), std::u16string(1, u'\0'));
  EXPECT_EQ(to_wide("dxgi"), std::u16string(u"dxgi\0", 5));
  EXPECT_EQ(to_wide("\xC3\xA9\xF0\x9F\x98\x80"), std::u16string(u"\u00E9\xD83D\xDE00\0", 4));
}

}  // namespace
}  // namespace corvane
