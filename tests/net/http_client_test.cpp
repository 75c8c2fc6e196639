/*
 * Exercises HttpClient over real connections to the fake service harness, whose approved hosts are
 * pinned to a local port and served under a test CA. The tests cover charset decoding, HEAD after
 * redirects, status codes as answers, the five-redirect limit and the approved-source check on
 * each hop, the choice between environment proxies, manual proxy settings and pins, which network
 * failures count as retryable, CA file handling, and sensitive headers. Most tests script replies
 * with net.on, build a client through component_client, send one request and check both the
 * returned Result and what the harness recorded. The streaming tests drive get_stream with a head
 * callback and a chunk callback.
 */
#include "net/http_client.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <memory>

#include <fmt/format.h>

#include "core/endpoints.h"
#include "net/retry_rule.h"
#include "net/sources.h"
#include "support/connect_proxy.h"
#include "support/fake_services.h"
#include "support/temp_dir.h"
#include "util/path_text.h"

namespace corvane {
namespace {

using namespace std::chrono_literals;
using test::ConnectionFault;
using test::FakeRequest;
using test::FakeServices;
using test::Reply;

// The message expected both for a redirect to an unapproved place and for a redirect past the
// limit.
constexpr std::string_view kRefusedRedirect = "Component redirect left the approved HTTPS sources";

// A download client on the harness, with waits short enough for a test.
HttpClient component_client(std::chrono::milliseconds wait = 1200s) {
  // With a FakeServices alive, the active endpoints carry the harness's pins and CA file, so the
  // client reaches the harness under the real host names.
  auto endpoints = active_endpoints();
  EXPECT_TRUE(endpoints) << endpoints.error().chain_text();
  HttpClient::Options options = download_client_options(*endpoints);
  // Both waits default to 1200 seconds; the timeout tests pass 300 ms so that a 5 second delay
  // trips them.
  options.head_wait = wait;
  options.body_wait = wait;
  auto client = HttpClient::build(options);
  EXPECT_TRUE(client) << client.error().chain_text();
  return *client;
}

// An empty part always matches, since finding an empty view returns 0; the reset-before-head case
// relies on this for its empty cause.
bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

TEST(HttpClient, GetTextDecodesTheDeclaredCharset) {
  FakeServices net;
  // Three bodies: one under a declared ISO-8859-1 charset, one under UTF-8, and one with no
  // charset at all.
  net.on(HostRole::ReshadeSite, "/latin", Reply::text("caf\xE9 \x80", "text/html; charset=ISO-8859-1"));
  net.on(HostRole::ReshadeSite, "/utf8", Reply::text("caf\xC3\xA9 \xE2\x82\xAC", "text/html; charset=utf-8"));
  net.on(HostRole::ReshadeSite, "/none", Reply::text("caf\xC3\xA9 \xFF", "text/html"));
  HttpClient client = component_client();
  struct Case {
    const char* path;
    const char* text;
  };
  // The two bodies with a declared charset must come out as the same UTF-8 text, while the one
  // without a charset has its own expected text.
  for (const Case& c : {Case{"/latin", "caf\xC3\xA9 \xE2\x82\xAC"}, Case{"/utf8", "caf\xC3\xA9 \xE2\x82\xAC"},
                        Case{"/none", "caf\xC3\xA9 \xEF\xBF\xBD"}}) {
    auto response = client.get_text(net.url(HostRole::ReshadeSite, c.path));
    ASSERT_TRUE(response) << response.error().chain_text();
    EXPECT_EQ(response->status, 200);
    EXPECT_EQ(response->body, c.text) << c.path;
  }
  auto seen = net.requests();
  ASSERT_FALSE(seen.empty());
  // The harness sees the real host name in the request, not its local address, so the pin keeps
  // the name.
  EXPECT_EQ(seen[0].header("User-Agent"), "Velmora/0.14.32");
  EXPECT_EQ(seen[0].host, "reshade.me");
}

TEST(HttpClient, HeadReportsTheDeclaredLengthAfterRedirects) {
  FakeServices net;
  // The redirect target carries a query string, which must survive into the reported final URL.
  net.on(HostRole::GithubWeb, "/o/bridge/releases/latest/download/bridge.addon64",
         Reply::redirect(net.url(HostRole::GithubFiles1, "/bridge.addon64?sig=1")));
  net.on(HostRole::GithubFiles1, "/bridge.addon64", Reply::bytes(std::string(12345, 'x')));
  auto response =
      component_client().head(net.url(HostRole::GithubWeb, "/o/bridge/releases/latest/download/bridge.addon64"));
  ASSERT_TRUE(response) << response.error().chain_text();
  EXPECT_EQ(response->status, 200);
  // The length comes from the Content-Length declared by the final hop, since a HEAD answer has no
  // body to count.
  EXPECT_EQ(response->content_length, 12345u);
  EXPECT_TRUE(response->body.empty());
  EXPECT_EQ(response->url, "https://objects.githubusercontent.com/bridge.addon64?sig=1");
  // The redirect is followed with HEAD too, so the last recorded request is a HEAD.
  EXPECT_EQ(net.requests().back().method, "HEAD");
}

TEST(HttpClient, NonSuccessStatusIsAnAnswerNotAnError) {
  FakeServices net;
  net.on(HostRole::GithubApi, "/repos/o/r/releases", Reply::with_status(404));
  auto response = component_client().get_text(net.url(HostRole::GithubApi, "/repos/o/r/releases"));
  ASSERT_TRUE(response) << response.error().chain_text();
  EXPECT_EQ(response->status, 404);
  EXPECT_FALSE(response->is_success());
  // status_text joins the code and its standard reason phrase.
  EXPECT_EQ(response->status_text(), "404 Not Found");
}

// "/hop/N" redirects to "/hop/N+1" until N reaches `last`, which answers.
void script_hops(FakeServices& net, int last) {
  net.on(HostRole::GithubWeb, "/hop/" + std::to_string(last), Reply::text("end"));
  // For last 5, hops 0 to 4 redirect with relative Locations and hop 5 answers, which makes five
  // redirects in all.
  for (int i = 0; i < last; ++i) {
    net.on(HostRole::GithubWeb, "/hop/" + std::to_string(i), Reply::redirect("/hop/" + std::to_string(i + 1)));
  }
}

TEST(HttpClient, FollowsFiveRedirectsAndRefusesTheSixth) {
  FakeServices net;
  script_hops(net, 5);
  auto five = component_client().get_text(net.url(HostRole::GithubWeb, "/hop/0"));
  ASSERT_TRUE(five) << five.error().chain_text();
  EXPECT_EQ(five->body, "end");
  // The reported URL is the final hop's, resolved against the approved host.
  EXPECT_EQ(five->url, "https://github.com/hop/5");

  FakeServices net6;
  script_hops(net6, 6);
  // With six hops the sixth redirect, the one from hop 5, is refused with the approved-sources
  // message rather than with a separate limit error.
  auto six = component_client().get_text(net6.url(HostRole::GithubWeb, "/hop/0"));
  ASSERT_FALSE(six);
  EXPECT_EQ(six.error().chain_text(),
            "error following redirect for url (https://github.com/hop/5): Component redirect left the approved HTTPS "
            "sources");
  // The refusal happens before the sixth hop is requested.
  EXPECT_EQ(net6.count(HostRole::GithubWeb, "/hop/6"), 0u);
}

TEST(HttpClient, RedirectLoopStopsAtTheLimit) {
  FakeServices net;
  // The Location points back at the same URL with a 301.
  net.on(HostRole::GithubWeb, "/loop", Reply::redirect("https://github.com/loop", 301));
  auto response = component_client().get_text(net.url(HostRole::GithubWeb, "/loop"));
  ASSERT_FALSE(response);
  EXPECT_TRUE(contains(response.error().chain_text(), kRefusedRedirect));
  // Six requests: the first one plus five followed redirects, after which the next hop is refused.
  EXPECT_EQ(net.count(HostRole::GithubWeb, "/loop"), 6u);
  EXPECT_FALSE(is_retryable_error(response.error()));
}

TEST(HttpClient, RedirectOutOfTheApprovedSourcesIsRefused) {
  // Each Location differs from an approved source in one way: plain http, another host, a
  // non-default port, user info, an IP literal, or a trailing dot on the host.
  for (const char* location : {"http://github.com/file", "https://evil.test/file", "https://github.com:8443/file",
                               "https://user@github.com/file", "https://127.0.0.1/file", "https://github.com./file"}) {
    FakeServices net;
    net.on(HostRole::GithubWeb, "/start", Reply::redirect(location));
    auto response = component_client().get_text(net.url(HostRole::GithubWeb, "/start"));
    ASSERT_FALSE(response) << location;
    EXPECT_EQ(response.error().chain_text(),
              "error following redirect for url (https://github.com/start): Component redirect left the approved "
              "HTTPS sources")
        << location;
    EXPECT_FALSE(is_retryable_error(response.error())) << location;
    // Only the first request reaches the harness; the refused hop is never sent.
    EXPECT_EQ(net.requests().size(), 1u) << location;
  }
}

TEST(HttpClient, UnparsableRedirectLocationIsARedirectError) {
  FakeServices net;
  // A space inside the host makes the Location unparsable, which is reported as a bad hostname
  // rather than as a source refusal.
  net.on(HostRole::GithubWeb, "/start", Reply::redirect("https://git hub.com/"));
  auto response = component_client().get_text(net.url(HostRole::GithubWeb, "/start"));
  ASSERT_FALSE(response);
  EXPECT_EQ(response.error().chain_text(),
            "error following redirect for url (https://github.com/start): invalid URL: Bad hostname");
  EXPECT_FALSE(is_retryable_error(response.error()));
}

TEST(HttpClient, PinnedHostsBypassProxiesFromTheEnvironment) {
  FakeServices net;
  net.on(HostRole::GithubApi, "/", Reply::text("direct"));
  // A proxy that refuses every connection: using it would fail the request.
  test::ScopedEnv upper("HTTPS_PROXY", "http://127.0.0.1:9");
  test::ScopedEnv lower("https_proxy", "http://127.0.0.1:9");
  test::ScopedEnv all("ALL_PROXY", "http://127.0.0.1:9");
  // NO_PROXY names only an unrelated host, so it does not exempt the request; the pin alone must
  // keep it direct.
  test::ScopedEnv none("NO_PROXY", "example.org");
  auto response = component_client().get_text(net.url(HostRole::GithubApi, "/"));
  ASSERT_TRUE(response) << response.error().chain_text();
  EXPECT_EQ(response->body, "direct");
}

// A port on 127.0.0.1 that refuses every connection while the object lives.
class RefusingPort {
 public:
  RefusingPort() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // Port zero from the value-initialised address lets the system pick a free port; the socket is
    // bound but never listens, so connections to it are refused while it stays open.
    EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // getsockname fills in the port that bind chose.
    EXPECT_EQ(::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length), 0);
    port_ = ntohs(address.sin_port);
  }
  // Closing the socket releases the port.
  ~RefusingPort() { ::close(fd_); }
  std::string address() const { return fmt::format("127.0.0.1:{}", port_); }

