#include "journal/restore_file.h"

#include "journal/inventory.h"
#include "platform/crash_point.h"
#include "platform/exclusive_file.h"
#include "platform/file_copy.h"
#include "platform/files.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kStagedSuffix = ".restore-part";
constexpr size_t kStagedNameLength = 24;

}  // namespace

fs::path new_staged_path(const fs::path& staging_folder) {
  return staging_folder / (platform::random_name(kStagedNameLength) + std::string(kStagedSuffix));
}

Result<void> restore_file_staged(const fs::path& copy, const fs::path& target, const fs::path& staging_folder) {
  return restore_file_staged(copy, target, staging_folder, platform::copy_to_new_file);
}

Result<void> restore_file_staged(const fs::path& copy, const fs::path& target, const fs::path& staging_folder,
                                 const FileCopier& copier) {
  const fs::path staged = new_staged_path(staging_folder);
  if (auto copied = copier(copy, staged); !copied) return copied;
  platform::file_operation_done();
  auto checked = [&]() -> Result<bool> {
    auto staged_digest = sha256_file_hex_64k(staged);
    if (!staged_digest) return fail(std::move(staged_digest.error()));
    auto copy_digest = sha256_file_hex_64k(copy);
    if (!copy_digest) return fail(std::move(copy_digest.error()));
    return *staged_digest == *copy_digest;
  }();
  if (checked && !*checked) return fail(std::string(kStagedVerificationMessage));
  Result<void> renamed = checked ? platform::rename_over(staged, target) : Result<void>(fail(checked.error()));
  if (!renamed) {
    (void)platform::remove_entry(staged);
    return renamed;
  }
  platform::file_operation_done();
  return {};
}

}  // namespace corvane
