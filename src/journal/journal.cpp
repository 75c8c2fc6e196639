#include "journal/journal.h"

#include <system_error>

#include <nlohmann/json.hpp>

#include "journal/rollback_folder.h"
#include "platform/files.h"
#include "util/utf8.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;

// A UTF-8 name as a path on every platform.
fs::path utf8_path(std::string_view name) { return fs::path(std::u8string(name.begin(), name.end())); }

// Inner maps come from std::map, so their keys go in ascending byte order;
// only the top level keeps the record's field order.
ordered_json inventory_json(const Inventory& inventory) {
  ordered_json object = ordered_json::object();
  for (const auto& [key, digest] : inventory) object[key] = digest;
  return object;
}

}  // namespace

std::vector<std::pair<std::string, LogMark>> snapshot_log_marks(const fs::path& game_folder,
                                                                 const std::vector<std::string>& names) {
  std::vector<std::pair<std::string, LogMark>> marks;
  for (const std::string& name : names) {
    const fs::path log = game_folder / utf8_path(name);
    std::error_code ec;
    const uintmax_t size = fs::file_size(log, ec);
    if (ec) continue;
    auto digest = sha256_file_hex_64k(log);
    if (!digest) continue;
    marks.emplace_back(name, LogMark{static_cast<uint64_t>(size), std::move(*digest)});
  }
  return marks;
}

std::string format_journal(const Journal& journal) {
  ordered_json top = ordered_json::object();
  top["before"] = inventory_json(journal.before);
  top["after"] = journal.after ? inventory_json(*journal.after) : ordered_json(nullptr);
  ordered_json logs = ordered_json::object();
  for (const auto& [name, mark] : journal.logs) logs[name] = ordered_json::array({mark.size, mark.sha256});
  top["logs"] = std::move(logs);
  top["restoring"] = journal.restoring;
  return top.dump(2, ' ', false, ordered_json::error_handler_t::replace);
}

Result<void> write_journal(const fs::path& game_folder, const Journal& journal) {
  const fs::path folder = rollback_folder(game_folder);
  return platform::replace_file_via(folder / kJournalFileName, folder / kJournalNextFileName,
                                    format_journal(journal));
}

Result<Journal> load_journal(const fs::path& game_folder) {
  auto text = platform::read_file(rollback_folder(game_folder) / kJournalFileName);
  if (!text) return fail(std::move(text.error()));
  return read_journal(*text);
}

}  // namespace corvane
