// The harness itself: a scripted release must look to the client the way
// GitHub's API, pages, redirects and file hosts do.
#include "support/fake_services.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/endpoints.h"
#include "net/sources.h"

namespace corvane::test {
namespace {

// Builds the engine's own download client, so the checks below see the fake hosts the way the
// engine does; a build failure is reported with its error chain before the value is taken.
HttpClient client() {
  auto built = download_client();
  EXPECT_TRUE(built) << built.error().chain_text();
  return *built;
}

// The pre-release is added first, so the API list holds it at index 0 and v1.19.0 at index 1,
// while every "latest" answer skips it and lands on v1.19.0.
TEST(FakeServices, ScriptsAGithubRelease) {
  FakeServices net;
  const std::string repo = net.repository(Repo::Feeder);
  EXPECT_EQ(repo, "fake-owner/RUZA5-Feeder");
  net.add_release(repo, {"v1.20.0-rc1", {{"RUZA5-Feeder-1.20.0-rc1.zip", "rc"}}, true});
  // The notes.txt asset passes "" as its digest, which lists no digest field; the zip keeps the
  // default, "sha256:" and the SHA-256 of its bytes.
  net.add_release(repo, {"v1.19.0", {{"RUZA5-Feeder-1.19.0.zip", "zip bytes"}, {"notes.txt", "n", ""}}, false, "sha"});
  HttpClient http = client();

  // The query is kept on the target; the catalogue answers /releases with or without one.
  auto api = http.get_text(net.url(HostRole::GithubApi, "/repos/" + repo + "/releases?per_page=100"));
  ASSERT_TRUE(api) << api.error().chain_text();
  auto releases = nlohmann::json::parse(api->body);
  ASSERT_EQ(releases.size(), 2u);
  EXPECT_EQ(releases[1]["tag_name"], "v1.19.0");
  EXPECT_EQ(releases[1]["body"], "sha");
  EXPECT_EQ(releases[1]["assets"][0]["browser_download_url"],
            "https://github.com/fake-owner/RUZA5-Feeder/releases/download/v1.19.0/RUZA5-Feeder-1.19.0.zip");
  EXPECT_EQ(releases[1]["assets"][0]["digest"],
            "sha256:5b7a2754b389130e138d57ba83f1eae7f05a41c66becacfa2dd2060143ae66db");
  // The "" digest given to notes.txt above leaves the key out entirely rather than writing an
  // empty value.
  EXPECT_FALSE(releases[1]["assets"][1].contains("digest"));

  auto latest = http.get_text(net.url(HostRole::GithubWeb, "/" + repo + "/releases/latest"));
  ASSERT_TRUE(latest) << latest.error().chain_text();
  // The client follows the 302, so the final URL is the tag page of the first non-pre-release.
  EXPECT_EQ(latest->url, "https://github.com/fake-owner/RUZA5-Feeder/releases/tag/v1.19.0");

  auto assets = http.get_text(net.url(HostRole::GithubWeb, "/" + repo + "/releases/expanded_assets/v1.19.0"));
  ASSERT_TRUE(assets);
  EXPECT_NE(assets->body.find("href=\"/fake-owner/RUZA5-Feeder/releases/download/v1.19.0/RUZA5-Feeder-1.19.0.zip\""),
            std::string::npos);

  // Two redirects are chained here: latest/download goes to the release's download link, which
  // goes on to asset_url on the file host, where the bytes are served.
  auto download =
      http.get_text(net.url(HostRole::GithubWeb, "/" + repo + "/releases/latest/download/RUZA5-Feeder-1.19.0.zip"));
  ASSERT_TRUE(download) << download.error().chain_text();
  EXPECT_EQ(download->body, "zip bytes");
  EXPECT_EQ(download->url, net.asset_url(repo, "v1.19.0", "RUZA5-Feeder-1.19.0.zip"));
}

TEST(FakeServices, PagesReleaseListsAndEndsWithoutTagLinks) {
  FakeServices net;
  const std::string repo = net.repository(Repo::AddonBuilds);
  // Adds 25 releases, 4.24 down to 4.0, newest first. With 10 per page, page 1 holds 4.24 to 4.15,
  // page 2 holds 4.14 to 4.5, page 3 holds 4.4 to 4.0, and page 4 is empty.
  for (int i = 24; i >= 0; --i) net.add_release(repo, {"renodx-ruza5-4." + std::to_string(i), {}});
  HttpClient http = client();
  auto page_of = [&](int n) {
    auto page = http.get_text(net.url(HostRole::GithubWeb, "/" + repo + "/releases?page=" + std::to_string(n)));
    EXPECT_TRUE(page);
    return page ? page->body : std::string();
  };
  // The closing quote in each phrase stops a shorter tag from matching a longer one, such as 4.2
  // inside 4.24.
  EXPECT_NE(page_of(1).find("/releases/tag/renodx-ruza5-4.24\""), std::string::npos);
  EXPECT_NE(page_of(3).find("/releases/tag/renodx-ruza5-4.0\""), std::string::npos);
  // 4.5 is the last entry of page 2, so page 3 must not link it.
  EXPECT_EQ(page_of(3).find("/releases/tag/renodx-ruza5-4.5\""), std::string::npos);
  EXPECT_EQ(page_of(4).find("/releases/tag/"), std::string::npos);
  // Page 3 was fetched twice, once by each check above.
  EXPECT_EQ(net.count(HostRole::GithubWeb, "/" + repo + "/releases?page=3"), 2u);
}

TEST(FakeServices, ScriptedAnswersWinOverTheCatalogueAndRepliesComeInTurn) {
  FakeServices net;
  const std::string repo = net.repository(Repo::AddonBuilds);
  net.add_release(repo, {"dlssnr-310.8.RQ-v2", {}});
  const std::string api = "/repos/" + repo + "/releases?per_page=100";
  // in_turn answers 403 once, then repeats the empty array for every later request; the scripted
  // target hides the catalogue's own list.
  net.on(HostRole::GithubApi, api, in_turn({Reply::with_status(403), Reply::json(nlohmann::json::array())}));
  HttpClient http = client();
  EXPECT_EQ(http.get_text(net.url(HostRole::GithubApi, api))->status, 403);
  EXPECT_EQ(http.get_text(net.url(HostRole::GithubApi, api))->body, "[]");
  EXPECT_EQ(http.get_text(net.url(HostRole::GithubApi, api))->body, "[]");
  // Only the list target was scripted, so the tag lookup still comes from the catalogue.
  EXPECT_EQ(http.get_text(net.url(HostRole::GithubApi, "/repos/" + repo + "/releases/tags/dlssnr-310.8.RQ-v2"))->status,
            200);
  EXPECT_EQ(http.get_text(net.url(HostRole::GithubApi, "/repos/" + repo + "/releases/tags/none"))->status, 404);
}

TEST(FakeServices, EditedEndpointsReachTheEngine) {
  FakeServices net;
  const std::string digest(64, 'c');
  // No release is scripted; only the Feeder pin is changed, and active_endpoints must read the
  // rewritten file.
  net.edit_endpoints([&](nlohmann::json& j) { j["checksum_pins"]["feeder"] = digest; });
  auto endpoints = active_endpoints();
  ASSERT_TRUE(endpoints) << endpoints.error().chain_text();
  auto url = endpoints->pinned_url(ChecksumPin::Feeder);
  ASSERT_TRUE(url);
  // The pinned URL comes from the endpoints file itself and not from any scripted release.
  EXPECT_EQ(*url, "https://github.com/fake-owner/RUZA5-Feeder/releases/download/v1.19.0/RUZA5-Feeder-1.19.0.zip");
  EXPECT_EQ(**endpoints->checksum_pin_for(*url), digest);
  // The second PreSR fork is the one repository given kForkOwner instead of kOwner.
  EXPECT_EQ(*endpoints->repository(Repo::OptiPresr), "fake-fork-owner/OptiScaler-DLSSNR-PreSR-Multipass");
}

}  // namespace
}  // namespace corvane::test
