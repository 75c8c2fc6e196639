// restore_file.h — putting one file back from its rollback copy: the copy is
// staged under a fresh name in the restore's own staging folder, its digest
// checked, and only then renamed over the target.
#pragma once

#include <filesystem>
#include <functional>
#include <string_view>

#include "util/error.h"

namespace corvane {

inline constexpr std::string_view kStagedVerificationMessage = "Staged restoration failed verification";

using FileCopier = std::function<Result<void>(const std::filesystem::path& from, const std::filesystem::path& to)>;

// A fresh "<random>.restore-part" name in `staging_folder`. Staged files live
// apart from the rollback copies, so no staged name can be a copy's name.
std::filesystem::path new_staged_path(const std::filesystem::path& staging_folder);

// Copies `copy` to a new file in `staging_folder` (created exclusively, never
// through an existing entry), checks that the staged file's SHA-256 equals
// the copy's, and renames it over `target`. A mismatch fails with
// kStagedVerificationMessage and leaves the staged file in place; other
// failures are the I/O error, the staged file removed.
Result<void> restore_file_staged(const std::filesystem::path& copy, const std::filesystem::path& target,
                                 const std::filesystem::path& staging_folder);

// The same with the copy step supplied by the caller.
Result<void> restore_file_staged(const std::filesystem::path& copy, const std::filesystem::path& target,
                                 const std::filesystem::path& staging_folder, const FileCopier& copier);

}  // namespace corvane
