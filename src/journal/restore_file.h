// restore_file.h — putting one file back from its rollback copy: the copy is
// staged under a fresh name in the restore's own staging folder, hashed on
// its way there and checked against the digest the copy must have, and only
// then renamed over the target.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "journal/inventory.h"
#include "util/error.h"

namespace corvane {

inline constexpr std::string_view kStagedVerificationMessage = "Staged restoration failed verification";

// A fresh "<random>.restore-part" name in `staging_folder`. Staged files live
// apart from the rollback copies, so no staged name can be a copy's name.
std::filesystem::path new_staged_path(const std::filesystem::path& staging_folder);

// A rollback copy staged and checked, its flush to disk under way (started
// before the file it replaces is set aside, finished before the rename).
struct StagedCopy {
  std::filesystem::path path;
  platform::CopyInFlight file;
};

// Copies `copy` to a new file in `staging_folder` (created exclusively, never
// through an existing entry; its flush started, see platform::CopyInFlight)
// and checks that the digest of the bytes written there equals
// `expected_digest`, the digest the rollback copy was verified against. A
// mismatch fails with kStagedVerificationMessage and leaves the staged file
// in place; other failures are the I/O error, the staged file removed.
Result<StagedCopy> stage_copy(const std::filesystem::path& copy, const std::filesystem::path& staging_folder,
                              const std::string& expected_digest, const CopyStarter& copier);

// Waits for a staged copy to reach the disk and renames it over `target`; on
// failure the staged file is removed and the I/O error returned.
Result<void> put_staged_in_place(StagedCopy staged, const std::filesystem::path& target);

// stage_copy with start_copy_file_sha256, then put_staged_in_place.
Result<void> restore_file_staged(const std::filesystem::path& copy, const std::filesystem::path& target,
                                 const std::filesystem::path& staging_folder, const std::string& expected_digest);

// The same with the copy step supplied by the caller.
Result<void> restore_file_staged(const std::filesystem::path& copy, const std::filesystem::path& target,
                                 const std::filesystem::path& staging_folder, const std::string& expected_digest,
                                 const CopyStarter& copier);

}  // namespace corvane
