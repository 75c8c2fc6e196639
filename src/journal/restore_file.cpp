#include "journal/restore_file.h"

#include "journal/inventory.h"
#include "platform/crash_point.h"
#include "platform/exclusive_file.h"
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

// Why one pass is enough. The digest is taken of the very bytes written into
// the staged file, as they are written, so it is the staged file's digest;
// reading the file back would read the same bytes from the page cache, never
// the disk, and would check nothing the checked writes and flush did not. It
// is compared with the digest the rollback copy was verified against, never
// with a digest of the copy taken earlier: the bytes compared are the ones
// read from the copy now, so a copy that changed since it was verified fails
// here. The staged file is one this call created under a fresh random name;
// after the comparison only a writer that opens it by that name could change
// it, and such a writer could as well change the target after the rename.
Result<StagedCopy> stage_copy(const fs::path& copy, const fs::path& staging_folder, const std::string& expected_digest,
                              const CopyStarter& copier) {
  fs::path staged = new_staged_path(staging_folder);
  auto started = copier(copy, staged);
  if (!started) return fail(std::move(started.error()));
  platform::file_operation_done();
  if (started->digest != expected_digest) return fail(std::string(kStagedVerificationMessage));
  return StagedCopy{std::move(staged), std::move(started->file)};
}

Result<void> put_staged_in_place(StagedCopy staged, const fs::path& target) {
  // A staged copy whose flush fails is removed by the flush.
  if (auto flushed = staged.file.flush(); !flushed) return flushed;
  if (auto renamed = platform::rename_over(staged.path, target); !renamed) {
    (void)platform::remove_entry(staged.path);
    return renamed;
  }
  platform::file_operation_done();
  return {};
}

Result<void> restore_file_staged(const fs::path& copy, const fs::path& target, const fs::path& staging_folder,
                                 const std::string& expected_digest) {
  return restore_file_staged(copy, target, staging_folder, expected_digest, start_copy_file_sha256);
}

Result<void> restore_file_staged(const fs::path& copy, const fs::path& target, const fs::path& staging_folder,
                                 const std::string& expected_digest, const CopyStarter& copier) {
  auto staged = stage_copy(copy, staging_folder, expected_digest, copier);
  if (!staged) return fail(std::move(staged.error()));
  return put_staged_in_place(std::move(*staged), target);
}

}  // namespace corvane
