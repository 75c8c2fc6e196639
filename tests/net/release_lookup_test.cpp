/*
 * Tests the release lookups against the fake services. find_addon_release asks the GitHub API
 * first and asks it again after a failed status. It then falls back to scraping the release pages,
 * and environment switches can pin a tag, skip the API or keep to stable builds.
 * nvidia_dlss_runtime_url builds a raw-file URL from the latest tag. verify_github_digest checks a
 * downloaded file against the sha256 digest the API lists, deletes the file on a mismatch, and
 * lets it pass when no digest can be found. The fixtures register releases in FakeServices and
 * count requests by host and target.
 */
#include "net/release_lookup.h"

#include <gtest/gtest.h>

#include <cctype>
#include <functional>

#include <fmt/format.h>

#include "core/endpoints.h"
#include "core/file_digest.h"
#include "net/download_cache.h"
#include "net_test_support.h"
#include "support/fake_services.h"
#include "support/temp_dir.h"

namespace corvane {
namespace {

using test::fake_download_client;
using test::FakeAsset;
using test::FakeRelease;
using test::FakeServices;
using test::Reply;
using test::ScopedEnv;

// The add-on switches cleared for the life of a test.
struct CleanAddonEnv {
  // Each switch is unset for the life of the fixture, so the outer environment cannot pin a tag or
  // change the lookup path.
  ScopedEnv no_api{"VELMORA_NO_API", nullptr};
  ScopedEnv tag{"VELMORA_RENODX_TAG", nullptr};
  ScopedEnv stable{"VELMORA_RENODX_STABLE", nullptr};
};

class FindAddonRelease : public ::testing::Test {
 protected:
  // The set mixes add-on and model prefixes with a pre-release of each. It holds a plain model
  // build that loses only to the RQ build, a release whose first asset is not a zip, and one
  // (4.50) with no zip at all.
  void SetUp() override {
    // Newest first, as GitHub lists them.
    add("renodx-ruza5-5.0-beta", {{"renodx-ruza5_5.0b.zip", "b"}});
    add("dlssnr-311-rc1", {{"nvngx_dlssnr_311.zip", "r"}});
    add("dlssnr-310.9", {{"nvngx_dlssnr_310.9.zip", "9"}});
    add("renodx-ruza5-4.70", {{"renodx-ruza5_4.70.zip", "a"}, {"extra.zip", "e"}});
    add("dlssnr-310.8.RQ-v2", {{"notes.txt", "n"}, {"nvngx_dlssnr_310.8.RQ-v2.zip", "q"}});
    add("renodx-ruza5-4.60", {{"renodx-ruza5_4.60.zip", "c"}});
    add("renodx-ruza5-4.50", {{"source.7z", "s"}});
  }

  void add(std::string tag, std::vector<FakeAsset> assets) {
    net.add_release(repo, FakeRelease(std::move(tag), std::move(assets)));
  }

  // Builds the browser download URL the lookup is expected to return for an asset of a tag.
  std::string download(std::string_view tag, std::string_view file) const {
    return fmt::format("https://github.com/{}/releases/download/{}/{}", repo, tag, file);
  }

  // Counts only the single API list request with per_page=100.
  size_t api_requests() const { return net.count(HostRole::GithubApi, api_target); }
  size_t page_requests() const {
    size_t pages = 0;
    // A page request is any web target that starts with the releases page query, whatever its page
    // number.
    for (const auto& request : net.requests()) pages += request.target.starts_with("/" + repo + "/releases?page=");
    return pages;
  }

