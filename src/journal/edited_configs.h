// edited_configs.h — keeping the user's own files in the rollback folder's
// edited-configs before a restore puts pre-setup content in their place. A
// copy kept there is never replaced: a different file for the same name goes
// beside it under a numbered name, an identical one needs no second copy.
#pragma once

#include <filesystem>
#include <string_view>

#include "util/error.h"

namespace corvane {

// "Name (n).ext" for the n-th kept copy of `relative` (n >= 2); the first copy
// keeps the name itself.
std::filesystem::path numbered_copy_path(const std::filesystem::path& relative, int n);

// Keeps the content of `file` under `edited_configs / relative` or, when that
// name holds something else, the first free numbered name beside it, unless
// one of those copies already holds the same content. The copy is made in
// `staging_folder` (a new file), then moved only to a free name. Returns the
// path of the copy that holds the content; the I/O error otherwise.
Result<std::filesystem::path> keep_edited_copy(const std::filesystem::path& file,
                                               const std::filesystem::path& edited_configs,
                                               const std::filesystem::path& relative,
                                               const std::filesystem::path& staging_folder);

}  // namespace corvane