 private:
  int fd_ = -1;
  int port_ = 0;
};

struct ProxyCase {
  const char* name;
  bool pinned;                // the endpoints pin the hosts (else only the harness's address is reachable)
  const char* https_proxy;    // HTTPS_PROXY: "tunnel", "refusing" or none
  const char* no_proxy;       // NO_PROXY, or none
  const char* manual_server;  // with "tunnel" / "refusing" for the proxies' addresses, or none
  // The override list given with the manual proxy, empty when the case sets none.
  const char* manual_bypass;
  bool through_tunnel;  // the request went through the tunnelling proxy
  bool fails;           // the request fails (a refusing proxy took it)
};

// The manual proxy of the system (given here in the options, as Windows'
// Internet Settings give it there) against the environment's proxies and
// pins, on real connections: each case sends one request to the harness.
TEST(HttpClient, ProxiesFromTheEnvironmentTheSystemSettingsAndPins) {
  // Proxy addresses are written as the words tunnel and refusing and are replaced per case by real
  // addresses; a direct request is answered by the harness, a tunnelled one is logged by the
  // tunnel, and one sent to the refusing port fails.
  const std::vector<ProxyCase> cases = {
      {"the manual proxy carries the request", false, nullptr, nullptr, "tunnel", "", true, false},
      {"an address with its scheme", false, nullptr, nullptr, "http://tunnel", "", true, false},
      {"the https entry of a per-protocol list", false, nullptr, nullptr, "http=refusing;https=tunnel", "", true,
       false},
      {"a list without an https entry goes direct", false, nullptr, nullptr, "http=refusing", "", false, false},
      {"the override list exempts the host", false, nullptr, nullptr, "refusing", "example.org;127.0.0.*", false,
       false},
      {"<local> leaves dotted addresses to the proxy", false, nullptr, nullptr, "refusing", "<local>", false, true},
      {"the environment's proxy wins over the manual one", false, "tunnel", nullptr, "refusing", "", true, false},
      {"NO_PROXY exempts from the environment's proxy, leaving no proxy", false, "refusing", "127.0.0.1", "refusing",
       "", false, false},
      {"NO_PROXY exempts from the manual proxy too", false, nullptr, "127.0.0.1", "refusing", "", false, false},
      {"a pinned host bypasses the manual proxy", true, nullptr, nullptr, "refusing", "", false, false},
      {"a pinned host bypasses the environment's proxy", true, "refusing", nullptr, nullptr, "", false, false},
  };
  FakeServices net;
  // Two endpoints files: the harness's own with its host pins, and a copy with connect_to removed
  // so that no host is pinned.
  const auto pinned_endpoints = net.endpoints_file();
  net.edit_endpoints([](nlohmann::json& endpoints) { endpoints.erase("connect_to"); });
  const auto unpinned_endpoints = net.endpoints_file();
  net.on(HostRole::GithubApi, "/", Reply::text("answered"));
  // The harness by its local address, the only way an unpinned client can reach it.
  const std::string direct_target = fmt::format("127.0.0.1:{}", net.port());
  RefusingPort refusing;
  for (const ProxyCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The tunnel may connect to each approved host and to the direct address, all routed to the
    // harness port.
    std::map<std::string, int> routes = test::approved_hosts_to(net.port());
    routes[direct_target] = net.port();
    // A fresh tunnel per case keeps its request log to that case alone.
    const test::ConnectProxy tunnel(routes);
    const std::string tunnel_address = fmt::format("127.0.0.1:{}", tunnel.port());
    auto address = [&](std::string text) {
      for (const auto& [name, value] :
           {std::pair{"tunnel", tunnel_address}, std::pair{"refusing", refusing.address()}}) {
        for (size_t at = text.find(name); at != std::string::npos; at = text.find(name))
          text.replace(at, strlen(name), value);
      }
      return text;
    };
    test::ScopedEnv endpoints(std::string(kEndpointsVariable),
                              (c.pinned ? pinned_endpoints : unpinned_endpoints).c_str());
    std::vector<std::unique_ptr<test::ScopedEnv>> env;
    // All six proxy variables are cleared first, in both spellings, so only what the case sets
    // below is seen; the vector keeps every ScopedEnv alive until the iteration ends.
    for (const char* name : {"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY", "no_proxy", "NO_PROXY"}) {
      env.push_back(std::make_unique<test::ScopedEnv>(name, nullptr));
    }
    // An environment proxy is given with an http scheme in front of its address.
    const std::string https_proxy = c.https_proxy ? "http://" + address(c.https_proxy) : "";
    if (c.https_proxy) env.push_back(std::make_unique<test::ScopedEnv>("HTTPS_PROXY", https_proxy.c_str()));
    if (c.no_proxy) env.push_back(std::make_unique<test::ScopedEnv>("NO_PROXY", c.no_proxy));

    auto active = active_endpoints();
    ASSERT_TRUE(active) << active.error().chain_text();
    HttpClient::Options options = download_client_options(*active);
    // No manual settings at all when the case names no server.
    options.manual_proxy = c.manual_server
                               ? std::optional(platform::ManualProxySettings{address(c.manual_server), c.manual_bypass})
                               : std::nullopt;
    auto client = HttpClient::build(options);
    ASSERT_TRUE(client) << client.error().chain_text();
    // A pinned host by its name; otherwise the harness by its address, which
    // its certificate names too.
    const std::string url = c.pinned ? net.url(HostRole::GithubApi, "/") : "https://" + direct_target + "/";
    auto response = client->get_text(url);
    // A failure is expected only when the refusing port took the request.
    EXPECT_EQ(!response, c.fails) << (response ? response->body : response.error().chain_text());
    if (response) {
      // The test expects 421 from a request by bare address, so any answer there shows the request
      // reached the harness.
      EXPECT_EQ(response->status, c.pinned ? 200 : 421);
    }
    const auto through = tunnel.requests();
    EXPECT_EQ(!through.empty(), c.through_tunnel);
    // Only unpinned requests go through the tunnel, so each CONNECT must name the direct address.
    for (const std::string& line : through) EXPECT_EQ(line, "CONNECT " + direct_target + " HTTP/1.1");
  }
}

