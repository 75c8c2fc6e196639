// pcgw_cache.h — the per-user cache of PCGamingWiki answers about a Steam
// game's graphics API (pcgw-cache.json): where it lives, how long an answer
// stays fresh, the lookup and the store. Nothing here reports an error: the
// cache is an optimisation, and whatever cannot be read or written is absent.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/graphics_api.h"

namespace corvane {

inline constexpr uint64_t kPcgwErrorLifetimeSecs = 3'600;       // "err": one hour
inline constexpr uint64_t kPcgwNoneLifetimeSecs = 604'800;      // "none": seven days
inline constexpr uint64_t kPcgwAnswerLifetimeSecs = 5'184'000;  // everything else: sixty days

// VELMORA_NO_PCGW is set, to any value.
bool pcgw_disabled();

// "pcgw-cache.json" in the "velmora" folder under LOCALAPPDATA, or under the
// system's temporary folder when LOCALAPPDATA is not set.
std::filesystem::path pcgw_cache_path();

// The cache as a JSON object; an empty object when the file is missing,
// unreadable, not UTF-8, not one JSON value nested at most 128 deep, or not
// an object.
nlohmann::json read_pcgw_cache(const std::filesystem::path& cache_path);

// Seconds since 1970; 0 when the clock reads earlier.
uint64_t unix_now_secs();

// How long an answer stays fresh, in seconds.
uint64_t pcgw_answer_lifetime(std::string_view answer);

struct PcgwCacheLookup {
  enum class Outcome { Api, AnswerWithoutApi, NoUsableEntry };
  Outcome outcome = Outcome::NoUsableEntry;
  GraphicsApi api = GraphicsApi::Unknown;  // meaningful for Outcome::Api only

  friend bool operator==(const PcgwCacheLookup&, const PcgwCacheLookup&) = default;
};

// The cached answer for the app id at `now_secs`: an API from a fresh API
// answer, an answer without an API (fresh "none", "err" or other text), or
// no usable entry (absent, malformed or stale).
PcgwCacheLookup pcgw_cached_api(const nlohmann::json& cache, uint64_t app_id, uint64_t now_secs);

// Records `answer` for the app id, stamped with the current time (or with
// `now_secs`), keeping every other entry; the file is replaced through a
// temporary sibling. Failures are ignored.
void store_pcgw_answer(const std::filesystem::path& cache_path, uint64_t app_id, std::string_view answer);
void store_pcgw_answer(const std::filesystem::path& cache_path, uint64_t app_id, std::string_view answer,
                       uint64_t now_secs);

}  // namespace corvane
