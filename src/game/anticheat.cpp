/*
 * Detects an anti-cheat shipped with a game by matching ASCII-lowercased folder and file names
 * against fixed tables, walking the executable's folder depth-first under a depth budget, then
 * falling back to the executable's own name. detect_anticheat returns at the first hit in listing
 * order, so an earlier entry wins over any later or deeper one. find_game_anticheat chains both
 * searches and drops an Easy Anti-Cheat result when the environment switch turns it off;
 * anticheat_ignored is a separate check for callers.
 */
#include "game/anticheat.h"

#include <array>

#include "game/discovery.h"
#include "game/entry_kinds.h"
#include "platform/env.h"
#include "platform/files.h"
#include "util/ascii_case.h"
#include "util/path_text.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;

// One table row: a lowercase name compared whole, and the label returned for it.
struct NameRow {
  std::string_view name;
  std::string_view anticheat;
};

constexpr std::string_view kBattlEye = "BattlEye";
constexpr std::string_view kGameGuard = "GameGuard";
constexpr std::string_view kJavelin = "EA Javelin Anticheat";

constexpr std::array<NameRow, 6> kFolderRows = {{
    {"easyanticheat", kEasyAntiCheat},
    {"easyanticheat_eos", kEasyAntiCheat},
    {"battleye", kBattlEye},
    {"gameguard", kGameGuard},
    {"eaanticheat", kJavelin},
    {"anticheatexpert", "Anti-Cheat Expert (ACE)"},
}};

constexpr std::array<NameRow, 10> kExecutableRows = {{
    {"overwatch.exe", "Blizzard anti-cheat (Overwatch)"},
    {"wow.exe", "Blizzard Warden (World of Warcraft)"},
    {"wowclassic.exe", "Blizzard Warden (World of Warcraft)"},
    {"valorant.exe", "Riot Vanguard"},
    {"valorant-win64-shipping.exe", "Riot Vanguard"},
    {"leagueclient.exe", "Riot Vanguard"},
    {"league of legends.exe", "Riot Vanguard"},
    {"robloxplayerbeta.exe", "Roblox Hyperion anti-tamper"},
    {"robloxplayerlauncher.exe", "Roblox Hyperion anti-tamper"},
    {"robloxstudiobeta.exe", "Roblox Hyperion anti-tamper"},
}};

// The comparison is exact, so the name must already be lowercased; "EasyAntiCheat" matches only
// after ascii_lowercase.
std::optional<std::string_view> folder_anticheat(std::string_view lower_name) {
  for (const NameRow& row : kFolderRows) {
    if (lower_name == row.name) return row.anticheat;
  }
  return std::nullopt;
}

// Patterns are tested in this order and the first one returns; e.g. "easyanticheat_setup.exe"
// gives Easy Anti-Cheat and "game_be.exe" gives the BattlEye label.
std::optional<std::string_view> file_anticheat(std::string_view lower_name) {
  if (lower_name.starts_with("easyanticheat") && lower_name.ends_with(".exe")) return kEasyAntiCheat;
  if (lower_name == "beservice_x64.exe" || lower_name == "install_battleye.bat" || lower_name.ends_with("_be.exe")) {
    return kBattlEye;
  }
  if (lower_name == "ggsetup.exe" || lower_name == "gameguard.des") return kGameGuard;
  if (lower_name.starts_with("eaanticheat")) return kJavelin;
  return std::nullopt;
}

}  // namespace

std::optional<std::string> detect_anticheat(const fs::path& folder, unsigned depth) {
  const auto listing = platform::list_directory(folder);
  if (!listing) return std::nullopt;
  for (const fs::path& entry : *listing) {
    const std::string name = util::ascii_lowercase(util::path_text_lossy(entry.filename()));
    // A directory named in the table returns before any descent; otherwise depth counts down, so
    // with kAnticheatSearchDepth 3 the exe folder and three levels below it are read, and at depth
    // 0 subfolder names are still checked but not entered.
    if (names_directory(entry)) {
      if (const auto found = folder_anticheat(name)) return std::string(*found);
      // Links are matched by name but never followed into, so the search stays
      // inside the game tree.
      if (depth != 0 && is_scanned_subfolder(entry) && !has_too_many_entries(entry)) {
        // A hit inside a subfolder returns at once, before this folder's later entries are looked
        // at, which keeps the search depth-first in listing order.
        if (auto found = detect_anticheat(entry, depth - 1)) return found;
      }
    } else if (const auto found = file_anticheat(name)) {
      return std::string(*found);
    }
  }
  return std::nullopt;
}

std::optional<std::string> anticheat_by_executable_name(const fs::path& exe) {
  const std::string name = util::ascii_lowercase(util::path_text_lossy(exe.filename()));
  for (const NameRow& row : kExecutableRows) {
    if (name == row.name) return std::string(row.anticheat);
  }
  return std::nullopt;
}

std::optional<std::string> find_game_anticheat(const fs::path& exe) {
  auto found = detect_anticheat(exe.parent_path(), kAnticheatSearchDepth);
  if (!found) found = anticheat_by_executable_name(exe);
  // An empty optional never equals the label, and && short-circuits, so the environment is read
  // only for an Easy Anti-Cheat result; every other anti-cheat is returned regardless of the
  // switch.
  if (found == kEasyAntiCheat && easy_anticheat_switched_off()) return std::nullopt;
  return found;
}

bool easy_anticheat_switched_off() {
  const auto value = platform::env_text(kEasyAntiCheatOffVariable);
  // An unset or empty variable, or exactly "0", leaves it on; e.g. "1" or "true" switches it off.
  return value && !value->empty() && *value != "0";
}

bool anticheat_ignored() {
  // Any presence state other than Absent counts, so a variable set to an empty value also ignores
  // anti-cheat.
  return platform::get_env(kIgnoreAnticheatVariable).presence != platform::EnvPresence::Absent;
}

}  // namespace corvane