// One way of breaking a request, with the start of the error message it should produce and a part
// of its cause; an empty cause matches any text.
struct TransientCase {
  const char* name;
  std::function<void(FakeServices&)> script;  // breaks "/file" on the ReShade site
  std::string_view outer;                     // the message's beginning
  std::string_view cause;
};

TEST(HttpClient, NetworkFailuresAreTransientByTheirText) {
  const std::string body(200000, 'b');
  const std::vector<TransientCase> cases = {
      {"connection refused",
       [](FakeServices& n) { n.set_connection_fault(HostRole::ReshadeSite, ConnectionFault::Refuse); },
       "error sending request", "Connect error"},
      {"reset before the head", [](FakeServices& n) { n.on(HostRole::ReshadeSite, "/file", Reply::reset()); },
       "error sending request", ""},
      {"reset mid-body",
       [&](FakeServices& n) {
         Reply r = Reply::bytes(body);
         // The connection is reset after 50000 of the 200000 body bytes.
         r.reset_after = 50000;
         n.on(HostRole::ReshadeSite, "/file", r);
       },
       "error reading response body", "connection"},
      {"closed mid-body",
       [&](FakeServices& n) {
         Reply r = Reply::bytes(body);
         r.close_after = 50000;
         n.on(HostRole::ReshadeSite, "/file", r);
       },
       "error reading response body", "connection closed before message completed"},
      {"content-length lie",
       [&](FakeServices& n) {
         Reply r = Reply::bytes(body);
         // The declared length runs 100 bytes past the real body, so the connection ends before
         // the message completes.
         r.declared_length = body.size() + 100;
         n.on(HostRole::ReshadeSite, "/file", r);
       },
       "error reading response body", "connection closed before message completed"},
      {"slow head",
       [](FakeServices& n) {
         Reply r = Reply::text("late");
         // A 5 second delay before the head, far past the 300 ms head wait.
         r.head_delay = 5s;
         n.on(HostRole::ReshadeSite, "/file", r);
       },
       "error sending request", "operation timed out"},
      {"stalled body",
       [&](FakeServices& n) {
         Reply r = Reply::bytes(body);
         // After 1000 bytes the body stops for 5 seconds, far past the body wait.
         r.stall_after = 1000;
         r.stall = 5s;
         n.on(HostRole::ReshadeSite, "/file", r);
       },
       "error reading response body", "operation timed out"},
      {"silent server", [](FakeServices& n) { n.set_connection_fault(HostRole::ReshadeSite, ConnectionFault::Silent); },
       "error sending request", "operation timed out"},
  };
  for (const TransientCase& c : cases) {
    FakeServices net;
    c.script(net);
    // Short 300 ms waits make the delays and stalls above trip the timeouts.
    auto response = component_client(300ms).get_text(net.url(HostRole::ReshadeSite, "/file"));
    ASSERT_FALSE(response) << c.name;
    std::string text = response.error().chain_text();
    // rfind from position 0 tests for a prefix; either the "for url" or the "from url" wording is
    // accepted.
    EXPECT_EQ(text.rfind(std::string(c.outer) + " for url (https://reshade.me/file)", 0) == 0 ||
                  text.rfind(std::string(c.outer) + " from url (https://reshade.me/file)", 0) == 0,
              true)
        << c.name << ": " << text;
    EXPECT_TRUE(contains(text, c.cause)) << c.name << ": " << text;
    // Every one of these failures must be judged retryable, unlike the redirect refusals above.
    EXPECT_TRUE(is_retryable_error(response.error())) << c.name << ": " << text;
  }
}

