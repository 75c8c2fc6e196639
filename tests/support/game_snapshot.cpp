/*
 * Snapshots a game folder as a map from generic relative path to content, or to SHA-256, so that
 * tests can compare folders before and after a run.
 */
#include "support/game_snapshot.h"

#include "journal/rollback_folder.h"
#include "support/fake_services.h"
#include "support/temp_dir.h"

namespace corvane::test {

namespace fs = std::filesystem;

namespace {
constexpr std::string_view kRestoredPrefix = ".corvane-ruza5-restored-";
}  // namespace

Files game_files(const fs::path& game) {
  Files files;
  for (auto it = fs::recursive_directory_iterator(game); it != fs::recursive_directory_iterator(); ++it) {
    const std::string name = it->path().filename().string();
    // Skipped only at depth 0: a top-level rollback folder, or one a restore renamed, is left out
    // along with everything under it.
    if (it.depth() == 0 && it->is_directory() && (name == kRollbackFolderName || name.starts_with(kRestoredPrefix))) {
      it.disable_recursion_pending();
      continue;
    }
    // generic_string gives forward slashes, so keys such as "host64/dxgi.dll" match on every
    // platform.
    if (it->is_regular_file()) files[fs::relative(it->path(), game).generic_string()] = read_file(it->path());
  }
  return files;
}

Files digests(const Files& files) {
  Files out;
  for (const auto& [name, bytes] : files) out[name] = sha256_hex(bytes);
  return out;
}

Files game_digests(const fs::path& game) { return digests(game_files(game)); }

}  // namespace corvane::test
