#include "net/sources.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace corvane {
namespace {

using test::ScopedEnv;
using test::TempDir;

enum class Verdict { Approved, Refused, Unparsable };

struct SourceCase {
  const char* url;
  Verdict verdict;
};

constexpr SourceCase kSourceCases[] = {
    {"https://github.com/owner/repo/releases/latest", Verdict::Approved},
    {"HTTPS://GITHUB.COM/owner/repo", Verdict::Approved},
    {"https://api.github.com:443/repos/o/r/releases", Verdict::Approved},
    {"https://raw.githubusercontent.com/o/r/main/x", Verdict::Approved},
    {"https://codeload.github.com/o/r/zip/refs/heads/main", Verdict::Approved},
    {"https://objects.githubusercontent.com/a", Verdict::Approved},
    {"https://release-assets.githubusercontent.com/a", Verdict::Approved},
    {"https://github-releases.githubusercontent.com/a", Verdict::Approved},
    {"https://reshade.me/downloads/ReShade_Setup_6.8.0_Addon.exe", Verdict::Approved},
    {"https://www.pcgamingwiki.com/api/appid.php?appid=1", Verdict::Approved},
    {"https://@github.com/", Verdict::Approved},             // an empty user name is no user name
    {"https://github.com\\@evil.test/", Verdict::Approved},  // the host is github.com
    {"https://github.com:8443/owner/repo", Verdict::Refused},
    {"https://github.com:80/owner/repo", Verdict::Refused},
    {"http://github.com/owner/repo", Verdict::Refused},
    {"https://github.com./owner/repo", Verdict::Refused},
    {"https://evil.github.com/owner/repo", Verdict::Refused},
    {"https://pcgamingwiki.com/", Verdict::Refused},
    {"https://githubusercontent.com/", Verdict::Refused},
    {"https://github.com@evil.test/", Verdict::Refused},
    {"https://user@github.com/", Verdict::Refused},
    {"https://user:secret@github.com/", Verdict::Refused},
    {"https://:secret@github.com/", Verdict::Refused},
    {"https://140.82.112.3/", Verdict::Refused},
    {"https://[::1]/", Verdict::Refused},
    {"https://evil.test/", Verdict::Refused},
    {"ftp://github.com/", Verdict::Refused},
    // International names, as typed, percent-encoded or in punycode; a
    // full-width look-alike of an approved name is refused too.
    {"https://gïthub.com/o/r", Verdict::Refused},
    {"https://GÏTHUB.com/o/r", Verdict::Refused},
    {"https://git%C3%AFhub.com/o/r", Verdict::Refused},
    {"https://xn--gthub-cta.com/o/r", Verdict::Refused},
    {"https://ｇｉｔｈｕｂ.com/o/r", Verdict::Refused},
    {"https://api.gïthub.com/repos", Verdict::Refused},
    {"github.com/owner/repo", Verdict::Unparsable},
    {"https://github.com:99999/", Verdict::Unparsable},
    {"https://gith ub.com/", Verdict::Unparsable},
};

TEST(ApprovedSources, TableOfUrls) {
  for (const auto& c : kSourceCases) {
    auto url = check_approved_url(c.url, default_endpoints());
    switch (c.verdict) {
      case Verdict::Approved: EXPECT_TRUE(url) << c.url << ": " << url.error().message(); break;
      case Verdict::Refused:
        ASSERT_FALSE(url) << c.url;
        EXPECT_EQ(url.error().chain_text(), "This component URL is outside the approved HTTPS sources") << c.url;
        break;
      case Verdict::Unparsable:
        ASSERT_FALSE(url) << c.url;
        EXPECT_EQ(url.error().chain_text().rfind("invalid URL: ", 0), 0u) << c.url;
        break;
    }
  }
}

TEST(ApprovedSources, ReturnsTheParsedUrl) {
  auto url = check_approved_url("HTTPS://GitHub.com:443/Owner/Repo", default_endpoints());
  ASSERT_TRUE(url);
  EXPECT_EQ(url->href(), "https://github.com/Owner/Repo");
}

TEST(ApprovedSources, UsesTheConfiguredHostsAndFailsClosedOnABrokenFile) {
  TempDir dir;
  auto good = dir.write("good.json", R"({"hosts": {"reshade": "reshade.example"}})");
  auto broken = dir.write("broken.json", "{");
  {
    ScopedEnv env("VELMORA_ENDPOINTS", good.c_str());
    EXPECT_TRUE(check_approved_url("https://reshade.example/"));
    EXPECT_FALSE(check_approved_url("https://reshade.me/"));
  }
  {
    ScopedEnv env("VELMORA_ENDPOINTS", broken.c_str());
    EXPECT_FALSE(check_approved_url("https://github.com/"));
    auto next = Url::parse("https://github.com/");
    auto verdict = component_redirect_policy(*next, {*next});
    ASSERT_FALSE(verdict);
    EXPECT_EQ(verdict.error().message(), "Component redirect left the approved HTTPS sources");
  }
}

std::vector<Url> chain_of(size_t length) {
  std::vector<Url> chain;
  for (size_t i = 0; i < length; ++i) chain.push_back(*Url::parse("https://github.com/hop/" + std::to_string(i)));
  return chain;
}

struct RedirectCase {
  size_t visited;
  const char* next;
  bool follow;
};

constexpr RedirectCase kRedirectCases[] = {
    {1, "https://objects.githubusercontent.com/file", true},
    {5, "https://github.com/fifth-redirect", true},  // chain of exactly five redirects
    {6, "https://github.com/sixth-redirect", false},
    {1, "https://evil.test/file", false},
    {1, "http://github.com/file", false},
    {1, "https://github.com:8443/file", false},
    {1, "https://user@github.com/file", false},
    {1, "https://github.com./file", false},
    {1, "https://127.0.0.1/file", false},
};

TEST(ComponentRedirectPolicy, TableOfHops) {
  ScopedEnv env("VELMORA_ENDPOINTS", nullptr);
  for (const auto& c : kRedirectCases) {
    auto next = Url::parse(c.next);
    ASSERT_TRUE(next) << c.next;
    auto verdict = component_redirect_policy(*next, chain_of(c.visited));
    EXPECT_EQ(static_cast<bool>(verdict), c.follow) << c.next << " after " << c.visited;
    if (!verdict) {
      EXPECT_EQ(verdict.error().chain_text(), "Component redirect left the approved HTTPS sources");
    }
  }
}

TEST(ClientProfiles, FollowTheProfileTable) {
  Endpoints e = default_endpoints();
  e.project_page = "https://example.org/velmora";
  HttpClient::Options download = download_client_options(e);
  EXPECT_EQ(download.user_agent, "Velmora/0.14.32");
  EXPECT_EQ(download.connect_timeout, std::chrono::seconds(20));
  EXPECT_EQ(download.head_wait, std::chrono::seconds(1200));
  EXPECT_EQ(download.body_wait, std::chrono::seconds(1200));
  EXPECT_TRUE(download.redirect_policy);

  auto pcgw = pcgw_client_options(e);
  ASSERT_TRUE(pcgw);
  EXPECT_EQ(pcgw->user_agent, "Velmora/0.14.32 (+https://example.org/velmora)");
  EXPECT_EQ(pcgw->connect_timeout, std::chrono::milliseconds(0));
  EXPECT_EQ(pcgw->head_wait, std::chrono::seconds(8));
  EXPECT_EQ(pcgw->body_wait, std::chrono::seconds(8));
  EXPECT_FALSE(pcgw->redirect_policy);
}

TEST(ClientProfiles, BuildFailureCarriesTheClientsErrorAsCause) {
  TempDir dir;
  auto file = dir.write("endpoints.json", R"({"ca_file": "no-such.pem", "project_page": "https://example.org/"})");
  ScopedEnv env("VELMORA_ENDPOINTS", file.c_str());
  auto download = download_client();
  ASSERT_FALSE(download);
  EXPECT_EQ(download.error().message(), "cannot build HTTP client");
  ASSERT_NE(download.error().cause(), nullptr);
  EXPECT_NE(download.error().chain_text().find("no-such.pem"), std::string::npos);

  auto pcgw = pcgw_client();
  ASSERT_FALSE(pcgw);
  EXPECT_EQ(pcgw.error().message(), "cannot build HTTP client");
}

TEST(ClientProfiles, PcgwClientNeedsTheProjectPage) {
  ScopedEnv env("VELMORA_ENDPOINTS", nullptr);
  EXPECT_TRUE(download_client());
  auto pcgw = pcgw_client();
  ASSERT_FALSE(pcgw);
  EXPECT_EQ(pcgw.error().chain_text().rfind("cannot build HTTP client: The project page address", 0), 0u);
}

}  // namespace
}  // namespace corvane
