#include "net/web_requests.h"

#include <gtest/gtest.h>

#include <utility>

#include <fmt/format.h>

#include "core/endpoints.h"
#include "net_test_support.h"
#include "support/fake_services.h"

namespace corvane {
namespace {

using test::contains;
using test::fake_download_client;
using test::FakeRelease;
using test::FakeServices;
using test::RecordedWaits;
using test::Reply;

TEST(HttpGetText, RetriesTransientFailuresSilentlyWithGrowingWaits) {
  FakeServices net;
  net.on(HostRole::ReshadeSite, "/", test::in_turn({Reply::reset(), Reply::reset(), Reply::text("<html>ok</html>")}));
  RecordedWaits recorded;
  auto page = http_get_text(fake_download_client(), net.url(HostRole::ReshadeSite, "/"));
  ASSERT_TRUE(page) << page.error().chain_text();
  EXPECT_EQ(*page, "<html>ok</html>");
  EXPECT_EQ(recorded.waits, (std::vector<int>{2, 4}));
  EXPECT_EQ(net.count(HostRole::ReshadeSite, "/"), 3u);
}

TEST(HttpGetText, GivesUpAfterFourAttempts) {
  FakeServices net;
  net.on(HostRole::ReshadeSite, "/", Reply::reset());
  RecordedWaits recorded;
  const std::string url = net.url(HostRole::ReshadeSite, "/");
  auto page = http_get_text(fake_download_client(), url);
  ASSERT_FALSE(page);
  EXPECT_TRUE(page.error().chain_text().starts_with("request failed: " + url + ": error sending request"))
      << page.error().chain_text();
  EXPECT_EQ(recorded.waits, (std::vector<int>{2, 4, 6}));
  EXPECT_EQ(net.count(HostRole::ReshadeSite, "/"), 4u);
}

TEST(HttpGetText, StatusErrorsAndRefusedUrlsAreNotRetried) {
  FakeServices net;
  net.on(HostRole::ReshadeSite, "/gone", Reply::with_status(404));
  RecordedWaits recorded;
  const std::string url = net.url(HostRole::ReshadeSite, "/gone");
  auto gone = http_get_text(fake_download_client(), url);
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().chain_text(), url + ": HTTP 404 Not Found");
  EXPECT_EQ(net.count(HostRole::ReshadeSite, "/gone"), 1u);

  auto refused = http_get_text(fake_download_client(), "http://reshade.me/");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().chain_text(), "This component URL is outside the approved HTTPS sources");
  EXPECT_TRUE(recorded.waits.empty());
  EXPECT_EQ(net.requests().size(), 1u);
}

TEST(HttpGetText, StatusErrorWithARetryableWordInItsUrlIsRetried) {
  // The rule reads the whole text, so a URL holding "reset" makes even an
  // HTTP status retryable.
  FakeServices net;
  net.on(HostRole::ReshadeSite, "/reset-guide", test::in_turn({Reply::with_status(500), Reply::text("fine")}));
  RecordedWaits recorded;
  auto page = http_get_text(fake_download_client(), net.url(HostRole::ReshadeSite, "/reset-guide"));
  ASSERT_TRUE(page) << page.error().chain_text();
  EXPECT_EQ(recorded.waits, std::vector<int>{2});
}

TEST(HttpGetText, InternationalHostNamesAreOutsideTheApprovedSources) {
  FakeServices net;
  RecordedWaits recorded;
  auto client = fake_download_client();
  for (const char* url : {"https://gïthub.com/o/r/releases", "https://xn--gthub-cta.com/o/r/releases",
                          "https://ｇｉｔｈｕｂ.com/o/r/releases", "https://git%C3%AFhub.com/o/r"}) {
    auto page = http_get_text(client, url);
    ASSERT_FALSE(page) << url;
    EXPECT_EQ(page.error().chain_text(), "This component URL is outside the approved HTTPS sources") << url;
  }
  // A redirect to one is refused like any hop off the approved hosts.
  net.on(HostRole::ReshadeSite, "/moved", Reply::redirect("https://reshadé.me/downloads"));
  auto moved = http_get_text(client, net.url(HostRole::ReshadeSite, "/moved"));
  ASSERT_FALSE(moved);
  EXPECT_TRUE(contains(moved.error().chain_text(), ": Component redirect left the approved HTTPS sources"))
      << moved.error().chain_text();
  EXPECT_EQ(net.requests().size(), 1u);
  EXPECT_TRUE(recorded.waits.empty());
}

TEST(HttpGetText, ABodyThatBreaksOffIsABadBody) {
  FakeServices net;
  Reply broken = Reply::text(std::string(100000, 'x'));
  broken.close_after = 20000;
  net.on(HostRole::ReshadeSite, "/", broken);
  RecordedWaits recorded;
  const std::string url = net.url(HostRole::ReshadeSite, "/");
  auto page = http_get_text(fake_download_client(), url);
  ASSERT_FALSE(page);
  EXPECT_TRUE(page.error().chain_text().starts_with("bad body from " + url + ": ")) << page.error().chain_text();
  EXPECT_EQ(recorded.waits.size(), 3u);
}

