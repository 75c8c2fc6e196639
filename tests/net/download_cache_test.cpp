/*
 * Tests the download cache helpers: which URLs get an entry name, where the cache folder lives,
 * the sidecar and part paths beside an entry, checking an entry against its SHA-256 sidecar and an
 * optional pin, pruning by total size, and storing a file. A name joins a hash of the whole URL
 * with a cleaned last segment, and only URLs whose content cannot change get one. store_in_cache
 * writes the entry and sidecar that cache_entry_is_valid later checks. prune_cache deletes the
 * oldest regular files until the total fits a limit.
 */
#include "net/download_cache.h"

#include <gtest/gtest.h>

#include <chrono>

#include "core/file_digest.h"
#include "platform/files.h"
#include "support/temp_dir.h"

namespace corvane {
namespace {

using test::ScopedEnv;
using test::TempDir;

// Passed as the host whose paths must carry a full commit id before they can be cached.
constexpr std::string_view kRawHost = "raw.githubusercontent.com";
constexpr uint64_t kGiB = 1ULL << 30;

TEST(DownloadCacheName, OnlyImmutableUrlsWithAPlainLastSegmentHaveAnEntry) {
  const std::string commit = "0123456789abcdefABCDEF0123456789abcdef01";
  struct Case {
    std::string url;
    std::optional<std::string> name;
  };
  // Accepted: https release downloads by tag, raw files at a 40-digit commit in any letter case,
  // codeload tag archives, and plain last segments of up to 80 characters. Refused: http,
  // "latest", branch or tag refs on the raw host, a 39-digit commit, a commit in the repository's
  // place, branch archives, and an empty, over-long, spaced or non-ASCII last segment. A query is
  // kept, with each of ?, =, &, % and ~ turned into an underscore.
  const Case cases[] = {
      {"https://github.com/o/r/releases/download/v1/Tool-1.2.zip", "d1bf429b00bca021-Tool-1.2.zip"},
      {"http://github.com/o/r/releases/download/v1/Tool-1.2.zip", std::nullopt},
      {"https://github.com/o/r/releases/latest/download/Tool.zip", std::nullopt},
      {"https://raw.githubusercontent.com/o/r/" + commit + "/Shaders/ReShade.fxh", "?-ReShade.fxh"},
      {"https://raw.githubusercontent.com/o/r/master/Shaders/ReShade.fxh", std::nullopt},
      {"https://raw.githubusercontent.com/o/r/v310.2.1/lib/nvngx_dlss.dll", std::nullopt},
      {"https://raw.githubusercontent.com/o/r/" + commit.substr(1) + "/x.fxh", std::nullopt},
      {"https://raw.githubusercontent.com/o/" + commit + "/x.fxh", std::nullopt},
      // The commit rule is for the raw-content host only.
      {"https://codeload.github.com/o/r/zip/refs/tags/v1.zip", "?-v1.zip"},
      {"https://codeload.github.com/o/LumeniteFX/zip/refs/heads/mainline", std::nullopt},
      {"https://reshade.me/downloads/", std::nullopt},
      {"https://reshade.me/downloads/" + std::string(80, 'a'), "?-" + std::string(80, 'a')},
      {"https://reshade.me/downloads/" + std::string(81, 'a'), std::nullopt},
      {"https://reshade.me/downloads/Re Shade.exe", std::nullopt},
      {"https://reshade.me/downloads/caf\xC3\xA9.exe", std::nullopt},
      {"https://reshade.me/downloads/ReShade_Setup_6.3.0.exe?a=1&b=%20~", "?-ReShade_Setup_6.3.0.exe_a_1_b__20_"},
  };
  for (const Case& c : cases) {
    auto name = download_cache_name(c.url, kRawHost);
    // The ASSERT ends the whole test at the first URL whose acceptance differs, before that URL's
    // name would be compared.
    ASSERT_EQ(name.has_value(), c.name.has_value()) << c.url;
    if (!name) continue;
    // "?" stands for the hash of the URL.
    const std::string expected = c.name->starts_with("?") ? fnv1a64_hex(c.url) + c.name->substr(1) : *c.name;
    EXPECT_EQ(*name, expected) << c.url;
  }
}

TEST(DownloadCacheName, HashIsFnv1a64OfTheWholeUrl) {
  EXPECT_EQ(fnv1a64_hex(""), "cbf29ce484222325");
  EXPECT_EQ(fnv1a64_hex("a"), "af63dc4c8601ec8c");
  EXPECT_EQ(fnv1a64_hex("foobar"), "85944171f73967e8");
  // Both URLs have the same last segment, so their names differ only because the hash covers the
  // whole URL, host included.
  auto one = download_cache_name("https://objects.githubusercontent.com/a/Tool.zip", kRawHost);
  auto two = download_cache_name("https://release-assets.githubusercontent.com/a/Tool.zip", kRawHost);
  ASSERT_TRUE(one && two);
  EXPECT_NE(*one, *two);
}

TEST(DownloadCacheDir, UnderLocalAppDataOrTheTemporaryFolder) {
  {
    // The braces end this override before the second ScopedEnv, which passes nullptr and so tests
    // the fallback to the temporary folder.
    ScopedEnv local("LOCALAPPDATA", "/home/u/AppData/Local");
    EXPECT_EQ(download_cache_dir(), fs::path("/home/u/AppData/Local/velmora/downloads"));
  }
  ScopedEnv local("LOCALAPPDATA", nullptr);
  EXPECT_EQ(download_cache_dir(), platform::temp_directory() / "velmora" / "downloads");
}

TEST(DownloadCacheCompanions, ReplaceOrAppendTheExtension) {
  const fs::path dir("/c");
  // Only the last extension is replaced, so the ".2" of the version stays. A name with no
  // extension gets ".sha256" appended instead.
  EXPECT_EQ(cache_sidecar_path(dir / "0123456789abcdef-Tool-1.2.zip"), dir / "0123456789abcdef-Tool-1.2.sha256");
  EXPECT_EQ(cache_part_path(dir / "0123456789abcdef-Tool-1.2.zip"), dir / "0123456789abcdef-Tool-1.2.part");
  EXPECT_EQ(cache_sidecar_path(dir / "0123456789abcdef-LICENSE"), dir / "0123456789abcdef-LICENSE.sha256");
}

TEST(CacheEntryIsValid, SidecarAndPinDecide) {
  TempDir dir;
  const fs::path entry = dir.write("0123456789abcdef-Tool.zip", "tool bytes");
  // This is the entry's real digest, which the first case shows is accepted in lower case. The
  // other cases build upper-case, padded and damaged forms from it.
  const std::string digest = *sha256_file_hex(entry);
  std::string upper = digest;
  // toupper needs an unsigned char value; casting first keeps bytes above 127 defined.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  struct Case {
    const char* name;
    std::optional<std::string> sidecar;
    std::optional<std::string> pin;
    bool valid;
  };
  // The comparison ignores letter case and surrounding blanks, including a CR LF line end. A
  // missing, shortened or different digest fails, and a pin must match as well.
  const Case cases[] = {
      {"lower case", digest, std::nullopt, true},
      {"upper case with a line end", upper + "\r\n", std::nullopt, true},
      {"blanks around", "  " + digest + "\t", std::nullopt, true},
      {"no sidecar", std::nullopt, std::nullopt, false},
      {"short", digest.substr(1), std::nullopt, false},
      {"another digest", std::string(64, '0'), std::nullopt, false},
      {"pin matches", digest, digest, true},
      {"pin differs", digest, std::string(64, 'a'), false},
  };
  for (const Case& c : cases) {
    std::error_code ignored;
    // Each case starts with no sidecar; the error code lets the removal of an absent file pass.
    fs::remove(cache_sidecar_path(entry), ignored);
    if (c.sidecar) test::write_file(cache_sidecar_path(entry), *c.sidecar);
    EXPECT_EQ(cache_entry_is_valid(entry, c.pin), c.valid) << c.name;
  }
}

// A sparse file of `size` bytes last written `age` ago.
fs::path sparse_file(const fs::path& path, uint64_t size, std::chrono::hours age) {
  test::write_file(path, "");
  // Growing the empty file sets its size without writing data, so gigabyte-sized files take little
  // disk space.
  fs::resize_file(path, size);
  // Backdating the write time gives prune_cache the age order it deletes by.
  fs::last_write_time(path, fs::file_time_type::clock::now() - age);
  return path;
}

TEST(PruneCache, DeletesOldestFirstUntilTwoGibibytesRemain) {
  TempDir dir;
  const fs::path cache = dir / "downloads";
  const fs::path a = sparse_file(cache / "a", kGiB, std::chrono::hours(40));
  const fs::path b = sparse_file(cache / "b", kGiB / 2, std::chrono::hours(30));
  const fs::path c = sparse_file(cache / "c", kGiB / 2, std::chrono::hours(20));
  const fs::path d = sparse_file(cache / "d", kGiB / 4, std::chrono::hours(10));
  // Folders and links take no part, whatever they hold or point to.
  sparse_file(cache / "folder" / "old", 4 * kGiB, std::chrono::hours(50));
  // This 4 GiB file lies outside the cache and is reached only through `link`.
  const fs::path outside = sparse_file(dir / "outside", 4 * kGiB, std::chrono::hours(60));
  fs::create_symlink(outside, cache / "link");

  auto listed = list_cache_files(cache);
  ASSERT_TRUE(listed);
  // Only a, b, c and d are counted; the file inside the folder and the link are left out.
  EXPECT_EQ(listed->size(), 4u);

  prune_cache(cache);  // 2.25 GiB: only "a" has to go
  // With the 2 GiB default, the total is 1 + 0.5 + 0.5 + 0.25 = 2.25 GiB, and deleting the oldest
  // file, a, leaves 1.25 GiB.
  EXPECT_FALSE(fs::exists(a));
  for (const fs::path& kept : {b, c, d, cache / "folder" / "old", cache / "link", outside}) {
    // symlink_status checks the link itself rather than only its target.
    EXPECT_TRUE(fs::exists(fs::symlink_status(kept))) << kept;
  }

  prune_cache(cache, kGiB / 2);  // then "b" and "c", oldest first
  // With a 0.5 GiB limit, starting from 1.25 GiB: removing b leaves 0.75 GiB and removing c leaves
  // 0.25 GiB, which fits, so d stays.
  EXPECT_FALSE(fs::exists(b));
  EXPECT_FALSE(fs::exists(c));
  EXPECT_TRUE(fs::exists(d));
}

TEST(StoreInCache, WritesTheEntryAndItsLowerCaseSidecar) {
  TempDir dir;
  const fs::path file = dir.write("work/Tool.zip", "tool bytes");
  const fs::path entry = dir / "cache" / "downloads" / "0123456789abcdef-Tool.zip";
  store_in_cache(file, entry);
  EXPECT_EQ(test::read_file(entry), "tool bytes");
  // The sidecar holds exactly the lower-case hex digest of the source bytes, with no line end.
  EXPECT_EQ(test::read_file(cache_sidecar_path(entry)), *sha256_file_hex(file));
  // No .part file remains beside the entry once it has been stored.
  EXPECT_FALSE(fs::exists(cache_part_path(entry)));
  EXPECT_TRUE(cache_entry_is_valid(entry, std::nullopt));
}

}  // namespace
}  // namespace corvane
