// exclusive_file.h — files this engine creates itself and then publishes by
// name: a temporary made exclusively (never opened through an entry that was
// already there, a link included) and renamed into place, or moved to a name
// only while that name is free.
#pragma once

#include <filesystem>
#include <string_view>

#include "util/error.h"

namespace corvane::platform {

// Removes whatever entry is at `temp` (a link itself, never its target),
// writes `bytes` to a new file created there exclusively, flushes it and
// renames it over `target`. On failure `temp` is removed and `target` keeps
// its former content; the I/O error is returned.
Result<void> replace_file_through_new_temp(const std::filesystem::path& target, const std::filesystem::path& temp,
                                           std::string_view bytes);

// Renames `from` to `to` only if nothing exists at `to`: true when moved,
// false when `to` was taken (and `from` stays), the I/O error otherwise.
Result<bool> rename_if_absent(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace corvane::platform