  CleanAddonEnv env;
  FakeServices net;
  std::string repo = net.repository(Repo::AddonBuilds);
  std::string api_target = "/repos/" + repo + "/releases?per_page=100";
};

// The default lookup allows pre-releases, so it takes the beta. Both lookups ask the API once each
// and never read a page.
TEST_F(FindAddonRelease, ApiAnswerGivesTheNewestBuildAndItsFirstAsset) {
  auto addon = find_addon_release(fake_download_client(), "renodx-ruza5-");
  ASSERT_TRUE(addon) << addon.error().chain_text();
  EXPECT_EQ(*addon,
            (ChosenRelease{"renodx-ruza5-5.0-beta", download("renodx-ruza5-5.0-beta", "renodx-ruza5_5.0b.zip")}));

  // An empty value still switches to stable builds, which drops the beta in favour of 4.70.
  ScopedEnv stable("VELMORA_RENODX_STABLE", "");
  auto stable_addon = find_addon_release(fake_download_client(), "renodx-ruza5-");
  ASSERT_TRUE(stable_addon) << stable_addon.error().chain_text();
  EXPECT_EQ(stable_addon->tag, "renodx-ruza5-4.70");
  EXPECT_EQ(api_requests(), 2u);
  EXPECT_EQ(page_requests(), 0u);
}

// The model prefix never takes the -rc1 pre-release, and the ".RQ" build beats 310.9.
TEST_F(FindAddonRelease, ModelLookupPrefersFerrowBuildsAndNeverPreReleases) {
  auto model = find_addon_release(fake_download_client(), "dlssnr-");
  ASSERT_TRUE(model) << model.error().chain_text();
  // The API gives the first asset, whatever its name.
  EXPECT_EQ(*model, (ChosenRelease{"dlssnr-310.8.RQ-v2", download("dlssnr-310.8.RQ-v2", "notes.txt")}));

  // With the API switched off, the same tag comes from the pages, and its asset is the first zip
  // on the release page rather than notes.txt.
  ScopedEnv no_api("VELMORA_NO_API", "1");
  auto paged = find_addon_release(fake_download_client(), "dlssnr-");
  ASSERT_TRUE(paged) << paged.error().chain_text();
  EXPECT_EQ(*paged,
            (ChosenRelease{"dlssnr-310.8.RQ-v2", download("dlssnr-310.8.RQ-v2", "nvngx_dlssnr_310.8.RQ-v2.zip")}));
}

// An empty value counts as set, so the API is never asked.
TEST_F(FindAddonRelease, EmptyNoApiGoesStraightToThePages) {
  ScopedEnv no_api("VELMORA_NO_API", "");
  auto addon = find_addon_release(fake_download_client(), "renodx-ruza5-");
  ASSERT_TRUE(addon) << addon.error().chain_text();
  EXPECT_EQ(*addon,
            (ChosenRelease{"renodx-ruza5-5.0-beta", download("renodx-ruza5-5.0-beta", "renodx-ruza5_5.0b.zip")}));
  EXPECT_EQ(api_requests(), 0u);
  // The series starts on page 1, so page 2 is read as the one look-ahead.
  EXPECT_EQ(page_requests(), 2u);
}

// A 404 from the API is asked twice before the pages supply the same beta build.
TEST_F(FindAddonRelease, FailedApiIsAskedTwiceThenThePagesAnswer) {
  net.on(HostRole::GithubApi, api_target, Reply::with_status(404));
  auto addon = find_addon_release(fake_download_client(), "renodx-ruza5-");
  ASSERT_TRUE(addon) << addon.error().chain_text();
  EXPECT_EQ(addon->tag, "renodx-ruza5-5.0-beta");
  EXPECT_EQ(api_requests(), 2u);
}

// in_turn answers 502 first and a one-release list second. The retry takes that list and its first
// asset URL "u" without reading any page.
TEST_F(FindAddonRelease, SecondApiAnswerIsUsed) {
  net.on(HostRole::GithubApi, api_target,
         test::in_turn({Reply::with_status(502),
                        Reply::json({{{"tag_name", "dlssnr-400.1"}, {"assets", {{{"browser_download_url", "u"}}}}}})}));
  auto model = find_addon_release(fake_download_client(), "dlssnr-");
  ASSERT_TRUE(model) << model.error().chain_text();
  EXPECT_EQ(*model, (ChosenRelease{"dlssnr-400.1", "u"}));
  EXPECT_EQ(page_requests(), 0u);
}

// An object instead of an array is asked for only once, and the pages supply the model build. A
// prefix with no release anywhere fails with an error that names the pages URL.
TEST_F(FindAddonRelease, ApiAnswersThatAreNoArrayOrHoldNoMatchFallBackToPages) {
  net.on(HostRole::GithubApi, api_target, Reply::json({{"message", "Not Found"}}));
  auto model = find_addon_release(fake_download_client(), "dlssnr-");
  ASSERT_TRUE(model) << model.error().chain_text();
  EXPECT_EQ(model->tag, "dlssnr-310.8.RQ-v2");
  EXPECT_EQ(api_requests(), 1u);

  auto none = find_addon_release(fake_download_client(), "dlssg-");
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().chain_text(), "no release with tag prefix 'dlssg-' found on github.com/" + repo + "/releases");
}

TEST_F(FindAddonRelease, PinnedTagWinsAndNeverFallsBack) {
  {
    // Blanks and the newline around the pin are trimmed, and the pinned tag is used without asking
    // the API.
    ScopedEnv pin("VELMORA_RENODX_TAG", "  renodx-ruza5-4.60\n");
    auto addon = find_addon_release(fake_download_client(), "renodx-ruza5-");
    ASSERT_TRUE(addon) << addon.error().chain_text();
    EXPECT_EQ(*addon, (ChosenRelease{"renodx-ruza5-4.60", download("renodx-ruza5-4.60", "renodx-ruza5_4.60.zip")}));
    EXPECT_EQ(api_requests(), 0u);

    // The pin belongs to the add-on only.
    auto model = find_addon_release(fake_download_client(), "dlssnr-");
    ASSERT_TRUE(model) << model.error().chain_text();
    EXPECT_EQ(model->tag, "dlssnr-310.8.RQ-v2");
  }
  {
    // A pinned release with no zip asset fails with the page error wrapped in the add-on message;
    // no other release is tried.
    ScopedEnv pin("VELMORA_RENODX_TAG", "renodx-ruza5-4.50");
    auto addon = find_addon_release(fake_download_client(), "renodx-ruza5-");
    ASSERT_FALSE(addon);
    EXPECT_EQ(addon.error().chain_text(), "DLSS 5 add-on build renodx-ruza5-4.50 not found on " + repo +
                                              ": no asset matching " + R"([^"]+\.zip in )" + repo +
                                              " renodx-ruza5-4.50");
  }
  // "latest" in any case, blanks and an empty value all count as no pin, so the newest build is
  // taken.
  for (const char* ignored : {"latest", "LaTeSt", "  ", ""}) {
    ScopedEnv pin("VELMORA_RENODX_TAG", ignored);
    auto addon = find_addon_release(fake_download_client(), "renodx-ruza5-");
    ASSERT_TRUE(addon) << addon.error().chain_text();
    EXPECT_EQ(addon->tag, "renodx-ruza5-5.0-beta") << "[" << ignored << "]";
  }
}