TEST(HttpClient, UntrustedCertificateIsATransientTlsFailure) {
  FakeServices net;
  net.on(HostRole::ReshadeSite, "/", Reply::text("hi"));
  auto endpoints = active_endpoints();
  ASSERT_TRUE(endpoints);
  HttpClient::Options options = download_client_options(*endpoints);
  options.ca_file.reset();  // the system store does not know the test CA
  auto response = HttpClient::build(options)->get_text(net.url(HostRole::ReshadeSite, "/"));
  ASSERT_FALSE(response);
  // A rejected certificate shows as a send error whose cause names the handshake, and it is
  // retryable.
  EXPECT_EQ(response.error().message(), "error sending request for url (https://reshade.me/)");
  ASSERT_NE(response.error().cause(), nullptr);
  EXPECT_EQ(response.error().cause()->message(), "Connect error: TLS handshake failed");
  EXPECT_TRUE(is_retryable_error(response.error()));
}

// The CA file reaches libcurl by its name as UTF-8 text, and a missing one
// is named in the build's error as the user wrote it.
TEST(HttpClient, CaFileUnderANonAsciiNameAndAMissingOne) {
  FakeServices net;
  net.on(HostRole::ReshadeSite, "/", Reply::text("hi"));
  test::TempDir dir;
  // A folder name with non-ASCII characters, built from UTF-8 text.
  const auto folder = dir.path() / util::utf8_path("Zo\u00E9 \u2713");
  const auto copy = folder / "ca.pem";
  test::write_file(copy, test::read_file(net.ca_file()));
  auto endpoints = active_endpoints();
  ASSERT_TRUE(endpoints);
  HttpClient::Options options = download_client_options(*endpoints);
  options.ca_file = copy;
  auto client = HttpClient::build(options);
  ASSERT_TRUE(client) << client.error().chain_text();
  auto response = client->get_text(net.url(HostRole::ReshadeSite, "/"));
  ASSERT_TRUE(response) << response.error().chain_text();
  EXPECT_EQ(response->body, "hi");

  // Building fails up front when the CA file is missing, and the message shows the path as
  // path_text_lossy renders it.
  options.ca_file = folder / "missing.pem";
  auto refused = HttpClient::build(options);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "cannot read the CA file " + util::path_text_lossy(folder / "missing.pem"));
}

