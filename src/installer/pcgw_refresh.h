// pcgw_refresh.h — refreshing a Steam game's PCGamingWiki answer in the
// per-user cache before an install probes the game: the page lookup by app id,
// the page's Direct3D and Vulkan fields reduced to one answer, and the store.
// Nothing here fails: an unreachable or unusable wiki is stored as "err".
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/endpoints.h"
#include "net/http_client.h"

namespace corvane {

// "none" when the "direct3d versions" field names both 11 and 12; else the
// largest Direct3D version as "dx9".."dx12" ("none" for any other number);
// "vulkan" when only "vulkan versions" names one; "none" when neither does.
std::string pcgw_answer_from_wikitext(std::string_view wikitext);

// Asks the wiki for the app id's page, then for that page's wikitext, and
// returns the answer to store: "err" when a request or its answer fails,
// "none" without a usable page name in the lookup's Location header.
std::string fetch_pcgw_answer(const HttpClient& client, const Endpoints& endpoints, uint64_t app_id);

// Stores a fresh answer for the game's app id unless VELMORA_NO_PCGW is set,
// the game has no Steam app id, or the cache holds a fresh entry (of any
// answer) for it.
void refresh_pcgw_answer(const std::filesystem::path& exe);

}  // namespace corvane
