/*
 * Applies the Feeder path's edits to a loaded ReShade preset and saves it once. edit_feeder_preset
 * loads the file, reorders the technique lists, writes the caller's Feed section keys, adds the
 * missing TRAA defaults and then saves. A failed load returns before any edit is made. Each
 * technique list is rebuilt by engine_first, which puts the engine's techniques at the front and
 * removes their other occurrences from the rest.
 */
#include "reshade_ini/reshade_preset_edits.h"

#include <algorithm>
#include <string>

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

// Checks both engine techniques, so the Lumenite kernel is also removed from the rest of a list
// when with_lumenite is false.
bool is_feeder_technique(std::string_view item) {
  return std::find(kFeederTechniques.begin(), kFeederTechniques.end(), item) != kFeederTechniques.end();
}

// Other items keep their order, including repeats. Example: engine {Lumenite kernel, RUZA5_Feed}
// and current "A, RUZA5_Feed, B" give "Lumenite kernel, RUZA5_Feed, A, B".
std::string engine_first(const std::vector<std::string_view>& engine, std::string_view current) {
  std::vector<std::string> items(engine.begin(), engine.end());
  for (std::string& item : split_ini_list(current)) {
    if (!is_feeder_technique(item)) items.push_back(std::move(item));
  }
  return join_ini_list(items);
}

}  // namespace

void put_feeder_techniques_first(IniFile& preset, bool with_lumenite) {
  std::vector<std::string_view> engine;
  if (with_lumenite) engine.push_back(kLumeniteTechnique);
  engine.push_back(kFeedTechnique);

  // Techniques is always written: when the key is absent it becomes just the engine list.
  ini_set(preset, "", kTechniques, engine_first(engine, ini_get(preset, "", kTechniques).value_or("")));
  // TechniqueSorting is rewritten only when present, never created.
  if (const auto sorting = ini_get(preset, "", kTechniqueSorting)) {
    ini_set(preset, "", kTechniqueSorting, engine_first(engine, *sorting));
  }
  // The define string goes through set_mv_provider and is written back even when the key was
  // absent.
  ini_set(preset, "", kPreprocessorDefinitions,
          set_mv_provider(ini_get(preset, "", kPreprocessorDefinitions).value_or("")));
}

void set_preset_section(IniFile& preset, std::string_view section, const std::vector<IniEntry>& entries) {
  for (const IniEntry& entry : entries) ini_set_str(preset, section, entry.key, entry.value);
}

void set_lumenite_traa_defaults(IniFile& preset) {
  // Only keys the section lacks are added, in the table's order.
  for (const auto& [key, value] : kTraaDefaults) ini_set_default(preset, kLumeniteTraaSection, key, value);
}

Result<void> edit_feeder_preset(const std::filesystem::path& game_folder, bool with_lumenite,
                                const std::vector<IniEntry>& feed_fx_entries) {
  const auto path = game_folder / kReshadePresetName;
  auto preset = ini_load(path);
  // Returns before any edit, so nothing is saved and the file stays as it was.
  if (!preset) return fail(std::move(preset.error()));
  put_feeder_techniques_first(*preset, with_lumenite);
  set_preset_section(*preset, kFeedFxSection, feed_fx_entries);
  set_lumenite_traa_defaults(*preset);
  return ini_save(*preset, path);
}

}  // namespace corvane
