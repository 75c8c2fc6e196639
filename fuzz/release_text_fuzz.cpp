// Release and cache texts from the network on arbitrary input: the cache
// name of a URL stays a plain file name inside the cache folder, a
// latest-release URL yields a tag without "/", and any releases API answer
// yields, if anything, a release of the asked-for series.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include <nlohmann/json.hpp>

#include "net/download_cache.h"
#include "net/release_choice.h"
#include "net/web_requests.h"

namespace {

bool is_name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_';
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);

  if (auto name = corvane::download_cache_name(text, "raw.githubusercontent.com")) {
    if (name->size() < 18 || name->size() > 97 || name->compare(0, 16, corvane::fnv1a64_hex(text)) != 0) {
      __builtin_trap();
    }
    for (char c : *name) {
      if (!is_name_char(c)) __builtin_trap();
    }
  }

  if (auto tag = corvane::tag_of_release_url(text)) {
    if (tag->empty() || tag->find('/') != std::string::npos) __builtin_trap();
  }

  nlohmann::json releases = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (!releases.is_discarded()) {
    for (bool allow_prerelease : {false, true}) {
      auto picked = corvane::pick_release_by_prefix(releases, "renodx-ruza5-", allow_prerelease);
      if (picked && !corvane::has_numbered_prefix(picked->tag, "renodx-ruza5-")) __builtin_trap();
    }
  }
  return 0;
}