TEST(HttpClient, AuthorizationNeverAppearsInMessagesNorTravelsToAnotherHost) {
  // The third field true marks Authorization as sensitive; Accept is left unmarked.
  const HttpHeaders auth = {{"Authorization", "Bearer s3cr3t-token", true}, {"Accept", "application/json"}};
  FakeServices net;
  net.on(HostRole::GithubApi, "/reset", Reply::reset());
  net.on(HostRole::GithubApi, "/away", Reply::redirect("https://evil.test/"));
  Reply slow = Reply::text("late");
  slow.head_delay = 5s;
  net.on(HostRole::GithubApi, "/slow", slow);
  net.on(HostRole::GithubApi, "/moved", Reply::redirect(net.url(HostRole::GithubFiles3, "/asset")));
  net.on(HostRole::GithubFiles3, "/asset", Reply::text("asset"));
  HttpClient client = component_client(300ms);
  // A reset, a redirect to an unapproved host and a head timeout; none of their error chains may
  // show the token.
  for (const char* path : {"/reset", "/away", "/slow"}) {
    auto response = client.get_text(net.url(HostRole::GithubApi, path), auth);
    ASSERT_FALSE(response) << path;
    EXPECT_FALSE(contains(response.error().chain_text(), "s3cr3t")) << response.error().chain_text();
  }
  net.set_connection_fault(HostRole::GithubApi, ConnectionFault::Refuse);
  // A refused connection must not show the token either.
  auto refused = component_client().get_text(net.url(HostRole::GithubApi, "/x"), auth);
  ASSERT_FALSE(refused);
  EXPECT_FALSE(contains(refused.error().chain_text(), "s3cr3t"));
  // Clears the fault so that the redirect check below can connect again.
  net.set_connection_fault(HostRole::GithubApi, ConnectionFault::None);

  auto moved = component_client().get_text(net.url(HostRole::GithubApi, "/moved"), auth);
  ASSERT_TRUE(moved) << moved.error().chain_text();
  auto seen = net.requests();
  // The second-to-last request is the original one to the API host, the last one is the redirected
  // one to the files host.
  const FakeRequest& first = seen[seen.size() - 2];
  const FakeRequest& second = seen.back();
  EXPECT_EQ(first.header("Authorization"), "Bearer s3cr3t-token");
  EXPECT_EQ(second.host, "github-releases.githubusercontent.com");
  // Moving to another approved host drops the sensitive header but keeps the ordinary Accept one.
  EXPECT_FALSE(second.header("Authorization"));
  EXPECT_EQ(second.header("Accept"), "application/json");
}

