// entry_kinds.h — the entry tests the folder scans share. A path named by the
// user or a fixed file name is followed through links; a subfolder met during
// a scan is entered only when it is a real folder, so no link carries a scan
// outside the game folder or round in a loop.
#pragma once

#include <filesystem>

#include "platform/files.h"

namespace corvane {

// A regular file, a link being followed.
inline bool names_regular_file(const std::filesystem::path& path) {
  const auto info = platform::target_info(path);
  return info && info->kind == platform::EntryKind::File;
}

// A directory, a link being followed.
inline bool names_directory(const std::filesystem::path& path) {
  const auto info = platform::target_info(path);
  return info && info->kind == platform::EntryKind::Directory;
}

// A directory that is not itself a link (or junction).
inline bool is_scanned_subfolder(const std::filesystem::path& path) {
  const auto info = platform::entry_info(path);
  return info && info->kind == platform::EntryKind::Directory && !info->is_name_surrogate;
}

}  // namespace corvane
