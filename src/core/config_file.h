// config_file.h — reading a configuration file the engine edits in place of
// the user (ReShade.ini, ReShadePreset.ini, OptiScaler.ini, dgVoodoo.conf):
// whole or not at all, so a file it cannot read is never replaced by one
// built from nothing.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "util/error.h"

namespace corvane {

// The failure of a configuration file over its reader's bound: the file's
// path, then the bound in KiB.
inline constexpr std::string_view kConfigFileTooLargeMessage =
    "{} is larger than {} KiB, more than the engine reads of a configuration file, so it was left as it is. "
    "Make it smaller or move it out of the game folder, then Install again";

// The context "reading {path}" in front of a failure to read `path`.
Error config_read_error(const std::filesystem::path& path, Error cause);

// The whole file; nullopt when no entry has that name. A file larger than
// `max_bytes` fails with kConfigFileTooLargeMessage, any other failure to
// read it (a folder, a pipe, an I/O error) with config_read_error.
Result<std::optional<std::string>> read_config_file(const std::filesystem::path& path, uint64_t max_bytes);

}  // namespace corvane
