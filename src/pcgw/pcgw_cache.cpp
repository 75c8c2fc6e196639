#include "pcgw/pcgw_cache.h"

#include <optional>
#include <string>
#include <system_error>

#include "platform/clock.h"
#include "platform/env.h"
#include "platform/files.h"
#include "util/path_text.h"
#include "util/utf8.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr size_t kMaxNesting = 128;
// One entry per game the engine installed into takes some 40 bytes, so a
// real cache stays far below this (6,000 games and more); a larger file
// reads as an empty cache (and the next store replaces it). The bound keeps
// the parsed document, some ten times the text, small.
constexpr uint64_t kMaxCacheBytes = 256 * 1024;

// Whether no array or object nests deeper than `limit`; brackets inside
// strings do not count.
bool nesting_within(std::string_view text, size_t limit) {
  size_t depth = 0;
  bool in_string = false;
  bool escaped = false;
  for (const char c : text) {
    if (in_string) {
      if (escaped)
        escaped = false;
      else if (c == '\\')
        escaped = true;
      else if (c == '"')
        in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > limit) return false;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return true;
}

// The entry's "t" when it is a non-negative integer.
std::optional<uint64_t> stored_seconds(const json& entry) {
  const auto stamp = entry.find("t");
  if (stamp == entry.end()) return std::nullopt;
  if (stamp->is_number_unsigned()) return stamp->get<uint64_t>();
  if (stamp->is_number_integer() && stamp->get<int64_t>() >= 0) {
    return static_cast<uint64_t>(stamp->get<int64_t>());
  }
  return std::nullopt;
}

}  // namespace

bool pcgw_disabled() { return platform::get_env("VELMORA_NO_PCGW").presence != platform::EnvPresence::Absent; }

fs::path pcgw_cache_path() {
  const auto local = platform::env_text("LOCALAPPDATA");
  const fs::path base = local ? util::utf8_path(*local) : platform::temp_directory();
  return base / "velmora" / "pcgw-cache.json";
}

json read_pcgw_cache(const fs::path& cache_path) {
  auto text = platform::read_file(cache_path, kMaxCacheBytes);
  if (!text || !util::is_valid_utf8(*text) || !nesting_within(*text, kMaxNesting)) return json::object();
  json cache = json::parse(*text, nullptr, /*allow_exceptions=*/false);
  if (!cache.is_object()) return json::object();
  return cache;
}

uint64_t unix_now_secs() { return platform::now_unix_seconds(); }

uint64_t pcgw_answer_lifetime(std::string_view answer) {
  if (answer == "err") return kPcgwErrorLifetimeSecs;
  if (answer == "none") return kPcgwNoneLifetimeSecs;
  return kPcgwAnswerLifetimeSecs;
}

PcgwCacheLookup pcgw_cached_api(const json& cache, uint64_t app_id, uint64_t now_secs) {
  using Outcome = PcgwCacheLookup::Outcome;
  if (!cache.is_object()) return {};
  const auto entry = cache.find(std::to_string(app_id));
  if (entry == cache.end() || !entry->is_object()) return {};
  const auto api = entry->find("api");
  if (api == entry->end() || !api->is_string()) return {};
  const auto stored = stored_seconds(*entry);
  if (!stored) return {};
  const std::string& answer = api->get_ref<const std::string&>();
  const uint64_t age = now_secs > *stored ? now_secs - *stored : 0;
  if (age > pcgw_answer_lifetime(answer)) return {};
  if (answer == "dx12") return {Outcome::Api, GraphicsApi::Dx12};
  if (answer == "dx11") return {Outcome::Api, GraphicsApi::Dx11};
  if (answer == "dx10") return {Outcome::Api, GraphicsApi::Dx10};
  if (answer == "dx9") return {Outcome::Api, GraphicsApi::Dx9};
  if (answer == "vulkan") return {Outcome::Api, GraphicsApi::Vulkan};
  return {Outcome::AnswerWithoutApi, GraphicsApi::Unknown};
}

void store_pcgw_answer(const fs::path& cache_path, uint64_t app_id, std::string_view answer) {
  store_pcgw_answer(cache_path, app_id, answer, unix_now_secs());
}

void store_pcgw_answer(const fs::path& cache_path, uint64_t app_id, std::string_view answer, uint64_t now_secs) {
  json cache = read_pcgw_cache(cache_path);
  cache[std::to_string(app_id)] = json{{"api", std::string(answer)}, {"t", now_secs}};
  (void)platform::create_parent_folders(cache_path);
  // A temporary name of its own, so two engines storing at once never share one.
  fs::path temp = cache_path;
  temp += "." + platform::random_name(8) + ".part";
  // The cache only saves a lookup: an answer that cannot be stored is asked again next time.
  (void)platform::replace_file_via(cache_path, temp, cache.dump(-1, ' ', false, json::error_handler_t::replace));
}

}  // namespace corvane
