// The manual proxy settings as the Windows Internet Settings write them:
// ProxyServer forms, ProxyOverride patterns, and which proxy a request takes
// between the environment, the manual proxy and a pin.
#include "net/proxy_choice.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace corvane {
namespace {

struct ServerCase {
  const char* server;
  const char* scheme;
  std::optional<std::string> url;
};

TEST(ManualProxyUrl, EachProxyServerFormNamesTheProxyOfTheScheme) {
  const std::vector<ServerCase> cases = {
      {"proxy.corp:8080", "https", "http://proxy.corp:8080"},
      {"proxy.corp:8080", "http", "http://proxy.corp:8080"},
      {"  proxy.corp:8080  ", "https", "http://proxy.corp:8080"},
      {"proxy.corp", "https", "http://proxy.corp:80"},
      {"10.0.0.1:3128", "https", "http://10.0.0.1:3128"},
      {"[fd00::1]:3128", "https", "http://[fd00::1]:3128"},
      {"[fd00::1]", "https", "http://[fd00::1]:80"},
      {"http://proxy.corp:8080", "https", "http://proxy.corp:8080"},
      {"http://proxy.corp:8080/", "https", "http://proxy.corp:8080"},
      {"HTTP://Proxy.Corp:8080", "https", "http://Proxy.Corp:8080"},
      {"https://proxy.corp", "https", "https://proxy.corp:443"},
      {"socks5://proxy.corp", "https", "socks5://proxy.corp:1080"},
      {"http=web.corp:8080;https=tls.corp:8443", "https", "http://tls.corp:8443"},
      {"http=web.corp:8080;https=tls.corp:8443", "http", "http://web.corp:8080"},
      {"HTTPS=tls.corp:8443", "https", "http://tls.corp:8443"},
      {"http=web.corp:8080; https=tls.corp:8443;", "https", "http://tls.corp:8443"},
      {"https=https://tls.corp:8443", "https", "https://tls.corp:8443"},
      {"ftp=ftp.corp:21;http=web.corp:8080", "https", std::nullopt},  // no entry for https: direct
      {"http=web.corp:8080;socks=sock.corp:1080", "https", "socks4://sock.corp:1080"},
      {"socks=sock.corp", "https", "socks4://sock.corp:1080"},
      {"https=tls.corp:8443;socks=sock.corp:1080", "https", "http://tls.corp:8443"},
      {"https=;http=web.corp:8080", "https", std::nullopt},
      {"", "https", std::nullopt},
      {" ; ", "https", std::nullopt},
      {"proxy.corp:0", "https", std::nullopt},
      {"proxy.corp:70000", "https", std::nullopt},
      {"proxy.corp:80x", "https", std::nullopt},
      {":8080", "https", std::nullopt},
      {"ftp://proxy.corp:21", "https", std::nullopt},
      {"user@proxy.corp:8080", "https", std::nullopt},
  };
  for (const ServerCase& c : cases) {
    EXPECT_EQ(manual_proxy_url(c.server, c.scheme), c.url) << '"' << c.server << "\" for " << c.scheme;
  }
}

struct BypassCase {
  const char* bypass;
  const char* host;
  uint16_t port;
  bool bypassed;
};

TEST(BypassesManualProxy, OverridePatternsNameHostsIgnoringCase) {
  const std::vector<BypassCase> cases = {
      {"", "github.com", 443, false},
      {"github.com", "github.com", 443, true},
      {"GitHub.COM", "github.com", 443, true},
      {"github.com", "GITHUB.com", 443, true},
      {"github.com", "api.github.com", 443, false},
      {"*.github.com", "api.github.com", 443, true},
      {"*.github.com", "a.b.github.com", 443, true},
      {"*.github.com", "github.com", 443, false},
      {"*github.com", "github.com", 443, true},
      {"*github.com", "notgithub.com", 443, true},
      {"git*.com", "github.com", 443, true},
      {"git*.com", "github.org", 443, false},
      {"*", "anything.example", 443, true},
      {"192.168.*", "192.168.1.20", 443, true},
      {"192.168.*", "10.0.0.1", 443, false},
      {"example.org;github.com", "github.com", 443, true},
      {"example.org; github.com ;", "github.com", 443, true},
      {"example.org github.com", "github.com", 443, true},
      {"<local>", "intranet", 443, true},
      {"<LOCAL>", "intranet", 443, true},
      {"<local>", "github.com", 443, false},
      {"<local>", "127.0.0.1", 443, false},
      {"<local>", "[::1]", 443, false},
      {"*.corp;<local>", "build", 443, true},
      {"github.com:443", "github.com", 443, true},
      {"github.com:8443", "github.com", 443, false},
      {"*.github.com:443", "api.github.com", 443, true},
      {"https://github.com", "github.com", 443, true},
      {"http://github.com", "github.com", 443, false},
      {"https://github.com:443/", "github.com", 443, true},
      {"[::1]", "[::1]", 443, true},
      {"[::1]:443", "[::1]", 443, true},
      {"[::1]:80", "[::1]", 443, false},
  };
  for (const BypassCase& c : cases) {
    EXPECT_EQ(bypasses_manual_proxy(c.bypass, "https", c.host, c.port), c.bypassed)
        << '"' << c.bypass << "\" for " << c.host << ":" << c.port;
  }
}

TEST(EnvironmentNamesProxy, TheVariablesLibcurlReadsForTheScheme) {
  struct Case {
    const char* name;
    const char* value;
    bool https;
    bool http;
  };
  const std::vector<Case> cases = {
      {nullptr, nullptr, false, false},           {"https_proxy", "http://p:1", true, false},
      {"HTTPS_PROXY", "http://p:1", true, false}, {"http_proxy", "http://p:1", false, true},
      {"all_proxy", "http://p:1", true, true},    {"ALL_PROXY", "http://p:1", true, true},
      {"https_proxy", "", false, false},          {"HTTP_PROXY", "http://p:1", false, false},
  };
  for (const Case& c : cases) {
    std::vector<std::unique_ptr<test::ScopedEnv>> cleared;
    for (const char* name : {"https_proxy", "HTTPS_PROXY", "http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"}) {
      cleared.push_back(std::make_unique<test::ScopedEnv>(name, nullptr));
    }
    std::optional<test::ScopedEnv> set;
    if (c.name) set.emplace(c.name, c.value);
    EXPECT_EQ(environment_names_proxy("https"), c.https) << (c.name ? c.name : "none");
    EXPECT_EQ(environment_names_proxy("http"), c.http) << (c.name ? c.name : "none");
  }
}

TEST(ChooseProxy, EnvironmentFirstThenTheManualProxyPinsNever) {
  using Kind = ProxyChoice::Kind;
  const platform::ManualProxySettings manual{"proxy.corp:8080", "*.corp;<local>"};
  const platform::ManualProxySettings http_only{"http=proxy.corp:8080", ""};
  struct Case {
    const char* name;
    const char* host;
    bool pinned;
    bool environment;
    std::optional<platform::ManualProxySettings> settings;
    ProxyChoice choice;
  };
  const std::vector<Case> cases = {
      {"no proxy anywhere", "github.com", false, false, std::nullopt, {Kind::Environment, ""}},
      {"an environment proxy", "github.com", false, true, std::nullopt, {Kind::Environment, ""}},
      {"the manual proxy", "github.com", false, false, manual, {Kind::Manual, "http://proxy.corp:8080"}},
      {"the environment wins over the manual proxy", "github.com", false, true, manual, {Kind::Environment, ""}},
      {"a host the override list names", "build.corp", false, false, manual, {Kind::Environment, ""}},
      {"a local name", "build", false, false, manual, {Kind::Environment, ""}},
      {"no manual proxy for the scheme", "github.com", false, false, http_only, {Kind::Environment, ""}},
      {"a pinned host and the manual proxy", "github.com", true, false, manual, {Kind::Direct, ""}},
      {"a pinned host and an environment proxy", "github.com", true, true, std::nullopt, {Kind::Direct, ""}},
  };
  for (const Case& c : cases) {
    const ProxyRequest request{"https", c.host, 443, c.pinned, c.environment};
    const ProxyChoice choice = choose_proxy(request, c.settings);
    EXPECT_EQ(choice.kind, c.choice.kind) << c.name;
    EXPECT_EQ(choice.url, c.choice.url) << c.name;
  }
}

}  // namespace
}  // namespace corvane
