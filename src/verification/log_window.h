// log_window.h — the part of a game's log written since setup: where it
// begins (after the setup-time mark when the log still starts with exactly
// the bytes it held then), and a bounded read of it, so that a log of any
// length is judged on its first 128 KiB after the mark and its last 4 MiB.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "journal/journal.h"
#include "util/error.h"

namespace corvane {

inline constexpr uint64_t kLogHeadBytes = 131072;
inline constexpr uint64_t kLogTailBytes = 4194304;

// The offset where the new part of the log begins: the mark's size when the
// log is at least that long and its first mark.size bytes hash to the mark's
// digest; 0 when it is shorter or those bytes changed. Fails with the error of
// opening, measuring or reading the log; a name that does not lead to a
// regular file (a pipe, a device) fails to open rather than wait.
Result<uint64_t> log_offset_after_mark(const std::filesystem::path& log, const LogMark& mark);

// At most kLogHeadBytes from `offset`, followed directly, when the log goes on
// past them, by at most its last kLogTailBytes (never bytes before the end of
// the first piece). The raw bytes; fails with the open, seek or read error
// (a pipe or device fails to open).
Result<std::string> read_log_window(const std::filesystem::path& log, uint64_t offset);

}  // namespace corvane
