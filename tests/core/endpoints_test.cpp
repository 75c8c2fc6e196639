/*
 * Tests the approved network sources: the compiled-in defaults, the refusals when an owner or
 * checksum pin is unset, the JSON override file with its validation, and how the endpoints
 * environment variable chooses between them. Defaults are checked first. Each loaded file is then
 * compared against them, so the override tests also show which settings keep their default values.
 * Errors are matched by their exact text or by the quoted setting name they must contain, because
 * the message tells the user which setting to fill. The variable tests rely on this test binary
 * being built with the override compiled in.
 */
#include "core/endpoints.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/temp_dir.h"

namespace corvane {
namespace {

using test::ScopedEnv;
using test::TempDir;

TEST(Endpoints, DefaultsNameNineRealHosts) {
  const Endpoints& e = default_endpoints();
  EXPECT_EQ(e.host(HostRole::GithubWeb), "github.com");
  EXPECT_EQ(e.host(HostRole::GithubApi), "api.github.com");
  EXPECT_EQ(e.host(HostRole::GithubRaw), "raw.githubusercontent.com");
  EXPECT_EQ(e.host(HostRole::GithubArchive), "codeload.github.com");
  EXPECT_EQ(e.host(HostRole::ReshadeSite), "reshade.me");
  EXPECT_EQ(e.host(HostRole::Pcgamingwiki), "www.pcgamingwiki.com");
  // A host with no role of its own can still be approved.
  EXPECT_TRUE(e.is_approved_host("release-assets.githubusercontent.com"));
  // Approval compares bytes exactly, with no case folding and no removal of a trailing root dot.
  EXPECT_FALSE(e.is_approved_host("GitHub.com"));
  EXPECT_FALSE(e.is_approved_host("github.com."));
  EXPECT_EQ(e.reshade_author, "crosire");
  EXPECT_EQ(e.reframework_author, "praydog");
  EXPECT_EQ(*e.repository(Repo::ReFramework), "praydog/REFramework-nightly");
  EXPECT_TRUE(e.connect_to.empty());
  EXPECT_FALSE(e.ca_file);
}

// In the defaults the feeder owner and the project page are unset. Asking for either gives an
// error, never a guessed value.
TEST(Endpoints, UnknownOwnerFailsClosedNamingTheSetting) {
  auto repo = default_endpoints().repository(Repo::Feeder);
  ASSERT_FALSE(repo);
  EXPECT_EQ(repo.error().message(),
            "The owner of the RUZA5-Feeder repository is not configured: set \"owners.feeder\" in the file "
            "named by VELMORA_ENDPOINTS");
  auto page = default_endpoints().project_page_url();
  ASSERT_FALSE(page);
  EXPECT_NE(page.error().message().find("\"project_page\""), std::string::npos);
}

// With the owner set, pinned_url can build the download URL. checksum_pin_for still fails until
// the digest for that pin is configured.
TEST(Endpoints, PinnedUrlWithoutDigestFailsClosed) {
  Endpoints e = default_endpoints();
  e.owners[static_cast<size_t>(Repo::AddonBuilds)] = "someone";
  const std::string addon =
      "https://github.com/someone/rhi-repo/releases/download/renodx-ruza5-4.70/renodx-ruza5_4.70.zip";
  EXPECT_EQ(*e.pinned_url(ChecksumPin::Dlss5Addon), addon);

  // checksum_pin_for returns a result that holds an optional digest. The result is an error when
  // the URL is a known pinned one whose digest is unset. It is a success holding nothing when the
  // URL is not pinned at all.
  auto missing = e.checksum_pin_for(addon);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(),
            "The reviewed checksum of " + addon +
                " is not configured: set \"checksum_pins.dlss5_addon\" in the file named by VELMORA_ENDPOINTS");

