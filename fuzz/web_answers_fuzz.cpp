// Texts from servers and the per-user cache of their answers, as arbitrary
// bytes: PCGamingWiki's infobox fields and version lists, pcgw-cache.json as
// the engine or anyone else left it, and ReShade's version texts. The first
// byte picks which. No crash, and a lookup in any cache gives one of its
// three outcomes.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "installer/steps/reshade_release.h"
#include "pcgw/pcgw_cache.h"
#include "pcgw/wikitext.h"
#include "platform/files.h"

namespace {

namespace fs = std::filesystem;

struct ScratchFile {
  fs::path path = corvane::platform::temp_directory() / ("corvane-pcgw-fuzz-" + std::to_string(::getpid()) + ".json");
  ~ScratchFile() { (void)corvane::platform::remove_file(path); }
};

const fs::path& scratch_file() {
  static const ScratchFile file;
  return file.path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace corvane;
  if (size == 0) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 3) {
    case 0: {
      for (std::string_view field : {"direct3d versions", "vulkan versions", "steam appid"}) {
        const std::string value = wikitext_field(text, field);
        if (value.size() > text.size()) __builtin_trap();
        (void)parse_version_list(value);
      }
      (void)parse_version_list(text);
      break;
    }
    case 1: {
      {
        std::ofstream out(scratch_file(), std::ios::binary | std::ios::trunc);
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
      }
      const nlohmann::json cache = read_pcgw_cache(scratch_file());
      if (!cache.is_object()) __builtin_trap();
      for (uint64_t app_id : {0ULL, 480ULL, 18446744073709551615ULL}) {
        const auto lookup = pcgw_cached_api(cache, app_id, 1'700'000'000);
        if (lookup.outcome != PcgwCacheLookup::Outcome::Api && lookup.api != GraphicsApi::Unknown) __builtin_trap();
      }
      break;
    }
    default: {
      const auto parts = parse_version_parts(text);
      (void)reshade_installer_name(text);
      if (parts.empty()) __builtin_trap();
      break;
    }
  }
  return 0;
}