// The first release added, v310.3.0, is the one expected as latest, and the URL points at the raw
// file under that tag. download_cache_path gives nullopt for this URL. A 404 on the
// releases/latest page fails with that status in the error.
TEST(NvidiaDlssRuntimeUrl, NamesTheFileAtTheLatestTagAndIsNeverCached) {
  FakeServices net;
  net.add_release("NVIDIA/DLSS", FakeRelease("v310.3.0"));
  net.add_release("NVIDIA/DLSS", FakeRelease("v310.2.1"));
  auto runtime = nvidia_dlss_runtime_url(fake_download_client(), "nvngx_dlss.dll");
  ASSERT_TRUE(runtime) << runtime.error().chain_text();
  EXPECT_EQ(
      *runtime,
      (ChosenRelease{"v310.3.0",
                     "https://raw.githubusercontent.com/NVIDIA/DLSS/v310.3.0/lib/Windows_x86_64/rel/nvngx_dlss.dll"}));
  EXPECT_EQ(download_cache_path(runtime->url), std::nullopt);

  net.on(HostRole::GithubWeb, "/NVIDIA/DLSS/releases/latest", Reply::with_status(404));
  auto failed = nvidia_dlss_runtime_url(fake_download_client(), "nvngx_dlssg.dll");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().chain_text(), "NVIDIA/DLSS releases/latest: HTTP 404 Not Found");
}