  e.pins[static_cast<size_t>(ChecksumPin::Dlss5Addon)] = std::string(64, 'a');
  // The first "*" unwraps the result and the second unwraps the optional digest.
  EXPECT_EQ(**e.checksum_pin_for(addon), std::string(64, 'a'));
  // Only the exact URL is pinned.
  EXPECT_FALSE(*e.checksum_pin_for(addon + "?x"));
  // A different release version is unpinned. The call succeeds with no digest instead of failing,
  // which is why the result is dereferenced before the check.
  EXPECT_FALSE(*e.checksum_pin_for(
      "https://github.com/someone/rhi-repo/releases/download/renodx-ruza5-4.71/renodx-ruza5_4.71.zip"));
}

// Settings left out of the file keep their defaults. A null owner removes a default owner. Pins
// are lower-cased. The project page has its scheme and host lower-cased. A relative ca_file is
// resolved against the folder of the endpoints file.
TEST(Endpoints, FileOverridesDefaults) {
  TempDir dir;
  dir.write("ca.pem", "x");
  auto file = dir.write("endpoints.json", R"({
    "hosts": {"github_web": "git.example", "github_files": ["a.example", "b.example", "c.example"]},
    "owners": {"feeder": "feeder-owner", "reframework": null},
    "checksum_pins": {"feeder": "ABCDEF0123456789abcdef0123456789ABCDEF0123456789abcdef0123456789"},
    "authors": {"reshade": "someone"},
    "project_page": "HTTPS://Example.ORG/velmora",
    "connect_to": ["git.example:443:127.0.0.1:8443"],
    "ca_file": "ca.pem"
  })");
  auto e = load_endpoints_file(file);
  ASSERT_TRUE(e) << e.error().chain_text();
  EXPECT_EQ(e->host(HostRole::GithubWeb), "git.example");
  EXPECT_EQ(e->host(HostRole::GithubApi), "api.github.com");
  // The second name in github_files fills the second files role, so the list is taken in order.
  EXPECT_EQ(e->host(HostRole::GithubFiles2), "b.example");
  EXPECT_EQ(*e->repository(Repo::Feeder), "feeder-owner/RUZA5-Feeder");
  // The null for "reframework" clears its default owner, so asking for the repository now fails.
  EXPECT_FALSE(e->repository(Repo::ReFramework));
  EXPECT_EQ(*e->pins[static_cast<size_t>(ChecksumPin::Feeder)],
            "abcdef0123456789abcdef0123456789abcdef0123456789abcdef0123456789");
  // The pinned URL is built from the overridden web host and the overridden owner.
  EXPECT_EQ(*e->pinned_url(ChecksumPin::Feeder),
            "https://git.example/feeder-owner/RUZA5-Feeder/releases/download/v1.19.0/RUZA5-Feeder-1.19.0.zip");
  EXPECT_EQ(e->reshade_author, "someone");
  EXPECT_EQ(e->reframework_author, "praydog");
  // Only the scheme and host change case; the path keeps its own.
  EXPECT_EQ(*e->project_page, "https://example.org/velmora");
  EXPECT_EQ(e->connect_to, std::vector<std::string>{"git.example:443:127.0.0.1:8443"});
  EXPECT_EQ(*e->ca_file, dir.path() / "ca.pem");
}

