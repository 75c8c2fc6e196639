// target.h — settles a request's target: the candidate list of the
// "executables" operation, and the one canonical executable and game folder
// that every other operation works on.
#pragma once

#include <filesystem>
#include <string_view>

#include <nlohmann/json.hpp>

#include "util/error.h"

namespace corvane {

struct SettledTarget {
  std::filesystem::path exe;     // canonical
  std::filesystem::path folder;  // the executable's parent folder
};

inline constexpr std::string_view kExecutableFolderUnavailable = "Executable folder unavailable";
// JSON carries only Unicode text; such a path cannot be reported or sent back.
inline constexpr std::string_view kPathNotUnicode = "The executable path is not valid Unicode: {}";

// {"executables": [...]}, the target's candidates best first. Candidates
// whose path is not valid Unicode are left out: the application could not
// name them in a request.
Result<nlohmann::json> list_executables(const std::filesystem::path& target);

// An existing file target is the executable itself; a folder is resolved
// with the write probe. Fails with the resolution's error, the I/O error of
// the canonical path, kPathNotUnicode or kExecutableFolderUnavailable.
Result<SettledTarget> settle_executable(const std::filesystem::path& target);

}  // namespace corvane
