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

// Copies `from` into a new file `to`, flushed to disk. Nothing may exist at
// `to` (a link there is an error, never followed); a failed copy removes the
// partial file. The I/O error is returned.
Result<void> copy_to_new_file(const std::filesystem::path& from, const std::filesystem::path& to);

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