TEST(LatestReleaseTag, FollowsTheRedirectToTheTagPage) {
  FakeServices net;
  const std::string repo = net.repository(Repo::RtxMfg);
  net.add_release(repo, FakeRelease("v3.0-beta", {}, /*prerelease=*/true));
  net.add_release(repo, FakeRelease("v2.5"));
  auto tag = latest_release_tag(fake_download_client(), repo);
  ASSERT_TRUE(tag) << tag.error().chain_text();
  EXPECT_EQ(*tag, "v2.5");
}

TEST(LatestReleaseTag, ARepositoryWithoutReleasesLandsOnNoTag) {
  FakeServices net;
  net.on(HostRole::GithubWeb, "/o/empty/releases/latest",
         Reply::redirect(net.url(HostRole::GithubWeb, "/o/empty/releases")));
  net.on(HostRole::GithubWeb, "/o/empty/releases", Reply::text("<p>There aren't any releases here</p>"));
  RecordedWaits recorded;
  auto tag = latest_release_tag(fake_download_client(), "o/empty");
  ASSERT_FALSE(tag);
  EXPECT_EQ(tag.error().chain_text(),
            "o/empty: releases/latest did not land on a tag (https://github.com/o/empty/releases)");
  EXPECT_TRUE(recorded.waits.empty());

  net.on(HostRole::GithubWeb, "/o/missing/releases/latest", Reply::with_status(404));
  auto missing = latest_release_tag(fake_download_client(), "o/missing");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().chain_text(), "o/missing releases/latest: HTTP 404 Not Found");
}

TEST(LatestReleaseTag, TheTagComesFromTheFinalAddressAloneWhateverThePageBodyDoes) {
  FakeServices net;
  Reply broken = Reply::text(std::string(100000, 'x'));
  broken.close_after = 100;
  Reply lying = Reply::text("short");
  lying.declared_length = 100000;
  const std::pair<const char*, Reply> pages[] = {{"o/broken", broken}, {"o/lying", lying}};
  RecordedWaits recorded;
  for (const auto& [repo, page] : pages) {
    const std::string tag_page = fmt::format("/{}/releases/tag/v7", repo);
    net.on(HostRole::GithubWeb, fmt::format("/{}/releases/latest", repo),
           Reply::redirect(net.url(HostRole::GithubWeb, tag_page)));
    net.on(HostRole::GithubWeb, tag_page, page);
    auto tag = latest_release_tag(fake_download_client(), repo);
    ASSERT_TRUE(tag) << repo << ": " << tag.error().chain_text();
    EXPECT_EQ(*tag, "v7") << repo;
    EXPECT_EQ(net.count(HostRole::GithubWeb, tag_page), 1u) << repo;
  }
  EXPECT_TRUE(recorded.waits.empty());
}

TEST(LatestReleaseTag, TagOfTheFinalUrl) {
  struct Case {
    const char* url;
    std::optional<std::string> tag;
  };
  const Case cases[] = {
      {"https://github.com/o/r/releases/tag/v1.2", "v1.2"},
      {"https://github.com/o/r/releases/tag/a/tag/b", "b"},
      {"https://github.com/o/r/releases/tag/", std::nullopt},
      {"https://github.com/o/r/releases/tag/v1/extra", std::nullopt},
      {"https://github.com/o/r/releases", std::nullopt},
      {"no-slash-at-all", "no-slash-at-all"},
  };
  for (const Case& c : cases) EXPECT_EQ(tag_of_release_url(c.url), c.tag) << c.url;
}

TEST(RemoteContentLength, ReportsTheDeclaredLengthOrNone) {
  FakeServices net;
  net.on(HostRole::GithubFiles1, "/bridge.addon64", Reply::bytes(std::string(4321, 'b')));
  Reply chunked = Reply::bytes("streamed");
  chunked.chunked = true;
  net.on(HostRole::GithubFiles1, "/stream.bin", chunked);
  net.on(HostRole::GithubFiles1, "/gone.bin", Reply::with_status(410));
  auto client = fake_download_client();

  auto declared = remote_content_length(client, net.url(HostRole::GithubFiles1, "/bridge.addon64"));
  ASSERT_TRUE(declared) << declared.error().chain_text();
  EXPECT_EQ(*declared, 4321u);
  auto none = remote_content_length(client, net.url(HostRole::GithubFiles1, "/stream.bin"));
  ASSERT_TRUE(none) << none.error().chain_text();
  EXPECT_EQ(*none, std::nullopt);

  const std::string gone_url = net.url(HostRole::GithubFiles1, "/gone.bin");
  auto gone = remote_content_length(client, gone_url);
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().chain_text(), gone_url + ": HTTP 410 Gone");
}

TEST(RemoteContentLength, RetriesARefusedConnection) {
  FakeServices net;
  net.set_connection_fault(HostRole::GithubFiles1, test::ConnectionFault::Refuse);
  RecordedWaits recorded;
  const std::string url = net.url(HostRole::GithubFiles1, "/bridge.addon64");
  auto length = remote_content_length(fake_download_client(), url);
  ASSERT_FALSE(length);
  EXPECT_TRUE(contains(length.error().chain_text(), "request failed: " + url + ": error sending request"))
      << length.error().chain_text();
  EXPECT_EQ(recorded.waits, (std::vector<int>{2, 4, 6}));
}

}  // namespace
}  // namespace corvane
