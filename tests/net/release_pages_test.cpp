/*
 * Tests scraping of GitHub release web pages. find_release_asset reads the expanded-assets page of
 * one release and returns the first download link whose file name matches a pattern.
 * list_release_tags walks the numbered release pages and collects tags with a prefix in first-seen
 * order. It stops at the page limit, at a page without releases, or one page after the series
 * first appears. A failed page is returned as an error that names its URL and status.
 */
#include "net/release_pages.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "core/endpoints.h"
#include "net_test_support.h"
#include "support/fake_services.h"

namespace corvane {
namespace {

using test::fake_download_client;
using test::FakeRelease;
using test::FakeServices;
using test::RecordedWaits;
using test::Reply;

// notes.txt is skipped because kZipAssetPattern needs a .zip name, and of the two zips the first
// one listed wins. A custom pattern picks b.zip instead.
TEST(FindReleaseAsset, TakesTheFirstMatchingAssetOfTheRelease) {
  FakeServices net;
  const std::string repo = net.repository(Repo::Feeder);
  net.add_release(repo, FakeRelease("v1.19.0", {{"notes.txt", "n"}, {"RUZA5-Feeder-1.19.0.zip", "z"}, {"b.zip", "b"}}));
  auto url = find_release_asset(fake_download_client(), repo, "v1.19.0", kZipAssetPattern);
  ASSERT_TRUE(url) << url.error().chain_text();
  EXPECT_EQ(*url, "https://github.com/" + repo + "/releases/download/v1.19.0/RUZA5-Feeder-1.19.0.zip");

  auto amdnr = find_release_asset(fake_download_client(), repo, "v1.19.0", R"(b\.zip)");
  ASSERT_TRUE(amdnr) << amdnr.error().chain_text();
  EXPECT_EQ(*amdnr, "https://github.com/" + repo + "/releases/download/v1.19.0/b.zip");
}

// The decoy tags differ from the real tag only where an unescaped "." or "+" in a regex would let
// them match. The URL returned keeps the /o/new path from the page, not the repository that was
// asked for.
TEST(FindReleaseAsset, EscapesTheTagAndKeepsTheLinkedRepository) {
  FakeServices net;
  // "." and "+" of the tag must match only themselves; the page links the
  // repository under its new name.
  net.on(HostRole::GithubWeb, "/o/old/releases/expanded_assets/v1.0+b",
         Reply::text(R"(<a href="/o/new/releases/download/v1x0+b/Decoy.zip">)"
                     R"(<a href="/o/new/releases/download/v1.00b/Decoy2.zip">)"
                     R"(<a href="/o/new/releases/download/v1.0+b/Tool-(x64).zip">)"));
  auto url = find_release_asset(fake_download_client(), "o/old", "v1.0+b", kZipAssetPattern);
  ASSERT_TRUE(url) << url.error().chain_text();
  EXPECT_EQ(*url, "https://github.com/o/new/releases/download/v1.0+b/Tool-(x64).zip");
}

// A release without a zip reports the pattern and the release, and an unknown tag gives the 404 of
// its expanded-assets page.
TEST(FindReleaseAsset, NoMatchAndPageErrors) {
  FakeServices net;
  net.add_release("o/r", FakeRelease("v1.0", {{"tool.7z", "x"}}));
  auto none = find_release_asset(fake_download_client(), "o/r", "v1.0", kZipAssetPattern);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().chain_text(), R"(no asset matching [^"]+\.zip in o/r v1.0)");

  auto missing = find_release_asset(fake_download_client(), "o/r", "v9", kZipAssetPattern);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().chain_text(), "https://github.com/o/r/releases/expanded_assets/v9: HTTP 404 Not Found");
}

// A repository whose release list holds `others` releases of another series,
// then `series` releases "renodx-ruza5-4.{n}", newest first.
void add_releases(FakeServices& net, const std::string& repo, int others, int series) {
  // The numbers count down, so each list is newest first and every tag in a repository is unique.
  for (int i = 0; i < others; ++i) net.add_release(repo, FakeRelease(fmt::format("dlssg-{}.0", 100 - i)));
  for (int i = 0; i < series; ++i) net.add_release(repo, FakeRelease(fmt::format("renodx-ruza5-4.{}", 90 - i)));
}

