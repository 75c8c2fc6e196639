/*
 * Reads a graphics API from a program's import list and decides whether a d3d9.dll import means
 * real rendering. Another graphics import, or only D3DPERF_ profiling thunks, means it does not.
 * The two d3d9 tests share the same helpers, one starting from a path and one from a PE head
 * already in memory. The folder probes look for the Agility SDK core and list the game's own DLLs
 * by name and size.
 */
#include "game/pe_imports.h"

#include <algorithm>
#include <array>

#include "game/entry_kinds.h"
#include "game/pe_reader.h"
#include "platform/files.h"
#include "util/ascii_case.h"
#include "util/path_text.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;

// A program that imports any of these renders through that API and loads
// d3d9.dll for something else.
bool names_other_graphics_api(std::string_view dll) {
  // The comparisons are case-sensitive, so names must arrive lowercased. For example, "d3d11.dll"
  // becomes stem "d3d11" and is in the list, and "mygame_vk_render.dll" matches through "_vk_".
  std::string_view stem = dll;
  if (stem.ends_with(".dll")) stem.remove_suffix(4);
  static constexpr std::array<std::string_view, 6> kOtherApis = {"dxgi",  "d3d10", "d3d10_1",
                                                                 "d3d11", "d3d12", "vulkan-1"};
  if (std::find(kOtherApis.begin(), kOtherApis.end(), stem) != kOtherApis.end()) return true;
  const auto has = [stem](std::string_view part) { return stem.find(part) != std::string_view::npos; };
  return has("dx11") || has("dx12") || has("vulkan") || stem.ends_with("vk") || has("_vk_");
}

// Names collected from d3d9.dll's thunks: real use unless every one is a
// profiling marker.
bool d3d9_names_mean_rendering(const std::optional<std::vector<std::string>>& names) {
  // When no names were read, or there are none, the import is unexplained, so it counts as
  // rendering.
  if (!names || names->empty()) return true;
  return std::any_of(names->begin(), names->end(),
                     [](const std::string& name) { return !name.starts_with("d3dperf_"); });
}

}  // namespace

bool contains_name(const std::vector<std::string>& names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

GraphicsApi api_from_imports(const std::vector<std::string>& imports) {
  // Checked newest first: a program importing both d3d11.dll and d3d12.dll reads as Dx12, and
  // d3d9.dll decides only when no other API is named.
  if (contains_name(imports, "d3d12.dll")) return GraphicsApi::Dx12;
  if (contains_name(imports, "d3d11.dll")) return GraphicsApi::Dx11;
  if (contains_name(imports, "d3d10_1.dll") || contains_name(imports, "d3d10.dll")) return GraphicsApi::Dx10;
  if (contains_name(imports, "vulkan-1.dll")) return GraphicsApi::Vulkan;
  if (contains_name(imports, "d3d9.dll")) return GraphicsApi::Dx9;
  return GraphicsApi::Unknown;
}

bool d3d9_really_used(const fs::path& path) {
  const auto imports = pe_imported_dlls(path);
  if (std::any_of(imports.begin(), imports.end(), names_other_graphics_api)) return false;
  return d3d9_names_mean_rendering(d3d9_function_names(path));
}

bool d3d9_really_used_in_bytes(std::string_view file) {
  const auto head = pe_head_from_bytes(file);
  // An unreadable head counts as rendering, the same default used when the d3d9 names cannot be
  // read.
  if (!head) return true;
  const auto imports = imported_dlls_in_head(*head);
  if (std::any_of(imports.begin(), imports.end(), names_other_graphics_api)) return false;
  return d3d9_names_mean_rendering(d3d9_function_names_in_head(*head));
}

std::optional<fs::path> find_d3d12_core(const fs::path& folder) {
  // The D3D12 subfolder is checked first, so it wins when both files exist.
  for (fs::path candidate : {folder / "D3D12" / "D3D12Core.dll", folder / "D3D12Core.dll"}) {
    if (names_regular_file(candidate)) return candidate;
  }
  return std::nullopt;
}

std::vector<ForeignDll> list_foreign_dlls(const fs::path& folder) {
  std::vector<ForeignDll> dlls;
  const auto listing = platform::list_directory(folder);
  if (!listing) return dlls;
  static constexpr std::array<std::string_view, 4> kRuntimePrefixes = {"dxgi", "d3d", "nvngx", "reshade"};
  for (const fs::path& entry : *listing) {
    // The extension and the name are lowercased first, so "D3D11.DLL" is treated like "d3d11.dll".
    if (util::ascii_lowercase(util::path_text_lossy(entry.extension())) != ".dll") continue;
    const std::string name = util::ascii_lowercase(util::path_text_lossy(entry.filename()));
    // This is a prefix match, so "d3dcompiler_47.dll" and "nvngx_dlss.dll" are left out too.
    if (std::any_of(kRuntimePrefixes.begin(), kRuntimePrefixes.end(),
                    [&name](std::string_view prefix) { return name.starts_with(prefix); })) {
      continue;
    }
    // The size comes from the link's target; an entry whose metadata cannot be read is left out.
    const auto info = platform::target_info(entry);
    if (!info) continue;
    dlls.push_back({entry, info->size});
  }
  return dlls;
}

}  // namespace corvane
