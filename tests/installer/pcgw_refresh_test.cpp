// The PCGamingWiki refresh against the fake wiki: the page lookup, the parse
// request, the answer each page gives, and what is stored or left alone.
#include "installer/pcgw_refresh.h"

#include <gtest/gtest.h>

#include "net/sources.h"
#include "pcgw/pcgw_cache.h"
#include "support/fake_services.h"
#include "support/temp_dir.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::FakeServices;
using test::Reply;
using test::ScopedEnv;
using test::TempDir;

constexpr std::string_view kLookup = "/api/appid.php?appid=4242";
constexpr std::string_view kParse = "/w/api.php?action=parse&format=json&prop=wikitext&page=Some_Game";

// Sends only a status and a Location header, 302 unless told otherwise. The case below with status
// 200 still reaches the page, so the fetch reads Location whatever the status is.
Reply page_redirect(std::string location, int status = 302) {
  Reply reply = Reply::with_status(status);
  reply.headers.emplace_back("Location", std::move(location));
  return reply;
}

// Puts the wikitext under parse.wikitext["*"]. The "page without wikitext" case leaves that member
// out and gets "err".
Reply wikitext_reply(std::string_view wikitext) {
  return Reply::json({{"parse", {{"title", "Some Game"}, {"wikitext", {{"*", wikitext}}}}}});
}

// The answer for app id 4242 through the PCGamingWiki client the endpoints file configures.
std::string fetched() {
  // If either the client or the endpoints are missing, this returns "no client". No real answer
  // equals that string, so a failure shows that setup broke rather than the fetch.
  auto client = pcgw_client();
  auto endpoints = active_endpoints();
  if (!client || !endpoints) return "no client";
  return fetch_pcgw_answer(*client, *endpoints, 4242);
}

// The table shows that a list of 11 and 12 gives "none" while 9 and 10 gives "dx10". It also shows
// that a Direct3D value takes precedence over a Vulkan one, and that 8, empty fields or no infobox
// all give "none".
TEST(PcgwAnswer, ReducesTheDirect3dAndVulkanFieldsToOneAnswer) {
  struct Case {
    const char* wikitext;
    const char* answer;
  };
  constexpr Case kCases[] = {
      {"|direct3d versions = 11, 12\n", "none"},
      {"|direct3d versions = 9, 10\n", "dx10"},
      {"|direct3d versions = 12\n|vulkan versions = 1.3\n", "dx12"},
      {"|direct3d versions = 11\n", "dx11"},
      {"|direct3d versions = 9\n", "dx9"},
      {"|direct3d versions = 8\n", "none"},
      {"|vulkan versions = 1.2\n", "vulkan"},
      {"|direct3d versions = \n|vulkan versions = \n", "none"},
      {"no infobox at all", "none"},
  };
  for (const auto& c : kCases) EXPECT_EQ(pcgw_answer_from_wikitext(c.wikitext), c.answer) << c.wikitext;
}

// A lookup redirect to the wiki page must lead to exactly one parse request for that page's title,
// in that order.
TEST(PcgwFetch, FollowsTheLookupToThePageAndReadsItsWikitext) {
  FakeServices net;
  net.on(HostRole::Pcgamingwiki, std::string(kLookup), page_redirect("https://www.pcgamingwiki.com/wiki/Some_Game"));
  net.on(HostRole::Pcgamingwiki, std::string(kParse), wikitext_reply("{{API\n|direct3d versions = 11\n}}"));
  EXPECT_EQ(fetched(), "dx11");
  const auto requests = net.requests();
  // Asserting the count first keeps the indexing of requests[0] and requests[1] in bounds.
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].target, kLookup);
  EXPECT_EQ(requests[1].target, kParse);
  // The agent string embeds the project page. The last test removes project_page from the
  // endpoints and no client is built, which ties this header to that entry.
  EXPECT_EQ(requests[1].header("User-Agent"), "Velmora/0.14.32 (+" + std::string(FakeServices::kProjectPage) + ")");
}

