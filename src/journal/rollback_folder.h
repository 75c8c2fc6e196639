// rollback_folder.h — where the rollback folder lives beside a game and the
// names inside it; whether one exists.
#pragma once

#include <filesystem>
#include <string_view>

namespace corvane {

inline constexpr std::string_view kRollbackFolderName = ".corvane-ruza5-rollback";

// "<game folder>/.corvane-ruza5-rollback".
std::filesystem::path rollback_folder(const std::filesystem::path& game_folder);

// The rollback folder exists and is a directory (a link to one counts); any
// failure counts as false.
bool rollback_exists(const std::filesystem::path& game_folder);

}  // namespace corvane