TEST(HttpClient, HeaderValuesThatWouldSplitTheRequestAreRefused) {
  FakeServices net;
  auto response = component_client().get_text(net.url(HostRole::GithubApi, "/"),
                                              {{"Authorization", "Bearer a\r\nX-Evil: 1", true}});
  ASSERT_FALSE(response);
  // The error names the header but not its value, and nothing is sent.
  EXPECT_EQ(response.error().chain_text(), "invalid request header Authorization");
  EXPECT_TRUE(net.requests().empty());
}

TEST(HttpClient, StreamsTheBodyAfterTheHeadIsAccepted) {
  FakeServices net;
  std::string body;
  // Builds a body of comma-separated counters a little over one million bytes long.
  for (int i = 0; body.size() < 1000000; ++i) body += std::to_string(i) + ",";
  net.on(HostRole::GithubFiles2, "/big.zip", Reply::bytes(body));
  std::string received;
  std::optional<uint64_t> declared;
  auto response = component_client().get_stream(
      net.url(HostRole::GithubFiles2, "/big.zip"), {},
      [&](const HttpResponse& head) -> Result<void> {
        declared = head.content_length;
        // The head callback runs before any chunk arrives.
        EXPECT_TRUE(received.empty());
        return {};
      },
      [&](std::string_view chunk) -> Result<void> {
        received.append(chunk);
        return {};
      });
  ASSERT_TRUE(response) << response.error().chain_text();
  EXPECT_EQ(declared, body.size());
  EXPECT_EQ(received, body);
  // A streamed body goes to the chunk callback only, leaving the response body empty.
  EXPECT_TRUE(response->body.empty());
}

