// restore_file.h — putting one file back from its rollback copy through a
// staged copy whose digest is checked before it is renamed over the target,
// and the flushed file copies the restore makes.
#pragma once

#include <filesystem>
#include <functional>
#include <string_view>

#include "util/error.h"

namespace corvane {

inline constexpr std::string_view kStagedVerificationMessage = "Staged restoration failed verification";

// Copies `from` over `to` through the sibling "<name>.part" and a rename.
Result<void> copy_file_replacing(const std::filesystem::path& from, const std::filesystem::path& to);

using FileCopier = std::function<Result<void>(const std::filesystem::path& from, const std::filesystem::path& to)>;

// Copies `copy` to its staged path beside it (replacing whatever was there),
// checks that the staged file's SHA-256 equals the copy's, and renames it over
// `target`. A mismatch fails with kStagedVerificationMessage and leaves the
// staged file in place; other failures are the I/O error.
Result<void> restore_file_staged(const std::filesystem::path& copy, const std::filesystem::path& target);

// The same with the copy step supplied by the caller.
Result<void> restore_file_staged(const std::filesystem::path& copy, const std::filesystem::path& target,
                                 const FileCopier& copier);

}  // namespace corvane
