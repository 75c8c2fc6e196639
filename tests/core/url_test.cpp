#include "core/url.h"

#include <gtest/gtest.h>

namespace corvane {
namespace {

struct ParseCase {
  const char* input;
  const char* href;  // nullptr: the parse fails
  const char* host;
  bool ip;
  int port;  // -1: none
  const char* user;
  bool password;
};

constexpr ParseCase kParseCases[] = {
    {"HTTPS://GitHub.COM/Owner/Repo", "https://github.com/Owner/Repo", "github.com", false, -1, "", false},
    {"https://github.com:443/x", "https://github.com/x", "github.com", false, -1, "", false},
    {"http://github.com:80/", "http://github.com/", "github.com", false, -1, "", false},
    {"https://github.com:8443/", "https://github.com:8443/", "github.com", false, 8443, "", false},
    {"https://github.com:80/", "https://github.com:80/", "github.com", false, 80, "", false},
    {"https://github.com./", "https://github.com./", "github.com.", false, -1, "", false},
    {"https://github.com@evil.test/", "https://github.com@evil.test/", "evil.test", false, -1, "github.com", false},
    {"https://u:p@github.com/", "https://u:p@github.com/", "github.com", false, -1, "u", true},
    {"https://:p@github.com/", "https://:p@github.com/", "github.com", false, -1, "", true},
    {"https://u:@github.com/", "https://u@github.com/", "github.com", false, -1, "u", false},
    {"https://@github.com/", "https://github.com/", "github.com", false, -1, "", false},
    // WHATWG reads a backslash as a slash here: the host is github.com.
    {"https://github.com\\@evil.test/", "https://github.com/@evil.test/", "github.com", false, -1, "", false},
    {"https:\\\\github.com/a", "https://github.com/a", "github.com", false, -1, "", false},
    {"https:github.com/a", "https://github.com/a", "github.com", false, -1, "", false},
    {" \thttps://git\nhub.com/a\r\n", "https://github.com/a", "github.com", false, -1, "", false},
    {"https://github.com/a b?c d#e f", "https://github.com/a%20b?c%20d#e%20f", "github.com", false, -1, "", false},
    {"https://127.0.0.1/", "https://127.0.0.1/", "127.0.0.1", true, -1, "", false},
    {"https://0x7f.1/", "https://127.0.0.1/", "127.0.0.1", true, -1, "", false},
    {"https://2130706433/", "https://127.0.0.1/", "127.0.0.1", true, -1, "", false},
    {"https://1.2.3.4./", "https://1.2.3.4/", "1.2.3.4", true, -1, "", false},
    {"https://[::1]/", "https://[::1]/", "[::1]", true, -1, "", false},
    {"https://git%68ub.com/", "https://github.com/", "github.com", false, -1, "", false},
    {"https://github.123/", nullptr, "", false, -1, "", false},
    {"https://BÜCHER.de/", "https://bÜcher.de/", "bÜcher.de", false, -1, "", false},
    {"https://b%C3%BCcher.de/", "https://bücher.de/", "bücher.de", false, -1, "", false},
    {"https://b%FCcher.de/", nullptr, "", false, -1, "", false},
    {"github.com/owner", nullptr, "", false, -1, "", false},
    {"https://github.com:99999/", nullptr, "", false, -1, "", false},
    {"http:/%7F//x", nullptr, "", false, -1, "", false},
    {"https://a%2Fb/", nullptr, "", false, -1, "", false},
    {"https://", nullptr, "", false, -1, "", false},
    {"", nullptr, "", false, -1, "", false},
};

TEST(Url, ParsesTheWayWhatwgDoesWhereApprovalDependsOnIt) {
  for (const auto& c : kParseCases) {
    auto url = Url::parse(c.input);
    if (!c.href) {
      ASSERT_FALSE(url) << c.input << " parsed as " << url->href();
      EXPECT_EQ(url.error().message().rfind("invalid URL: ", 0), 0u) << url.error().message();
      continue;
    }
    ASSERT_TRUE(url) << c.input << ": " << url.error().message();
    EXPECT_EQ(url->href(), c.href) << c.input;
    EXPECT_EQ(url->host(), c.host) << c.input;
    EXPECT_EQ(url->host_is_ip(), c.ip) << c.input;
    EXPECT_EQ(url->port() ? int(*url->port()) : -1, c.port) << c.input;
    EXPECT_EQ(url->username(), c.user) << c.input;
    EXPECT_EQ(url->has_password(), c.password) << c.input;
  }
}

TEST(Url, ParseErrorNeverRepeatsTheText) {
  auto url = Url::parse("https://user:hunter2@git hub.com/");
  ASSERT_FALSE(url);
  EXPECT_EQ(url.error().chain_text().find("hunter2"), std::string::npos);
}

TEST(Url, ReparsingTheSerializationGivesItBack) {
  for (const auto& c : kParseCases) {
    if (!c.href) continue;
    auto again = Url::parse(c.href);
    ASSERT_TRUE(again) << c.href;
    EXPECT_EQ(again->href(), c.href);
  }
}

struct ResolveCase {
  const char* reference;
  const char* href;
};

TEST(Url, ResolvesRedirectLocations) {
  auto base = Url::parse("https://github.com/o/r/releases/latest?x=1#f");
  ASSERT_TRUE(base);
  constexpr ResolveCase kCases[] = {
      {"/o/r/releases/tag/v1", "https://github.com/o/r/releases/tag/v1"},
      {"tag/v2", "https://github.com/o/r/releases/tag/v2"},
      {"../../x", "https://github.com/o/x"},
      {"?page=2", "https://github.com/o/r/releases/latest?page=2"},
      {"//objects.githubusercontent.com/a?sig=1", "https://objects.githubusercontent.com/a?sig=1"},
      {"\\\\evil.test\\x", "https://evil.test/x"},
      {"HTTP://GitHub.com:80/x", "http://github.com/x"},
      {"", "https://github.com/o/r/releases/latest?x=1"},
  };
  for (const auto& c : kCases) {
    auto next = base->resolve(c.reference);
    ASSERT_TRUE(next) << c.reference << ": " << next.error().message();
    EXPECT_EQ(next->href(), c.href) << c.reference;
  }
}

TEST(Url, SameOriginComparesSchemeHostAndPort) {
  auto a = Url::parse("https://github.com/a");
  auto b = Url::parse("https://GITHUB.com:443/b");
  auto c = Url::parse("https://github.com:8443/a");
  auto d = Url::parse("http://github.com/a");
  ASSERT_TRUE(a && b && c && d);
  EXPECT_TRUE(a->same_origin(*b));
  EXPECT_FALSE(a->same_origin(*c));
  EXPECT_FALSE(a->same_origin(*d));
}

}  // namespace
}  // namespace corvane