// publish registers one release with one asset holding `bytes`, and verify checks `file` against
// the asset at the given URL.
class VerifyGithubDigest : public ::testing::Test {
 protected:
  void publish(std::optional<std::string> digest) {
    net.add_release(
        repo, FakeRelease("v0.2.0-dlssnr", {FakeAsset("OptiScaler-DLSSNR-v0.2.0.zip", bytes, std::move(digest))}));
  }
  Result<void> verify(std::string_view url) { return verify_github_digest(fake_download_client(), repo, url, file); }

  // The no-API switch is unset so that verification can reach the API, which is where the digest
  // comes from.
  ScopedEnv no_api{"VELMORA_NO_API", nullptr};
  FakeServices net;
  test::TempDir dir;
  std::string repo = net.repository(Repo::OptiDlssNr);
  std::string bytes = "optiscaler package";
  std::string url = "https://github.com/" + repo + "/releases/download/v0.2.0-dlssnr/OptiScaler-DLSSNR-v0.2.0.zip";
  // Member initialisers run in declaration order, so dir, repo and bytes are ready when the file
  // is written with the published bytes.
  std::filesystem::path file = dir.write("optiscaler-dlssnr.zip", bytes);
};

// Upper-case hex after "sha256:" still matches, so the comparison ignores case, and the file stays
// unchanged.
TEST_F(VerifyGithubDigest, MatchingDigestInAnyCaseKeepsTheFile) {
  auto digest = sha256_file_hex(file);
  ASSERT_TRUE(digest);
  std::string upper = *digest;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  publish("sha256:" + upper);
  EXPECT_TRUE(verify(url));
  EXPECT_EQ(test::read_file(file), bytes);
}

// The file is rewritten after publishing so that its hash differs from the listed digest; the
// failure removes the file.
TEST_F(VerifyGithubDigest, MismatchDeletesTheFile) {
  publish(std::nullopt);  // the digest of `bytes`
  test::write_file(file, "tampered");
  auto verified = verify(url);
  ASSERT_FALSE(verified);
  EXPECT_EQ(verified.error().chain_text(),
            "the OptiScaler-DLSSNR-v0.2.0.zip download does not match the checksum GitHub lists for it; try again");
  EXPECT_FALSE(std::filesystem::exists(file));
}

// Every row must pass and keep the mismatching file: no digest, a non-sha256 digest, no entry for
// the asset, an API error, a URL that is not a release download, and a release URL with no asset
// name.
TEST_F(VerifyGithubDigest, UnverifiableDownloadsPass) {
  test::write_file(file, "differs from anything published");
  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::string url;
  };
  const std::string api = "/repos/" + repo + "/releases/tags/v0.2.0-dlssnr";
  const std::vector<Case> cases = {
      {"no digest listed", [this] { publish(""); }, url},
      {"digest of another kind",
       [&] {
         net.on(HostRole::GithubApi, api,
                Reply::json({{"assets", {{{"name", "OptiScaler-DLSSNR-v0.2.0.zip"}, {"digest", "md5:abc"}}}}}));
       },
       url},
      {"asset not listed",
       [&] {
         net.on(HostRole::GithubApi, api,
                Reply::json({{"assets", {{{"name", "other.zip"}, {"digest", "sha256:00"}}}}}));
       },
       url},
      {"API answers 404", [&] { net.on(HostRole::GithubApi, api, Reply::with_status(404)); }, url},
      {"not a release download", [] {}, "https://raw.githubusercontent.com/o/r/abc/file.zip"},
      {"no asset after the tag", [] {}, "https://github.com/o/r/releases/download/v1"},
  };
  for (const Case& c : cases) {
    c.arrange();
    EXPECT_TRUE(verify(c.url)) << c.name;
    EXPECT_TRUE(std::filesystem::exists(file)) << c.name;
  }
  // With the no-API switch set, the digest is never fetched, so the mismatching file passes.
  ScopedEnv off("VELMORA_NO_API", "");
  publish(std::nullopt);
  EXPECT_TRUE(verify(url));
}

// A file that cannot be hashed is reported as a failure rather than passing as unverifiable.
TEST_F(VerifyGithubDigest, UnreadableFileIsAnError) {
  publish(std::nullopt);
  std::filesystem::remove(file);
  EXPECT_FALSE(verify(url));
}

}  // namespace
}  // namespace corvane
