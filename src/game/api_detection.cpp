/*
 * Decides a game's graphics API by trying evidence sources in a fixed order and returning the
 * first answer that is not Unknown: the executable's imports, the largest DLLs in its folder,
 * Unity and Unreal logs, ReShade's log beside the exe, and a cached PCGamingWiki answer. It also
 * supplies helpers the log readers share: a bounded head read of a regular file as UTF-8, and
 * case- and separator-folded path keys for comparing logged paths.
 */
#include "game/api_detection.h"

#include <algorithm>
#include <vector>

#include "game/api_log_evidence.h"
#include "game/pe_imports.h"
#include "game/pe_reader.h"
#include "game/steam_app_id.h"
#include "pcgw/pcgw_cache.h"
#include "platform/env.h"
#include "platform/files.h"
#include "platform/regular_file.h"
#include "util/ascii_case.h"
#include "util/path_text.h"
#include "util/utf8.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;

// Valid UTF-8 is copied unchanged; only otherwise is the text converted to UTF-16 and back, so the
// common case costs a single validation pass.
std::string lossy_utf8(std::string_view bytes) {
  if (util::is_valid_utf8(bytes)) return std::string(bytes);
  return util::utf16_to_utf8(util::utf8_to_utf16(bytes));
}

// The executable's own imports; a DX11 game carrying the Agility SDK's
// D3D12Core.dll renders with DirectX 12.
GraphicsApi api_from_own_imports(const fs::path& exe, const std::optional<fs::path>& folder) {
  GraphicsApi api = api_from_imports(pe_imported_dlls(exe));
  // A DX9 import alone does not decide: d3d9_really_used must confirm it, or the executable gives
  // no answer and the DLL scan runs next.
  if (api == GraphicsApi::Dx9 && !d3d9_really_used(exe)) return GraphicsApi::Unknown;
  // The DX11-to-DX12 upgrade needs a folder to search, so an exe given without a parent path keeps
  // Dx11.
  if (api == GraphicsApi::Dx11 && folder && find_d3d12_core(*folder)) return GraphicsApi::Dx12;
  return api;
}

// The imports of the game's largest DLLs: DirectX 12 anywhere decides at once,
// then DX11, DX10 (only from a DLL named like a renderer), DX9.
GraphicsApi api_from_game_dlls(const fs::path& folder) {
  std::vector<ForeignDll> dlls = list_foreign_dlls(folder);
  // A stable sort by descending size keeps listing order among equal sizes, so the same folder
  // always yields the same 12 candidates after the resize.
  std::stable_sort(dlls.begin(), dlls.end(), [](const ForeignDll& a, const ForeignDll& b) { return a.size > b.size; });
  if (dlls.size() > kForeignDllLimit) dlls.resize(kForeignDllLimit);
  bool dx11 = false;
  bool dx10 = false;
  bool dx9 = false;
  for (const ForeignDll& dll : dlls) {
    switch (api_from_imports(pe_imported_dlls(dll.path))) {
      // DX12 returns mid-loop while the other APIs are only flagged, so one DX12 DLL outranks any
      // number of DX11 ones; after the loop DX11 beats DX10, which beats DX9.
      case GraphicsApi::Dx12: return GraphicsApi::Dx12;
      case GraphicsApi::Dx11: dx11 = true; break;
      case GraphicsApi::Dx10: {
        const std::string name = util::ascii_lowercase(util::path_text_lossy(dll.path.filename()));
        // e.g. "myrenderer.dll" or "d3d10wrap.dll" counts, while "audio.dll" importing DX10 is
        // ignored.
        if (name.find("render") != std::string::npos || name.find("d3d10") != std::string::npos) dx10 = true;
        break;
      }
      case GraphicsApi::Dx9:
        if (d3d9_really_used(dll.path)) dx9 = true;
        break;
      default: break;
    }
  }
  if (dx11) return GraphicsApi::Dx11;
  if (dx10) return GraphicsApi::Dx10;
  if (dx9) return GraphicsApi::Dx9;
  return GraphicsApi::Unknown;
}

// A fresh API answer in the PCGamingWiki cache; refreshing it is the install's business.
std::optional<GraphicsApi> api_from_pcgw_cache(const fs::path& exe) {
  if (pcgw_disabled()) return std::nullopt;
  const auto app_id = steam_app_id(exe);
  if (!app_id) return std::nullopt;
  // unix_now_secs lets pcgw_cached_api judge freshness; any outcome other than Api gives none, and
  // nothing here fetches.
  const PcgwCacheLookup lookup = pcgw_cached_api(read_pcgw_cache(pcgw_cache_path()), *app_id, unix_now_secs());
  if (lookup.outcome != PcgwCacheLookup::Outcome::Api) return std::nullopt;
  return lookup.api;
}

}  // namespace

GraphicsApi detect_graphics_api(const fs::path& exe) {
  std::optional<fs::path> folder;
  // An exe given as a bare file name has an empty parent, so folder stays empty and the DLL, Unity
  // and ReShade sources are skipped.
  if (!exe.parent_path().empty()) folder = exe.parent_path();

  if (const GraphicsApi own = api_from_own_imports(exe, folder); own != GraphicsApi::Unknown) return own;
  if (folder) {
    if (const GraphicsApi dlls = api_from_game_dlls(*folder); dlls != GraphicsApi::Unknown) return dlls;
  }

  // Both log searches start from these folders, so each is skipped when its variable is unset.
  const auto user_profile = platform::env_text("USERPROFILE");
  const auto local_app_data = platform::env_text("LOCALAPPDATA");
  if (folder && user_profile) {
    if (const auto api = unity_log_api(*folder, util::utf8_path(*user_profile))) return *api;
  }
  if (local_app_data) {
    if (const auto api = unreal_log_api(exe, util::utf8_path(*local_app_data))) return *api;
  }
  if (folder) {
    if (const auto api = reshade_log_api(exe)) return *api;
  }
  if (const auto api = api_from_pcgw_cache(exe)) return *api;
  return GraphicsApi::Unknown;
}

std::optional<std::string> read_text_head(const fs::path& file, uint64_t limit) {
  // A log's name may lead to a pipe or device, which would block a reader.
  auto reader = platform::open_regular_target(file);
  if (!reader) return std::nullopt;
  // The buffer is sized to limit up front and filled until full or end of file; short reads loop,
  // and any read error discards everything read, while a limit of 0 reads nothing and gives an
  // empty text.
  std::string bytes(static_cast<size_t>(limit), '\0');
  size_t length = 0;
  while (length < bytes.size()) {
    auto got = reader->read(bytes.data() + length, bytes.size() - length);
    if (!got) return std::nullopt;
    if (*got == 0) break;
    length += *got;
  }
  // Shrinks to the bytes actually read, so a file shorter than limit leaves no trailing NULs.
  bytes.resize(length);
  return lossy_utf8(bytes);
}

std::string path_text_key(std::string_view path_text) {
  std::string key = util::ascii_lowercase(path_text);
  // e.g. "C:\Games\Foo" becomes "c:/games/foo".
  std::replace(key.begin(), key.end(), '\\', '/');
  return key;
}

std::string path_match_key(std::string_view path_text) {
  std::string key = path_text_key(path_text);
  // So "\\?\C:\Games" and "C:\Games" both give the key "c:/games".
  if (key.starts_with("//?/")) key.erase(0, 4);
  return key;
}

}  // namespace corvane
