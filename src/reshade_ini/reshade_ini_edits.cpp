#include "reshade_ini/reshade_ini_edits.h"

#include <string>
#include <vector>

#include "platform/files.h"
#include "reshade_ini/ini_file.h"
#include "reshade_ini/ini_list.h"
#include "util/ascii_case.h"

namespace corvane {
namespace {

constexpr std::string_view kGeneral = "GENERAL";
constexpr std::string_view kAddon = "ADDON";
constexpr std::string_view kDisabledAddons = "DisabledAddons";
constexpr std::string_view kDlss5NamePrefix = "dlss 5";

bool is_engine_addon(std::string_view item) {
  const size_t at = item.find('@');
  const std::string_view name = item.substr(0, at);
  const std::string_view file = at == std::string_view::npos ? std::string_view() : item.substr(at + 1);
  for (const std::string_view engine_file : kEngineAddonFiles) {
    if (util::equals_ignoring_ascii_case(file, engine_file)) return true;
  }
  return util::ascii_lowercase(name).starts_with(kDlss5NamePrefix);
}

bool is_existing_file(const std::filesystem::path& path) {
  const auto info = platform::target_info(path);
  return info && info->kind == platform::EntryKind::File;
}

}  // namespace

Result<void> prepare_reshade_ini(const std::filesystem::path& game_folder) {
  const auto path = game_folder / kReshadeIniName;
  IniFile ini = ini_load(path);
  const auto current = [&](std::string_view key) { return ini_get(ini, kGeneral, key).value_or(""); };
  ini_set(ini, kGeneral, "EffectSearchPaths", merge_search_path(current("EffectSearchPaths"), kRequiredEffectPath));
  ini_set(ini, kGeneral, "TextureSearchPaths", merge_search_path(current("TextureSearchPaths"), kRequiredTexturePath));
  ini_set_default(ini, kGeneral, "PresetPath", kDefaultPresetPath);
  ini_set(ini, kGeneral, "PreprocessorDefinitions", set_mv_provider(current("PreprocessorDefinitions")));
  return ini_save(ini, path);
}

Result<void> clear_disabled_addons(const std::filesystem::path& game_folder) {
  const auto path = game_folder / kReshadeIniName;
  if (!is_existing_file(path)) return {};
  IniFile ini = ini_load(path);
  const auto disabled = ini_get(ini, kAddon, kDisabledAddons);
  if (!disabled) return {};
  std::vector<std::string> kept;
  for (std::string& item : split_ini_list(*disabled)) {
    if (!is_engine_addon(item)) kept.push_back(std::move(item));
  }
  ini_set(ini, kAddon, kDisabledAddons, join_ini_list(kept));
  return ini_save(ini, path);
}

}  // namespace corvane
