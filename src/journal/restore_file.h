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

// Copies `copy` to a new file in `staging_folder` (created exclusively, never
// through an existing entry, flushed) and checks that the digest of the bytes
// written there equals `expected_digest`, the digest the rollback copy was
// verified against; returns the staged file's path. A mismatch fails with
// kStagedVerificationMessage and leaves the staged file in place; other
// failures are the I/O error, the staged file removed.
Result<std::filesystem::path> stage_copy(const std::filesystem::path& copy, const std::filesystem::path& staging_folder,
                                         const std::string& expected_digest, const HashingCopier& copier);

// Renames a staged file over `target`; on failure the staged file is removed
// and the I/O error returned.
Result<void> rename_staged(const std::filesystem::path& staged, const std::filesystem::path& target);

// stage_copy with copy_file_sha256, then rename_staged.
Result<void> restore_file_staged(const std::filesystem::path& copy, const std::filesystem::path& target,
                                 const std::filesystem::path& staging_folder, const std::string& expected_digest);

// The same with the copy step supplied by the caller.
Result<void> restore_file_staged(const std::filesystem::path& copy, const std::filesystem::path& target,
                                 const std::filesystem::path& staging_folder, const std::string& expected_digest,
                                 const HashingCopier& copier);

}  // namespace corvane
