// component_files.h — recognising the graphics components in a game folder by
// their files: ReShade, dgVoodoo2, Universal RTXMFG and REFramework builds by
// their bytes, the RTXMFG and RTX Encore markers, and the proxy DLLs of any
// other graphics integration. Nothing here fails: unreadable counts as absent.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "game/marker.h"
#include "game/reshade_dll.h"  // is_reshade_dll belongs with these recognisers

namespace corvane {

inline constexpr uint64_t kRtxmfgMinBytes = 1'048'576;
inline constexpr uint64_t kRtxmfgMaxBytes = 67'108'864;

// "dgVoodoo.conf" or "dgVoodooCpl.exe" in the folder, or a "d3d9.dll" there
// that names dgVoodoo (ASCII case ignored, as bytes or as UTF-16LE).
bool has_dgvoodoo(const std::filesystem::path& folder);

// A file of 1 to 64 MiB whose bytes contain "RTXMFG-Universal".
bool is_rtxmfg_dll(const std::filesystem::path& file);

// The folder's "dinput8.dll" is REFramework: it names the project or its author.
bool has_reframework_dll(const std::filesystem::path& folder);

// Another graphics integration's proxy DLL or add-on exists in the folder.
bool has_existing_integration(const std::filesystem::path& folder);

// The RTX Encore DLL named by line 2 of the folder's marker: a bare file name
// of a regular file in the folder; none otherwise.
std::optional<std::string> read_encore_marker(const std::filesystem::path& folder);

struct RtxmfgMarkerDll {
  std::string dll_name;     // line 2: a bare file name of a regular file in the folder
  bool with_ruza5 = false;  // line 4 reads "with-ruza5"

  bool operator==(const RtxmfgMarkerDll&) const = default;
};

// The DLL named by the folder's RTXMFG marker; none when the marker is
// unreadable or names no DLL file in the folder.
std::optional<RtxmfgMarkerDll> read_rtxmfg_marker(const std::filesystem::path& folder);

}  // namespace corvane