TEST(PcgwFetch, NoUsablePageIsNoneAndAnUnusableWikiIsErr) {
  struct Case {
    const char* name;
    Reply lookup;
    std::optional<Reply> parse;
    const char* answer;
  };
  // A lookup that names no usable page answers "none" and stops there. A broken connection or an
  // unreadable parse reply answers "err". A relative Location resolves to the same page as an
  // absolute one.
  const std::vector<Case> cases = {
      {"404 without Location", Reply::with_status(404), std::nullopt, "none"},
      {"Location ending in /wiki/", page_redirect("https://www.pcgamingwiki.com/wiki/"), std::nullopt, "none"},
      {"Location with a non-ASCII byte", page_redirect("https://www.pcgamingwiki.com/wiki/Caf\xc3\xa9"), std::nullopt,
       "none"},
      {"lookup connection reset", Reply::reset(), std::nullopt, "err"},
      {"page answered 503", page_redirect("/wiki/Some_Game"), Reply::with_status(503), "err"},
      {"page not JSON", page_redirect("/wiki/Some_Game"), Reply::text("<html>"), "err"},
      {"page without wikitext", page_redirect("/wiki/Some_Game"), Reply::json({{"parse", {{"title", "x"}}}}), "err"},
      {"Location without /wiki/ names the page whole", page_redirect("Some_Game", 200),
       wikitext_reply("|vulkan versions = 1.1"), "vulkan"},
  };
  for (const auto& c : cases) {
    // A fresh fake per case keeps routes and recorded requests from leaking between rows.
    FakeServices net;
    net.on(HostRole::Pcgamingwiki, std::string(kLookup), c.lookup);
    if (c.parse) net.on(HostRole::Pcgamingwiki, std::string(kParse), *c.parse);
    EXPECT_EQ(fetched(), c.answer) << c.name;
    // With no parse reply configured, a single request proves the fetch stopped after the lookup.
    if (!c.parse) {
      EXPECT_EQ(net.requests().size(), 1u) << c.name;
    }
  }
}

// A Steam game whose app id is 4242, with the per-user cache in a temporary folder.
class PcgwRefreshTest : public ::testing::Test {
 public:
  // The manifest's installdir matches the folder holding the exe, which is how the refresh can map
  // exe_ to app id 4242.
  PcgwRefreshTest() {
    exe_ = library_.write("steamapps/common/Some Game/Game.exe", "MZ");
    library_.write("steamapps/appmanifest_4242.acf",
                   "\"AppState\"\n{\n\t\"appid\"\t\t\"4242\"\n\t\"installdir\"\t\t\"Some Game\"\n}\n");
    net_.on(HostRole::Pcgamingwiki, std::string(kLookup), page_redirect("/wiki/Some_Game"));
    net_.on(HostRole::Pcgamingwiki, std::string(kParse), wikitext_reply("|direct3d versions = 12"));
  }

  json cache() const { return read_pcgw_cache(pcgw_cache_path()); }

  TempDir library_;
  TempDir local_;
  // Members initialise in declaration order, so local_ exists before its path is used here.
  // LOCALAPPDATA then places pcgw_cache_path() inside it.
  ScopedEnv local_env_{"LOCALAPPDATA", local_.path().c_str()};
  // Passing nullptr unsets the switch, so the caller's environment cannot turn the refresh off.
  ScopedEnv no_pcgw_{"VELMORA_NO_PCGW", nullptr};
  FakeServices net_;
  fs::path exe_;
};

TEST_F(PcgwRefreshTest, StoresTheAnswerOnceAndKeepsAFreshEntry) {
  refresh_pcgw_answer(exe_);
  EXPECT_EQ(cache()["4242"]["api"], "dx12");
  EXPECT_EQ(net_.requests().size(), 2u);
  // The entry stored by the first call is fresh, so the second call sends nothing.
  refresh_pcgw_answer(exe_);
  EXPECT_EQ(net_.requests().size(), 2u);
}

TEST_F(PcgwRefreshTest, AFreshErrEntryStopsRequestsUntilItExpires) {
  store_pcgw_answer(pcgw_cache_path(), 4242, "err", unix_now_secs() - 60);
  refresh_pcgw_answer(exe_);
  EXPECT_TRUE(net_.requests().empty());
  store_pcgw_answer(pcgw_cache_path(), 4242, "err", unix_now_secs() - kPcgwErrorLifetimeSecs - 60);
  refresh_pcgw_answer(exe_);
  EXPECT_EQ(cache()["4242"]["api"], "dx12");
}

TEST_F(PcgwRefreshTest, TheSwitchOrAMissingAppIdLeavesTheCacheUntouched) {
  {
    // An empty value still switches the refresh off; only presence matters.
    ScopedEnv off("VELMORA_NO_PCGW", "");
    refresh_pcgw_answer(exe_);
  }
  TempDir elsewhere;
  // An exe with no appmanifest around it yields no app id.
  refresh_pcgw_answer(elsewhere.write("Game.exe", "MZ"));
  EXPECT_TRUE(net_.requests().empty());
  // Not even an empty cache file is created.
  EXPECT_FALSE(fs::exists(pcgw_cache_path()));
}

TEST_F(PcgwRefreshTest, AClientThatCannotBeBuiltStoresErr) {
  // When the client cannot be built, "err" is stored and nothing is sent.
  net_.edit_endpoints([](json& endpoints) { endpoints.erase("project_page"); });
  refresh_pcgw_answer(exe_);
  EXPECT_EQ(cache()["4242"]["api"], "err");
  EXPECT_TRUE(net_.requests().empty());
}

}  // namespace
}  // namespace corvane
