/*
 * Lays out the c: and z: drive links of a Wine prefix, and names a host path the way that prefix
 * shows it: C: inside the prefix's drive_c and Z: anywhere else.
 */
#include "support/wine_drives.h"

#include "util/path_text.h"

namespace corvane::test {

namespace fs = std::filesystem;

void make_wine_drives(const fs::path& prefix) {
  fs::create_directories(prefix / "dosdevices");
  fs::create_directories(prefix / "drive_c");
  fs::create_directory_symlink("../drive_c", prefix / "dosdevices" / "c:");
  fs::create_directory_symlink("/", prefix / "dosdevices" / "z:");
}

std::string wine_windows_path(const fs::path& prefix, const fs::path& path) {
  const fs::path drive_c = fs::canonical(prefix / "drive_c");
  const fs::path canonical = fs::weakly_canonical(path);
  const fs::path inside = canonical.lexically_relative(drive_c);
  // An empty relative path or one that starts with .. lies outside drive_c. For example,
  // /p/drive_c/a/b gives C:\a/b and /tmp/x gives Z:/tmp/x; the loop below then turns each slash
  // into a backslash.
  std::string text = !inside.empty() && *inside.begin() != ".." ? "C:\\" + util::path_text_lossy(inside)
                                                                : "Z:" + util::path_text_lossy(canonical);
  for (char& c : text) {
    if (c == '/') c = '\\';
  }
  return text;
}

}  // namespace corvane::test
