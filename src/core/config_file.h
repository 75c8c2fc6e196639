// config_file.h — reading a configuration file the engine edits in place of
// the user (ReShade.ini, ReShadePreset.ini, OptiScaler.ini, dgVoodoo.conf):
// whole or not at all, so a file it cannot read is never replaced by one
// built from nothing; and the byte-order mark such a text may start with.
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

// The failure of a configuration file that is not UTF-8 text: the file's path.
inline constexpr std::string_view kConfigFileNotUtf8Message =
    "{} is not UTF-8 text, the only kind the engine reads of a configuration file, so it was left as it is. "
    "Save it as UTF-8 or move it out of the game folder, then Install again";

// The UTF-8 byte-order mark Windows editors put in front of the text files
// they save.
inline constexpr std::string_view kUtf8ByteOrderMark = "\xEF\xBB\xBF";

// A configuration text cut after its one leading byte-order mark. Every
// reader looks at `body` only, so the mark never becomes part of a section
// header or a key; an editor that keeps a file's untouched bytes writes
// `mark` back in front of the edited body, a writer of whole files drops it.
struct ConfigText {
  std::string_view mark;  // kUtf8ByteOrderMark, or empty when the text has none
  std::string_view body;
};
ConfigText split_byte_order_mark(std::string_view text);

// The context "reading {path}" in front of a failure to read `path`.
Error config_read_error(const std::filesystem::path& path, Error cause);

// The whole file; nullopt when no entry has that name. A file larger than
// `max_bytes` fails with kConfigFileTooLargeMessage, any other failure to
// read it (a folder, a pipe, an I/O error) with config_read_error.
Result<std::optional<std::string>> read_config_file(const std::filesystem::path& path, uint64_t max_bytes);

// As read_config_file, for a file the caller must read as text: one that is
// not valid UTF-8 fails with kConfigFileNotUtf8Message. The bytes come back
// as read, a byte-order mark included.
Result<std::optional<std::string>> read_config_text(const std::filesystem::path& path, uint64_t max_bytes);

}  // namespace corvane