TEST(HttpClient, CallbackErrorsEndTheTransferUnchanged) {
  FakeServices net;
  net.on(HostRole::GithubFiles2, "/big.zip", Reply::bytes(std::string(500000, 'z')));
  HttpClient client = component_client();
  auto refused_head = client.get_stream(
      net.url(HostRole::GithubFiles2, "/big.zip"), {},
      [](const HttpResponse&) -> Result<void> { return fail("The component download exceeds the 2 GB size limit"); },
      [](std::string_view) -> Result<void> {
        ADD_FAILURE() << "no body after a refused head";
        return {};
      });
  ASSERT_FALSE(refused_head);
  EXPECT_EQ(refused_head.error().chain_text(), "The component download exceeds the 2 GB size limit");

  size_t chunks = 0;
  // A null head callback is accepted; the first chunk's error stops the transfer, so the chunk
  // callback runs exactly once.
  auto refused_chunk = client.get_stream(net.url(HostRole::GithubFiles2, "/big.zip"), {}, nullptr,
                                         [&](std::string_view) -> Result<void> {
                                           ++chunks;
                                           return fail("disk full");
                                         });
  ASSERT_FALSE(refused_chunk);
  EXPECT_EQ(refused_chunk.error().chain_text(), "disk full");
  EXPECT_EQ(chunks, 1u);
}

