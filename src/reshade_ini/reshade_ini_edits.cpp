/*
 * Applies the engine's required settings to a ReShade.ini model and takes the engine's add-ons out
 * of its disabled list. Both edits work only on the in-memory IniFile. edit_reshade_ini runs them
 * in order between one ini_load and one ini_save.
 */
#include "reshade_ini/reshade_ini_edits.h"

#include <string>
#include <vector>

#include "reshade_ini/ini_file.h"
#include "reshade_ini/ini_list.h"
#include "util/ascii_case.h"

namespace corvane {
namespace {

constexpr std::string_view kGeneral = "GENERAL";
constexpr std::string_view kAddon = "ADDON";
constexpr std::string_view kDisabledAddons = "DisabledAddons";
constexpr std::string_view kDlss5NamePrefix = "dlss 5";

// An item is "name@file" or a bare name. It belongs to the engine when its file matches
// kEngineAddonFiles ignoring ASCII case, or when its lowercased name starts with "dlss 5".
// "X@RUZA5-FEED.ADDON64" and "DLSS 5 Bridge" both match, while a bare name never matches by file.
bool is_engine_addon(std::string_view item) {
  const size_t at = item.find('@');
  const std::string_view name = item.substr(0, at);
  const std::string_view file = at == std::string_view::npos ? std::string_view() : item.substr(at + 1);
  for (const std::string_view engine_file : kEngineAddonFiles) {
    if (util::equals_ignoring_ascii_case(file, engine_file)) return true;
  }
  return util::ascii_lowercase(name).starts_with(kDlss5NamePrefix);
}

}  // namespace

void prepare_reshade_ini(IniFile& ini) {
  // A missing key reads as "", which merge_search_path turns into the required path alone.
  const auto current = [&](std::string_view key) { return ini_get(ini, kGeneral, key).value_or(""); };
  ini_set(ini, kGeneral, "EffectSearchPaths", merge_search_path(current("EffectSearchPaths"), kRequiredEffectPath));
  ini_set(ini, kGeneral, "TextureSearchPaths", merge_search_path(current("TextureSearchPaths"), kRequiredTexturePath));
  // PresetPath is set only when missing, so a user's own preset path stays.
  ini_set_default(ini, kGeneral, "PresetPath", kDefaultPresetPath);
  // The define is always rewritten, with any old RUZA5_MV_PROVIDER item replaced by the engine's
  // value.
  ini_set(ini, kGeneral, "PreprocessorDefinitions", set_mv_provider(current("PreprocessorDefinitions")));
}

void clear_disabled_addons(IniFile& ini) {
  const auto disabled = ini_get(ini, kAddon, kDisabledAddons);
  // When the key is missing nothing is written, so no empty DisabledAddons entry appears.
  if (!disabled) return;
  std::vector<std::string> kept;
  for (std::string& item : split_ini_list(*disabled)) {
    if (!is_engine_addon(item)) kept.push_back(std::move(item));
  }
  // The list is written back even when nothing was removed. If every item was removed, the value
  // becomes empty.
  ini_set(ini, kAddon, kDisabledAddons, join_ini_list(kept));
}

Result<void> edit_reshade_ini(const std::filesystem::path& game_folder) {
  const auto path = game_folder / kReshadeIniName;
  auto ini = ini_load(path);
  // A load failure returns before any edit, so the file is left as it was.
  if (!ini) return fail(std::move(ini.error()));
  prepare_reshade_ini(*ini);
  clear_disabled_addons(*ini);
  return ini_save(*ini, path);
}

}  // namespace corvane
