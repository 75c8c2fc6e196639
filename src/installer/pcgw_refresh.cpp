/*
 * Caches a one-word PCGamingWiki answer about a Steam game's renderer. refresh_pcgw_answer first
 * consults the cache and only goes to the network when no usable entry exists. fetch_pcgw_answer
 * then resolves the app id to a page name from the lookup's Location header and fetches that
 * page's wikitext as JSON. pcgw_answer_from_wikitext reduces the Direct3D and Vulkan fields to
 * "dx9".."dx12", "vulkan" or "none", and "err" covers failed requests.
 */
#include "installer/pcgw_refresh.h"

#include <algorithm>
#include <optional>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "game/steam_app_id.h"
#include "net/sources.h"
#include "pcgw/pcgw_cache.h"
#include "pcgw/wikitext.h"

namespace corvane {
namespace {

constexpr std::string_view kErrAnswer = "err";
constexpr std::string_view kNoneAnswer = "none";
constexpr std::string_view kWikiPathMark = "/wiki/";

// A header value the application could show as text: visible ASCII, spaces and tabs.
bool is_visible_ascii(std::string_view text) {
  // Only tab and bytes 0x20 to 0x7e pass; any control or non-ASCII byte makes the Location
  // unusable, which yields "none".
  return std::all_of(text.begin(), text.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte == '\t' || (byte >= 0x20 && byte < 0x7f);
  });
}

// The page name after the last "/wiki/" of the lookup's redirect target.
std::string page_name(std::string_view location) {
  const size_t mark = location.rfind(kWikiPathMark);
  if (mark == std::string_view::npos) return std::string(location);
  return std::string(location.substr(mark + kWikiPathMark.size()));
}

// The head of the app-id lookup; its body, if any, is not needed.
Result<HttpResponse> lookup_head(const HttpClient& client, const std::string& url) {
  std::optional<HttpResponse> head;
  auto response = client.get_stream(
      url, {},
      [&head](const HttpResponse& answer) -> Result<void> {
        head = answer;
        return {};
      },
      [](std::string_view) -> Result<void> { return {}; });
  // A head captured by the callback is returned even if get_stream reports a failure afterwards,
  // so only a failure before the headers arrive counts as an error.
  if (head) return *head;
  return response;
}

std::optional<std::string> wikitext_of(const std::string& body) {
  // Parsing without a callback and with exceptions off turns malformed JSON into a discarded value
  // instead of throwing; the expected shape is {"parse":{"wikitext":{"*":text}}}.
  const auto document = nlohmann::json::parse(body, nullptr, false);
  if (document.is_discarded() || !document.is_object()) return std::nullopt;
  const auto parse = document.find("parse");
  if (parse == document.end() || !parse->is_object()) return std::nullopt;
  const auto wikitext = parse->find("wikitext");
  if (wikitext == parse->end() || !wikitext->is_object()) return std::nullopt;
  const auto text = wikitext->find("*");
  if (text == wikitext->end() || !text->is_string()) return std::nullopt;
  return text->get<std::string>();
}

}  // namespace

std::string pcgw_answer_from_wikitext(std::string_view wikitext) {
  const std::vector<uint32_t> direct3d = parse_version_list(wikitext_field(wikitext, "direct3d versions"));
  const std::vector<uint32_t> vulkan = parse_version_list(wikitext_field(wikitext, "vulkan versions"));
  if (!direct3d.empty()) {
    const auto has = [&direct3d](uint32_t version) {
      return std::find(direct3d.begin(), direct3d.end(), version) != direct3d.end();
    };
    // A game that offers both renderers gives no single answer.
    if (has(11) && has(12)) return std::string(kNoneAnswer);
    // Example: versions 9, 10 and 11 give a maximum of 11 and so "dx11". A list containing 13
    // falls to the default and gives "none".
    switch (*std::max_element(direct3d.begin(), direct3d.end())) {
      case 9: return "dx9";
      case 10: return "dx10";
      case 11: return "dx11";
      case 12: return "dx12";
      default: return std::string(kNoneAnswer);
    }
  }
  // Vulkan is considered only when the Direct3D field lists no version.
  if (!vulkan.empty()) return "vulkan";
  return std::string(kNoneAnswer);
}

std::string fetch_pcgw_answer(const HttpClient& client, const Endpoints& endpoints, uint64_t app_id) {
  // The lookup answers with a redirect to the page; its status says nothing more.
  auto lookup =
      lookup_head(client, endpoints.url(HostRole::Pcgamingwiki, fmt::format("/api/appid.php?appid={}", app_id)));
  if (!lookup) return std::string(kErrAnswer);
  const auto location = lookup->header("Location");
  if (!location || !is_visible_ascii(*location)) return std::string(kNoneAnswer);
  const std::string page = page_name(*location);
  if (page.empty()) return std::string(kNoneAnswer);

  auto parsed = client.get_text(endpoints.url(
      HostRole::Pcgamingwiki, fmt::format("/w/api.php?action=parse&format=json&prop=wikitext&page={}", page)));
  // Statuses from 400 to 599 count as failures; any other status goes on to the body parse.
  if (!parsed || (parsed->status >= 400 && parsed->status <= 599)) return std::string(kErrAnswer);
  const auto wikitext = wikitext_of(parsed->body);
  if (!wikitext) return std::string(kErrAnswer);
  return pcgw_answer_from_wikitext(*wikitext);
}

void refresh_pcgw_answer(const std::filesystem::path& exe) {
  if (pcgw_disabled()) return;
  const auto app_id = steam_app_id(exe);
  if (!app_id) return;
  const std::filesystem::path cache_path = pcgw_cache_path();
  const auto cached = pcgw_cached_api(read_pcgw_cache(cache_path), *app_id, unix_now_secs());
  // Any outcome other than NoUsableEntry means the cache already answers for this app id, so no
  // request is made.
  if (cached.outcome != PcgwCacheLookup::Outcome::NoUsableEntry) return;

  auto endpoints = active_endpoints();
  auto client = pcgw_client();
  // Missing endpoints or a missing client still store "err", recording the failure in the cache
  // the same way a failed request would.
  const std::string answer =
      endpoints && client ? fetch_pcgw_answer(*client, *endpoints, *app_id) : std::string(kErrAnswer);
  store_pcgw_answer(cache_path, *app_id, answer);
}

}  // namespace corvane
