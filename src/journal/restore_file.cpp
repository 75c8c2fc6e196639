#include "journal/restore_file.h"

#include <system_error>

#include "journal/inventory.h"
#include "journal/restore_paths.h"
#include "platform/file_copy.h"
#include "platform/files.h"
#include "platform/os_error.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;

}  // namespace

Result<void> copy_file_replacing(const fs::path& from, const fs::path& to) {
  fs::path temp = to;
  temp += ".part";
  if (auto removed = platform::remove_entry(temp); !removed) return removed;
  if (auto copied = platform::copy_to_new_file(from, temp); !copied) return copied;
  auto renamed = platform::rename_over(temp, to);
  if (!renamed) (void)platform::remove_entry(temp);
  return renamed;
}

Result<void> restore_file_staged(const fs::path& copy, const fs::path& target) {
  return restore_file_staged(copy, target, platform::copy_to_new_file);
}

Result<void> restore_file_staged(const fs::path& copy, const fs::path& target, const FileCopier& copier) {
  const fs::path staged = staged_restore_path(copy);
  if (auto removed = platform::remove_entry(staged); !removed) return removed;
  if (auto copied = copier(copy, staged); !copied) return copied;
  auto staged_digest = sha256_file_hex_64k(staged);
  if (!staged_digest) return fail(std::move(staged_digest.error()));
  auto copy_digest = sha256_file_hex_64k(copy);
  if (!copy_digest) return fail(std::move(copy_digest.error()));
  if (*staged_digest != *copy_digest) return fail(std::string(kStagedVerificationMessage));
  return platform::rename_over(staged, target);
}

}  // namespace corvane
