/*
 * Checks github_api_get and github_api_headers against the fake service harness: the Accept and
 * Bearer headers sent, the trimming of GITHUB_TOKEN, the VELMORA_NO_API switch, and how failed
 * answers turn into errors. Each test sets the environment through ScopedEnv, scripts replies with
 * net.on, calls the function with a fresh download client and then reads the requests the harness
 * recorded. Every failure here is expected to be a single attempt with no recorded wait, and no
 * error chain may show the token.
 */
#include "net/github_api.h"

#include <gtest/gtest.h>

#include <utility>

#include "core/endpoints.h"
#include "net_test_support.h"
#include "support/fake_services.h"
#include "support/temp_dir.h"

namespace corvane {
namespace {

using test::contains;
using test::fake_download_client;
using test::FakeServices;
using test::RecordedWaits;
using test::Reply;
using test::ScopedEnv;

// Set as GITHUB_TOKEN in the failure test; its middle part "s3cr3t" is what each error chain is
// searched for.
constexpr const char* kToken = "ghp_s3cr3tT0ken";

TEST(GithubApiGet, SendsAcceptAndTheTrimmedTokenAsBearer) {
  FakeServices net;
  // The leading spaces and the trailing newline must be trimmed away, leaving exactly the kToken
  // text after "Bearer ".
  ScopedEnv token("GITHUB_TOKEN", "  ghp_s3cr3tT0ken \n");
  // A null value clears the switch, so the request is allowed to go out.
  ScopedEnv api("VELMORA_NO_API", nullptr);
  // Three brace levels build a JSON array holding one object, which is why the answer is indexed
  // with [0].
  net.on(HostRole::GithubApi, "/repos/o/r/releases", Reply::json({{{"tag_name", "v1"}}}));
  auto answer = github_api_get(fake_download_client(), net.url(HostRole::GithubApi, "/repos/o/r/releases"));
  ASSERT_TRUE(answer) << answer.error().chain_text();
  EXPECT_EQ((*answer)[0]["tag_name"], "v1");
  const auto seen = net.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].header("Accept"), "application/vnd.github+json");
  EXPECT_EQ(seen[0].header("Authorization"), "Bearer ghp_s3cr3tT0ken");
}

TEST(GithubApiGet, BlankTokenSendsNoAuthorization) {
  FakeServices net;
  ScopedEnv api("VELMORA_NO_API", nullptr);
  // Empty and whitespace-only tokens alike must leave one header, the Accept one, with no
  // Authorization entry.
  for (const char* value : {"   ", "", "\t\n"}) {
    ScopedEnv token("GITHUB_TOKEN", value);
    EXPECT_EQ(github_api_headers().size(), 1u) << "[" << value << "]";
  }
  ScopedEnv token("GITHUB_TOKEN", "   ");
  net.on(HostRole::GithubApi, "/x", Reply::json(nlohmann::json::object()));
  ASSERT_TRUE(github_api_get(fake_download_client(), net.url(HostRole::GithubApi, "/x")));
  EXPECT_FALSE(net.requests().at(0).header("Authorization"));
}

TEST(GithubApiGet, NoApiSwitchRefusesBeforeSendingEvenWhenEmpty) {
  FakeServices net;
  // Any set value, the empty string included, turns the API off; only a cleared variable lets
  // requests through.
  for (const char* value : {"", "1", "no"}) {
    ScopedEnv api("VELMORA_NO_API", value);
    auto answer = github_api_get(fake_download_client(), net.url(HostRole::GithubApi, "/repos/o/r/releases"));
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().chain_text(), "API disabled by VELMORA_NO_API");
  }
  // The refusal happens before any connection, so the harness saw nothing.
  EXPECT_TRUE(net.requests().empty());
  // The approved-source check still comes first.
  ScopedEnv api("VELMORA_NO_API", "");
  // The host only begins with the API host's name, so the source check refuses it; the switch is
  // also set, and the source message is the one that must win.
  auto refused = github_api_get(fake_download_client(), "https://api.github.com.evil.test/repos");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().chain_text(), "This component URL is outside the approved HTTPS sources");
}

