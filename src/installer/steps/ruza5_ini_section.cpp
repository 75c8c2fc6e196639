/*
 * Edits the DLSS 5 add-on's section of ReShade.ini for add-on builds that bridge Direct3D 11. The
 * hook defaults are added once, and an empty settings marker remembers that they were. EnableHooks
 * is removed while it is 1 and every default still holds. The file is saved only when something
 * changed, and the marker is written after that save.
 */
#include "installer/steps/ruza5_ini_section.h"

#include <array>
#include <vector>

#include <fmt/format.h>

#include "game/dx11_bridge.h"
#include "installer/step_kit.h"
#include "platform/files.h"
#include "reshade_ini/ini_file.h"
#include "util/ascii_case.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;

struct HookDefault {
  std::string_view key;
  std::string_view value;
};
constexpr std::array<HookDefault, 3> kHookDefaults = {{
    {"NRHookPoint", "1"},
    {"NRPasses", "1"},
    {"NRDetailStability", "2"},
}};
constexpr std::string_view kEnableHooks = "EnableHooks";

// A value the user changed, or an EnableHooks other than 1, keeps EnableHooks in place.
bool defaults_hold(const IniFile& ini) {
  if (ini_get(ini, kRuza5Section, kEnableHooks) != "1") return false;
  for (const HookDefault& entry : kHookDefaults) {
    if (ini_get(ini, kRuza5Section, entry.key) != entry.value) return false;
  }
  return true;
}

// Removes every EnableHooks entry of the first section named like ours; true
// when one was removed.
bool drop_enable_hooks(IniFile& ini) {
  for (IniSection& section : ini.sections) {
    if (!util::equals_ignoring_ascii_case(section.name, kRuza5Section)) continue;
    const auto before = section.entries.size();
    std::erase_if(section.entries,
                  [](const IniEntry& entry) { return util::equals_ignoring_ascii_case(entry.key, kEnableHooks); });
    return section.entries.size() != before;
  }
  return false;
}

std::string join(const std::vector<std::string>& items) {
  std::string text;
  // Comma-joins the items, so {"NRPasses=1", "x"} gives "NRPasses=1, x" and an empty list gives
  // "".
  for (const std::string& item : items) text += (text.empty() ? "" : ", ") + item;
  return text;
}

}  // namespace

Result<std::optional<std::string>> tidy_ruza5_ini_section(const fs::path& addon_folder, std::string_view addon_tag) {
  // Other add-on builds leave ReShade.ini untouched and report nothing.
  if (!addon_bridges_dx11(addon_tag)) return std::nullopt;
  const fs::path ini_path = addon_folder / "ReShade.ini";
  // A file that cannot be read whole fails the step: saving an empty model
  // would replace the user's settings with our section alone.
  auto loaded = ini_load(ini_path);
  if (!loaded) return fail(std::move(loaded.error()));
  IniFile& ini = *loaded;

  const fs::path settings_marker = addon_folder / kRuza5SettingsMarker;
  const bool seeded_before = kit::is_plain_file(settings_marker);
  std::vector<std::string> changes;
  if (!seeded_before) {
    for (const HookDefault& entry : kHookDefaults) {
      // A key already present keeps its value, even one that differs from the default.
      if (ini_get(ini, kRuza5Section, entry.key)) continue;
      ini_set_str(ini, kRuza5Section, entry.key, entry.value);
      changes.push_back(fmt::format("{}={}", entry.key, entry.value));
    }
  }
  // Runs after seeding, so defaults just added count toward the check.
  if (defaults_hold(ini) && drop_enable_hooks(ini)) {
    changes.emplace_back("EnableHooks=1 removed (the add-on picks the hooks itself)");
  }
  if (!changes.empty()) {
    if (auto saved = ini_save(ini, ini_path); !saved) return fail(std::move(saved.error()));
  }
  // Written after the save, so a failed save leaves the seeding to be tried again on the next run.
  if (!seeded_before) {
    if (auto created = platform::replace_file(settings_marker, ""); !created) return fail(std::move(created.error()));
  }
  if (changes.empty()) return std::nullopt;
  return fmt::format("ReShade.ini [{}]: {}", kRuza5Section, join(changes));
}

}  // namespace corvane
