// restore_paths.h — the paths a restore works with: which journal keys are
// plain relative paths that stay inside their folder, a key as a path, and
// the first linked entry on the way down to a path (links are never followed
// by a restore).
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "util/error.h"

namespace corvane {

// True for a non-empty key made only of plain names separated by "/" or "\":
// no root, no drive or share (no ":"), no empty, "." or ".." name, no NUL.
bool is_plain_key(std::string_view key);

// The key as a relative path, "/" and "\" both read as separators.
std::filesystem::path key_path(std::string_view key);

// The first existing entry strictly below `base` on the way to
// `base / relative` that is a link (any reparse point); nothing when there is
// none. The walk ends at the first entry that cannot be read, since nothing
// beneath it can be reached either.
std::optional<std::filesystem::path> first_linked_entry(const std::filesystem::path& base,
                                                        const std::filesystem::path& relative);

}  // namespace corvane