TEST(HttpClient, PcgwClientHandsRedirectsBack) {
  FakeServices net;
  // A 301 to another page of the same site.
  net.on(HostRole::Pcgamingwiki, "/api/appid.php?appid=1091500",
         Reply::redirect("https://www.pcgamingwiki.com/wiki/Cyberpunk_2077", 301));
  auto client = pcgw_client();
  ASSERT_TRUE(client) << client.error().chain_text();
  auto response = client->get_text(net.url(HostRole::Pcgamingwiki, "/api/appid.php?appid=1091500"));
  ASSERT_TRUE(response) << response.error().chain_text();
  // This client hands redirects back: the 301 and its Location are the answer, and only one
  // request is sent.
  EXPECT_EQ(response->status, 301);
  EXPECT_EQ(response->header("location"), "https://www.pcgamingwiki.com/wiki/Cyberpunk_2077");
  ASSERT_EQ(net.requests().size(), 1u);
  // It sends its own User-Agent, longer than the download client's.
  EXPECT_EQ(net.requests()[0].header("User-Agent"), "Velmora/0.14.32 (+https://velmora.test/engine)");
}

TEST(HttpClient, EveryApprovedHostIsPinnedToTheHarness) {
  FakeServices net;
  auto endpoints = active_endpoints();
  ASSERT_TRUE(endpoints);
  ASSERT_TRUE(endpoints->ca_file);
  for (HostRole role : kAllHostRoles) {
    std::string pin = fmt::format("{}:443:127.0.0.1:{}", endpoints->host(role), net.port());
    EXPECT_NE(std::find(endpoints->connect_to.begin(), endpoints->connect_to.end(), pin), endpoints->connect_to.end())
        << pin;
    // Each host answers with its own name, so a reply shows which host the request reached.
    net.on(role, "/ping", Reply::text(endpoints->host(role)));
  }
  HttpClient client = component_client();
  for (HostRole role : kAllHostRoles) {
    auto response = client.get_text(net.url(role, "/ping"));
    ASSERT_TRUE(response) << response.error().chain_text();
    EXPECT_EQ(response->body, endpoints->host(role));
    // Each ping reached its host exactly once.
    EXPECT_EQ(net.count(role, "/ping"), 1u);
  }
}

}  // namespace
}  // namespace corvane
