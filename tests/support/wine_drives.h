// wine_drives.h — the drive links of a Wine prefix (dosdevices/c: to the
// prefix's drive_c, z: to /) and paths written the way a game run through
// Wine writes them into its logs.
#pragma once

#include <filesystem>
#include <string>

namespace corvane::test {

// Makes `prefix`/dosdevices with "c:" -> "../drive_c" and "z:" -> "/", as
// Wine lays them out, and the drive_c folder.
void make_wine_drives(const std::filesystem::path& prefix);

// `path` as a Windows program under that prefix names it: "C:\..." inside
// drive_c, "Z:\..." anywhere else.
std::string wine_windows_path(const std::filesystem::path& prefix, const std::filesystem::path& path);

}  // namespace corvane::test
