// marker.h — the marker files install steps leave beside the components they
// place: their names, and reading one back as trimmed text. A marker that
// cannot be read means the component was not placed by this engine.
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

// A marker holds a tag or a few short lines; anything larger is not one.
inline constexpr uint64_t kMarkerMaxBytes = 64 * 1024;

// The marker's content trimmed at both ends; nullopt when it is missing,
// unreadable, not valid UTF-8 or larger than kMarkerMaxBytes.
std::optional<std::string> read_marker(const std::filesystem::path& path);

}  // namespace corvane
