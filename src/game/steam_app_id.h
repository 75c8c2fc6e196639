// steam_app_id.h — the Steam app id of a game installed by Steam, found from
// the app manifests in the library's "steamapps" folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

namespace corvane {

// The app id whose manifest names the install folder that holds the
// executable (steamapps/common/<install folder>/...); none when the
// executable is not in a Steam library or no readable manifest matches.
std::optional<uint64_t> steam_app_id(const std::filesystem::path& executable);

}  // namespace corvane
