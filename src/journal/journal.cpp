#include "journal/journal.h"

#include <algorithm>
#include <system_error>

#include <nlohmann/json.hpp>

#include "journal/rollback_folder.h"
#include "platform/exclusive_file.h"
#include "platform/files.h"
#include "util/path_text.h"
#include "util/utf8.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// A UTF-8 name as a path on every platform.

// One JSON string exactly as the general writer words it (escapes, invalid
// UTF-8 replaced). Printable ASCII without quote or backslash, which is what
// nearly every key and digest is, goes out as it is.
void append_quoted(std::string& out, std::string_view text) {
  const bool plain =
      std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c < 0x7F && c != '"' && c != '\\'; });
  if (!plain) {
    out += json(text).dump(-1, ' ', false, json::error_handler_t::replace);
    return;
  }
  out += '"';
  out += text;
  out += '"';
}

// A map at the second level of journal.json, written entry by entry: the
// journal of a large game holds a million keys, and a general JSON object
// that looks each key up on insertion would take quadratic time.
template <class Map, class AppendValue>
void append_map(std::string& out, const Map& map, AppendValue append_value) {
  if (map.empty()) {
    out += "{}";
    return;
  }
  out += "{\n";
  bool first = true;
  for (const auto& [key, value] : map) {
    if (!first) out += ",\n";
    first = false;
    out += "    ";
    append_quoted(out, key);
    out += ": ";
    append_value(out, value);
  }
  out += "\n  }";
}

void append_inventory(std::string& out, const Inventory& inventory) {
  append_map(out, inventory, [](std::string& out, const std::string& digest) { append_quoted(out, digest); });
}

}  // namespace

std::vector<std::pair<std::string, LogMark>> snapshot_log_marks(const fs::path& game_folder,
                                                                const std::vector<std::string>& names) {
  std::vector<std::pair<std::string, LogMark>> marks;
  for (const std::string& name : names) {
    const fs::path log = game_folder / util::utf8_path(name);
    std::error_code ec;
    const uintmax_t size = fs::file_size(log, ec);
    if (ec) continue;
    auto digest = sha256_file_hex_64k(log);
    if (!digest) continue;
    marks.emplace_back(name, LogMark{static_cast<uint64_t>(size), std::move(*digest)});
  }
  return marks;
}

// Room for the whole text of the usual journal, so that a large one is not
// copied over and over as it grows.
size_t expected_size(const Journal& journal) {
  constexpr size_t kPerEntry = 12;  // indentation, quotes, ": ", ",\n"
  size_t size = 128;
  for (const Inventory* inventory : {&journal.before, journal.after ? &*journal.after : nullptr}) {
    if (inventory == nullptr) continue;
    for (const auto& [key, digest] : *inventory) size += key.size() + digest.size() + kPerEntry;
  }
  for (const auto& [name, mark] : journal.logs) size += name.size() + mark.sha256.size() + 64;
  return size;
}

std::string format_journal(const Journal& journal) {
  std::string out;
  out.reserve(expected_size(journal));
  out += "{\n  \"before\": ";
  append_inventory(out, journal.before);
  out += ",\n  \"after\": ";
  if (journal.after)
    append_inventory(out, *journal.after);
  else
    out += "null";
  out += ",\n  \"logs\": ";
  append_map(out, journal.logs, [](std::string& out, const LogMark& mark) {
    out += "[\n      " + std::to_string(mark.size) + ",\n      ";
    append_quoted(out, mark.sha256);
    out += "\n    ]";
  });
  out += ",\n  \"restoring\": ";
  out += journal.restoring ? "true" : "false";
  out += "\n}";
  return out;
}

Result<void> write_journal(const fs::path& game_folder, const Journal& journal) {
  const fs::path folder = rollback_folder(game_folder);
  // journal.next is made anew, so that nothing planted at that name (a link,
  // a hard link to a file elsewhere) is ever written through.
  return platform::replace_file_through_new_temp(folder / kJournalFileName, folder / kJournalNextFileName,
                                                 format_journal(journal));
}

Result<Journal> load_journal(const fs::path& game_folder) {
  auto text = platform::read_file(rollback_folder(game_folder) / kJournalFileName, kJournalMaxBytes);
  if (!text) return fail(std::move(text.error()));
  return read_journal(*text);
}

}  // namespace corvane