// At ten releases per page, a series that starts on page p is read through page p+1 unless the
// limit stops earlier. With 20 others, the series starts on page 3, so pages 1–4 are read and
// pages 3–4 give 20 tags. With 50 others, it starts on page 6, the limit, and gives its 10 tags.
TEST(ListReleaseTags, ReadsTheFirstPageOfTheSeriesAndOneMore) {
  struct Case {
    const char* name;
    int others;
    int series;
    size_t limit;
    size_t pages_read;
    size_t tags;
  };
  // Ten releases per page.
  const Case cases[] = {
      {"series from page 3 of 6", 20, 25, 6, 4, 20},
      {"series on page 1, limit 2", 0, 35, 2, 2, 20},
      {"limit 1 reads one page whatever it holds", 15, 10, 1, 1, 0},
      {"series first on the last allowed page", 50, 20, 6, 6, 10},
      {"a page without releases ends the reading", 5, 0, 6, 2, 0},
      {"series ends on page 1, page 2 empty", 0, 4, 6, 2, 4},
  };
  FakeServices net;
  auto client = fake_download_client();
  for (const Case& c : cases) {
    // &c - cases is the row index, so each row gets its own repository on the shared fake.
    const std::string repo = fmt::format("o/r{}", &c - cases);
    add_releases(net, repo, c.others, c.series);
    auto tags = list_release_tags(client, repo, "renodx-ruza5-", c.limit);
    ASSERT_TRUE(tags) << c.name << ": " << tags.error().chain_text();
    EXPECT_EQ(tags->size(), c.tags) << c.name;
    // Page 8 is above every limit, so the loop also checks that no page past pages_read was
    // requested.
    for (size_t page = 1; page <= 8; ++page) {
      EXPECT_EQ(net.count(HostRole::GithubWeb, fmt::format("/{}/releases?page={}", repo, page)),
                page <= c.pages_read ? 1u : 0u)
          << c.name << ", page " << page;
    }
  }
}

// The tag after "dlssnr-3.0" has its query cut off, and the link into another repository is
// ignored.
TEST(ListReleaseTags, KeepsFirstSeenOrderWithoutDuplicates) {
  FakeServices net;
  net.on(HostRole::GithubWeb, "/o/r/releases?page=1",
         Reply::text(R"(<a href="/o/r/releases/tag/dlssnr-2.0">2</a><a href="/o/r/releases/tag/dlssnr-1.0">1</a>)"
                     R"(<a href="/o/r/releases/tag/dlssnr-2.0">again</a><a href="/o/r/releases/tag/dlssnr-3.0?x">3</a>)"
                     R"(<a href="/o/other/releases/tag/dlssnr-9.0">elsewhere</a>)"));
  net.on(HostRole::GithubWeb, "/o/r/releases?page=2",
         Reply::text(R"(<a href="/o/r/releases/tag/dlssnr-1.0">1</a><a href="/o/r/releases/tag/dlssnr-0.9">0.9</a>)"));
  auto tags = list_release_tags(fake_download_client(), "o/r", "dlssnr-", 6);
  ASSERT_TRUE(tags) << tags.error().chain_text();
  EXPECT_EQ(*tags, (std::vector<std::string>{"dlssnr-2.0", "dlssnr-1.0", "dlssnr-3.0", "dlssnr-0.9"}));
}

// The series starts on page 1, so page 2 has to be read, and its 500 fails the whole listing even
// though page 1 held ten tags. RecordedWaits takes the waits between attempts so the test does not
// sleep.
TEST(ListReleaseTags, APageErrorDropsWhatWasFound) {
  FakeServices net;
  add_releases(net, "o/r", 0, 15);
  net.on(HostRole::GithubWeb, "/o/r/releases?page=2", Reply::with_status(500));
  RecordedWaits recorded;
  auto tags = list_release_tags(fake_download_client(), "o/r", "renodx-ruza5-", 6);
  ASSERT_FALSE(tags);
  EXPECT_EQ(tags.error().chain_text(), "https://github.com/o/r/releases?page=2: HTTP 500 Internal Server Error");
}

}  // namespace
}  // namespace corvane
