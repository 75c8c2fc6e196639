// journal.h — the rollback journal beside a game: the tracked files before and
// after setup, the marks of the game's logs at setup, and whether a restore
// is under way; its file format, writer and reader.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "journal/inventory.h"
#include "util/error.h"

namespace corvane {

inline constexpr std::string_view kJournalFileName = "journal.json";
inline constexpr std::string_view kJournalNextFileName = "journal.next";

// A log file's length and the SHA-256 (lower-case hex) of its content.
struct LogMark {
  uint64_t size = 0;
  std::string sha256;

  friend bool operator==(const LogMark&, const LogMark&) = default;
};

struct Journal {
  Inventory before;
  std::optional<Inventory> after;  // absent until the install's outcome is recorded
  std::map<std::string, LogMark> logs;
  bool restoring = false;

  friend bool operator==(const Journal&, const Journal&) = default;
};

// (name, mark) for each name whose file in the game folder can be measured
// and hashed, in the order of `names`; the others are left out.
std::vector<std::pair<std::string, LogMark>> snapshot_log_marks(const std::filesystem::path& game_folder,
                                                                const std::vector<std::string>& names);

// The exact text of journal.json: two-space indentation, fields in record
// order, map keys in byte order, no line feed at the end.
std::string format_journal(const Journal& journal);

// Writes journal.next in the rollback folder, flushes it and renames it over
// journal.json; on failure journal.json keeps its former content and the I/O
// error is returned.
Result<void> write_journal(const std::filesystem::path& game_folder, const Journal& journal);

// Parses journal text; the reader's message with " at line {} column {}".
Result<Journal> read_journal(std::string_view text);

// journal.json takes some 120 bytes per tracked file in each of `before`
// and `after`, so a game folder of a million files makes some 240 MB. Every
// entry is needed (a restore compares them all), so the file is read whole,
// up to this bound: twice a million-file journal and more, while a file far
// larger, which the engine never wrote, fails with the file layer's
// "larger than the engine reads" instead of exhausting memory.
inline constexpr uint64_t kJournalMaxBytes = 1ULL << 30;

// Reads journal.json of the game's rollback folder (a regular file of at
// most kJournalMaxBytes) and parses it: the I/O error unchanged, or the
// reader's error.
Result<Journal> load_journal(const std::filesystem::path& game_folder);

}  // namespace corvane
