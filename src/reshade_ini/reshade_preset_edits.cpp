#include "reshade_ini/reshade_preset_edits.h"

#include <algorithm>
#include <string>

#include "platform/files.h"
#include "reshade_ini/ini_list.h"

namespace corvane {
namespace {

constexpr std::string_view kTechniques = "Techniques";
constexpr std::string_view kTechniqueSorting = "TechniqueSorting";
constexpr std::string_view kPreprocessorDefinitions = "PreprocessorDefinitions";

// Set only when absent, in this order: the UI-protected TRAA look the
// Feeder's mask is tuned for.
constexpr std::pair<std::string_view, std::string_view> kTraaDefaults[] = {
    {"EDGE_MODE", "1"},
    {"UI_PROTECT", "1"},
    {"UI_PROTECT_STRENGTH", "1.000000"},
    {"SHARP_STRENGTH", "0.700000"},
};

bool is_feeder_technique(std::string_view item) {
  return std::find(kFeederTechniques.begin(), kFeederTechniques.end(), item) != kFeederTechniques.end();
}

std::string engine_first(const std::vector<std::string_view>& engine, std::string_view current) {
  std::vector<std::string> items(engine.begin(), engine.end());
  for (std::string& item : split_ini_list(current)) {
    if (!is_feeder_technique(item)) items.push_back(std::move(item));
  }
  return join_ini_list(items);
}

}  // namespace

Result<void> put_feeder_techniques_first(const std::filesystem::path& game_folder, bool with_lumenite) {
  const auto path = game_folder / kReshadePresetName;
  IniFile ini = ini_load(path);
  std::vector<std::string_view> engine;
  if (with_lumenite) engine.push_back(kLumeniteTechnique);
  engine.push_back(kFeedTechnique);

  ini_set(ini, "", kTechniques, engine_first(engine, ini_get(ini, "", kTechniques).value_or("")));
  if (const auto sorting = ini_get(ini, "", kTechniqueSorting)) {
    ini_set(ini, "", kTechniqueSorting, engine_first(engine, *sorting));
  }
  ini_set(ini, "", kPreprocessorDefinitions, set_mv_provider(ini_get(ini, "", kPreprocessorDefinitions).value_or("")));
  return ini_save(ini, path);
}

Result<void> set_preset_section(const std::filesystem::path& game_folder, std::string_view section,
                                const std::vector<IniEntry>& entries) {
  const auto path = game_folder / kReshadePresetName;
  IniFile ini = ini_load(path);
  for (const IniEntry& entry : entries) ini_set_str(ini, section, entry.key, entry.value);
  return ini_save(ini, path);
}

Result<void> set_lumenite_traa_defaults(const std::filesystem::path& game_folder) {
  const auto path = game_folder / kReshadePresetName;
  const auto info = platform::target_info(path);
  if (!info || info->kind != platform::EntryKind::File) return {};
  IniFile ini = ini_load(path);
  for (const auto& [key, value] : kTraaDefaults) ini_set_default(ini, kLumeniteTraaSection, key, value);
  return ini_save(ini, path);
}

}  // namespace corvane