// Each case rewrites the same file name, so every load reads only that case's content. The cases
// cover a non-object, broken JSON, unknown keys, hosts that are not plain lower-case names (a
// trailing dot, capitals, an IP address, a port), a one-name files list, an owner containing "/",
// a short pin, a plain-http page and a connect_to entry with a space.
TEST(Endpoints, BadFilesAreRefusedWithTheSettingNamed) {
  struct BadCase {
    const char* json;
    const char* message_part;
  };
  constexpr BadCase kCases[] = {
      {"[1]", "one JSON object"},
      {"{", "not valid JSON"},
      {R"({"hostz": {}})", "unknown setting \"hostz\""},
      {R"({"hosts": {"github_web": "github.com."}})", "\"hosts.github_web\""},
      {R"({"hosts": {"github_web": "GitHub.com"}})", "\"hosts.github_web\""},
      {R"({"hosts": {"github_web": "127.0.0.1"}})", "\"hosts.github_web\""},
      {R"({"hosts": {"github_web": "github.com:8443"}})", "\"hosts.github_web\""},
      {R"({"hosts": {"github_files": ["a.example"]}})", "\"hosts.github_files\""},
      {R"({"owners": {"feeder": "a/b"}})", "\"owners.feeder\""},
      {R"({"owners": {"nobody": "x"}})", "unknown setting \"owners.nobody\""},
      {R"({"checksum_pins": {"feeder": "abc"}})", "\"checksum_pins.feeder\""},
      {R"({"project_page": "http://example.org/"})", "\"project_page\""},
      {R"({"connect_to": ["a b"]})", "\"connect_to\""},
  };
  TempDir dir;
  for (const auto& c : kCases) {
    auto file = dir.write("endpoints.json", c.json);
    auto e = load_endpoints_file(file);
    ASSERT_FALSE(e) << c.json;
    std::string text = e.error().chain_text();
    // rfind with start position 0 returns 0 only when the text begins with the prefix that names
    // the file.
    EXPECT_EQ(text.rfind("Could not read the endpoints file " + file.string() + ": ", 0), 0u) << text;
    EXPECT_NE(text.find(c.message_part), std::string::npos) << text;
  }
}

// The sample a release build compiles in (checked by CMake at configure time)
// is also a file the run-time reader takes: one format, every owner and pin
// of it set.
TEST(Endpoints, TheSampleBuildFileIsInTheOverrideFormat) {
  // CORVANE_SOURCE_DIR locates the source tree. The loops check that every repository owner and
  // every pin is set, printing the key that is missing.
  auto e = load_endpoints_file(std::filesystem::path(CORVANE_SOURCE_DIR) / "examples/release-endpoints.sample.json");
  ASSERT_TRUE(e) << e.error().chain_text();
  for (size_t i = 0; i < kRepoCount; ++i) EXPECT_TRUE(e->owners[i]) << repo_key(static_cast<Repo>(i));
  for (size_t i = 0; i < kChecksumPinCount; ++i) EXPECT_TRUE(e->pins[i]) << pin_key(static_cast<ChecksumPin>(i));
  EXPECT_TRUE(e->project_page);
  EXPECT_TRUE(e->connect_to.empty());
  EXPECT_FALSE(e->ca_file);
}

// The second argument says whether the override is compiled in. Without it, only an absent
// variable succeeds, and any present value is refused with one fixed message, even an empty one or
// one that is not valid Unicode. With it, the named file is read.
TEST(Endpoints, OnlyBuildsWithTheOverrideReadTheVariable) {
  TempDir dir;
  auto file = dir.write("one.json", R"({"owners": {"feeder": "first"}, "connect_to": ["github.com:443:127.0.0.1:1"]})");
  using platform::EnvPresence;
  using platform::EnvValue;
  // EnvValue pairs a presence with its text, and the text is empty unless the variable is present
  // and readable.
  const EnvValue absent{EnvPresence::Absent, ""};
  const EnvValue named{EnvPresence::Present, file.string()};
  const EnvValue empty{EnvPresence::Present, ""};
  const EnvValue not_unicode{EnvPresence::NotUnicode, ""};

  // The shipped engine: the compiled-in sources, and a refusal for any value.
  auto shipped = endpoints_for_variable(absent, false);
  ASSERT_TRUE(shipped);
  EXPECT_EQ(shipped->hosts, default_endpoints().hosts);
  EXPECT_TRUE(shipped->connect_to.empty());
  EXPECT_FALSE(shipped->ca_file);
  for (const EnvValue& set : {named, empty, not_unicode}) {
    auto refused = endpoints_for_variable(set, false);
    ASSERT_FALSE(refused) << set.value;
    EXPECT_EQ(refused.error().chain_text(),
              "VELMORA_ENDPOINTS is not honoured by this build: approved sources are fixed in the shipped engine.");
  }

  // A build for tests reads the file.
  auto overridden = endpoints_for_variable(named, true);
  ASSERT_TRUE(overridden) << overridden.error().chain_text();
  EXPECT_EQ(*overridden->repository(Repo::Feeder), "first/RUZA5-Feeder");
  EXPECT_EQ(overridden->connect_to, std::vector<std::string>{"github.com:443:127.0.0.1:1"});
  // With the override compiled in, an empty value still succeeds, and the feeder owner stays unset
  // as in the defaults.
  EXPECT_FALSE(endpoints_for_variable(empty, true)->repository(Repo::Feeder));
  auto garbled = endpoints_for_variable(not_unicode, true);
  ASSERT_FALSE(garbled);
  EXPECT_EQ(garbled.error().chain_text(), "VELMORA_ENDPOINTS is not valid Unicode");

  // This test binary is such a build.
  EXPECT_TRUE(endpoints_override_compiled());
}

// The result follows the variable from one call to the next, so switching files changes the owner.
// A path to a missing file makes active_endpoints fail.
TEST(Endpoints, ActiveConfigurationFollowsTheVariable) {
  TempDir dir;
  auto first = dir.write("one.json", R"({"owners": {"feeder": "first"}})");
  auto second = dir.write("two.json", R"({"owners": {"feeder": "second"}})");
  {
    ScopedEnv unset("VELMORA_ENDPOINTS", nullptr);
    EXPECT_FALSE(active_endpoints()->repository(Repo::Feeder));
  }
  {
    ScopedEnv set("VELMORA_ENDPOINTS", first.c_str());
    EXPECT_EQ(*active_endpoints()->repository(Repo::Feeder), "first/RUZA5-Feeder");
  }
  {
    ScopedEnv set("VELMORA_ENDPOINTS", second.c_str());
    EXPECT_EQ(*active_endpoints()->repository(Repo::Feeder), "second/RUZA5-Feeder");
  }
  {
    ScopedEnv set("VELMORA_ENDPOINTS", (dir.path() / "missing.json").c_str());
    EXPECT_FALSE(active_endpoints());
  }
}

}  // namespace
}  // namespace corvane