TEST(GithubApiGet, AnAnswerWhoseBodyBreaksOffAfterTheHeadIsBadJson) {
  FakeServices net;
  ScopedEnv api("VELMORA_NO_API", nullptr);
  RecordedWaits recorded;
  // A 50000-character value makes the body far longer than the 1000 bytes sent before the
  // connection closes.
  Reply cut = Reply::json(nlohmann::json::array({{{"tag_name", std::string(50000, 'v')}}}));
  cut.close_after = 1000;
  Reply lying = Reply::json(nlohmann::json::array());
  // Declares 5000 body bytes for an empty array, so the body ends short of its declared length.
  lying.declared_length = 5000;
  for (const auto& [target, reply] : {std::pair{"/cut", cut}, std::pair{"/lying", lying}}) {
    net.on(HostRole::GithubApi, target, reply);
    const std::string url = net.url(HostRole::GithubApi, target);
    auto answer = github_api_get(fake_download_client(), url);
    ASSERT_FALSE(answer) << target;
    // The read failure is wrapped as bad JSON, with the transport error kept as its cause.
    EXPECT_EQ(answer.error().message(), "bad JSON from " + url);
    ASSERT_NE(answer.error().cause(), nullptr);
    EXPECT_TRUE(contains(answer.error().cause()->message(), "error reading response body"))
        << answer.error().chain_text();
    // One request per target shows there was no second attempt, and the empty wait record below
    // shows no backoff.
    EXPECT_EQ(net.count(HostRole::GithubApi, target), 1u);
  }
  EXPECT_TRUE(recorded.waits.empty());
}

TEST(GithubApiGet, FailuresAreNeverRetriedAndNeverShowTheToken) {
  FakeServices net;
  ScopedEnv token("GITHUB_TOKEN", kToken);
  ScopedEnv api("VELMORA_NO_API", nullptr);
  RecordedWaits recorded;
  auto client = fake_download_client();
  // Three kinds of failure: an error status, a body that is not JSON, and a connection reset.
  net.on(HostRole::GithubApi, "/status", Reply::with_status(401));
  net.on(HostRole::GithubApi, "/html", Reply::text("<html>rate limited</html>"));
  net.on(HostRole::GithubApi, "/reset", Reply::reset());

  const std::string status_url = net.url(HostRole::GithubApi, "/status");
  auto status = github_api_get(client, status_url);
  ASSERT_FALSE(status);
  // An error status is reported as the URL followed by the status code and its reason.
  EXPECT_EQ(status.error().chain_text(), status_url + ": HTTP 401 Unauthorized");

  const std::string html_url = net.url(HostRole::GithubApi, "/html");
  auto html = github_api_get(client, html_url);
  ASSERT_FALSE(html);
  EXPECT_EQ(html.error().message(), "bad JSON from " + html_url);
  ASSERT_NE(html.error().cause(), nullptr);
  EXPECT_TRUE(contains(html.error().cause()->message(), "parse error")) << html.error().chain_text();

  const std::string reset_url = net.url(HostRole::GithubApi, "/reset");
  // A fresh client: libcurl itself resends once when a reused connection dies.
  auto reset = github_api_get(fake_download_client(), reset_url);
  ASSERT_FALSE(reset);
  EXPECT_TRUE(reset.error().chain_text().starts_with("request failed: " + reset_url + ": error sending request"));
  // A single request shows the reset was not retried.
  EXPECT_EQ(net.count(HostRole::GithubApi, "/reset"), 1u);

  // From here every connection to the API host is refused, so this request fails before any
  // answer.
  net.set_connection_fault(HostRole::GithubApi, test::ConnectionFault::Refuse);
  auto refused = github_api_get(fake_download_client(), status_url);
  ASSERT_FALSE(refused);

  EXPECT_TRUE(recorded.waits.empty());
  // Every error chain, the transport failures included, is checked for the secret part of the
  // token.
  for (const auto* error : {&status.error(), &html.error(), &reset.error(), &refused.error()}) {
    EXPECT_FALSE(contains(error->chain_text(), "s3cr3t")) << error->chain_text();
  }
}

}  // namespace
}  // namespace corvane
