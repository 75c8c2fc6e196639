#include "journal/edited_configs.h"

#include <cerrno>
#include <string>

#include <fmt/format.h>

#include "journal/inventory.h"
#include "journal/restore_file.h"
#include "platform/crash_point.h"
#include "platform/exclusive_file.h"
#include "platform/files.h"
#include "platform/os_error.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;

// More copies of one name than anyone keeps by hand; a bound on the search.
constexpr int kMostCopiesPerName = 1000;

// Whether the entry at `path` is a regular file with the digest `digest`;
// false for a missing entry or anything else.
bool holds_content(const fs::path& path, const std::string& digest) {
  auto info = platform::entry_info(path);
  if (!info || info->is_reparse_point || info->kind != platform::EntryKind::File) return false;
  auto existing = sha256_file_hex_64k(path);
  return existing && *existing == digest;
}

}  // namespace

fs::path numbered_copy_path(const fs::path& relative, int n) {
  if (n < 2) return relative;
  const fs::path name = relative.filename();
  std::u8string numbered = name.stem().u8string();
  const std::string suffix = fmt::format(" ({})", n);
  numbered.append(suffix.begin(), suffix.end());
  numbered += name.extension().u8string();
  return relative.parent_path() / fs::path(numbered);
}

Result<fs::path> keep_edited_copy(const fs::path& file, const fs::path& edited_configs, const fs::path& relative,
                                  const fs::path& staging_folder) {
  // The staged copy is what is kept, so its digest decides: the digest of
  // the bytes written into it, taken as they were written.
  const fs::path staged = new_staged_path(staging_folder);
  auto digest = copy_file_sha256(file, staged);
  if (!digest) return fail(std::move(digest.error()));
  auto kept = [&]() -> Result<fs::path> {
    if (auto ok = platform::create_parent_folders(edited_configs / relative); !ok) return fail(std::move(ok.error()));
    for (int n = 1; n <= kMostCopiesPerName; ++n) {
      const fs::path candidate = edited_configs / numbered_copy_path(relative, n);
      if (holds_content(candidate, *digest)) return candidate;
      auto moved = platform::rename_if_absent(staged, candidate);
      if (!moved) return fail(std::move(moved.error()));
      if (*moved) return candidate;
    }
    return fail(platform::os_error(EEXIST));
  }();
  (void)platform::remove_entry(staged);
  if (kept) platform::file_operation_done();
  return kept;
}

}  // namespace corvane
