// marker.h — the marker files install steps leave beside the components they
// place: every marker's name, and reading one back as trimmed text. A marker
// that cannot be read means the component was not placed by this engine.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace corvane {

// In the add-on folder; each holds the release tag of the add-on build placed.
inline constexpr std::string_view kRuza5AddonMarker = "renodx-ruza5.addon64.velmora";
inline constexpr std::string_view kFerrowAddonMarker = "renodx-dlss.addon64.velmora";

// Beside the game executable; line 2 names the DLL the component was placed as.
inline constexpr std::string_view kRtxmfgMarkerName = "RTXMFG.dll.velmora";
inline constexpr std::string_view kEncoreMarkerName = "rtx-encore.dll.velmora";
// Line 4 of the RTXMFG marker when Universal RTXMFG sits beside DLSS 5.
inline constexpr std::string_view kRtxmfgWithRuza5 = "with-ruza5";

// Beside a DLSS runtime the engine placed, so it is not taken for the game's own.
inline constexpr std::string_view kDlssRuntimeMarker = "nvngx_dlss.dll.velmora";
inline constexpr std::string_view kDlssFrameGenRuntimeMarker = "nvngx_dlssg.dll.velmora";

// Beside the game executable once OptiScaler is set up; lists what it placed.
inline constexpr std::string_view kOptiScalerManifest = ".velmora-optiscaler-manifest";

// A marker holds a tag or a few short lines; anything larger is not one.
inline constexpr uint64_t kMarkerMaxBytes = 64 * 1024;

// The marker's content trimmed at both ends; nullopt when it is missing,
// unreadable, not valid UTF-8 or larger than kMarkerMaxBytes.
std::optional<std::string> read_marker(const std::filesystem::path& path);

}  // namespace corvane
