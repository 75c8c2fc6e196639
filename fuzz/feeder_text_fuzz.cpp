// The Feeder's text writers on arbitrary input: LumeniteFX's TRAA patch on any
// shader text, and ruza5-feed.cfg's line edits and whole text from any
// configuration lines and settings file. Never a crash, and every output is a
// fixed point: patching a patched shader changes nothing, setting a line
// again changes nothing, the same inputs give the same file.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "installer/steps/lumenite_traa_patch.h"
#include "reshade_ini/feed_cfg.h"
#include "settings/feeder_config.h"
#include "settings/knob_preset.h"
#include "settings/settings_file.h"

namespace {

std::vector<std::string> lines_of(std::string_view text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start <= text.size()) {
    const size_t end = std::min(text.find('\n', start), text.size());
    lines.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

void check_traa_patch(std::string_view text) {
  const corvane::TraaPatchOutcome first = corvane::patch_traa_text(text);
  if (first.label.empty()) __builtin_trap();
  if (!first.text) return;
  if (first.text->find(corvane::kTraaPatchMarker) == std::string::npos) __builtin_trap();
  const corvane::TraaPatchOutcome second = corvane::patch_traa_text(*first.text);
  if (second.text || second.label.find("already applied") == std::string::npos) __builtin_trap();
}

// The input's first line is the key, the second the value, the rest the file's lines.
void check_cfg_lines(std::string_view text) {
  std::vector<std::string> lines = lines_of(text);
  if (lines.size() < 2) return;
  const std::string key = lines[0];
  const std::string value = lines[1];
  lines.erase(lines.begin(), lines.begin() + 2);
  corvane::set_cfg_line(lines, key, value);
  const std::vector<std::string> once = lines;
  corvane::set_cfg_line(lines, key, value);
  if (lines != once) __builtin_trap();
  const std::string joined = corvane::join_cfg_lines(lines);
  if (joined.empty() || joined.back() != '\n') __builtin_trap();
}

void check_cfg_text(std::string_view text) {
  auto settings = corvane::parse_settings(text);
  if (!settings) return;
  const corvane::KnobPreset preset = corvane::medium_knob_preset();
  const std::string cfg = corvane::feed_cfg_text(preset, *settings);
  if (cfg.empty() || cfg.back() != '\n' || cfg != corvane::feed_cfg_text(preset, *settings)) __builtin_trap();
  // Re-applying the settings' own lines to the file changes nothing.
  std::vector<std::string> lines = lines_of(std::string_view(cfg).substr(0, cfg.size() - 1));
  const std::vector<std::string> before = lines;
  for (const std::string& line : before) {
    const size_t eq = line.find('=');
    if (eq == std::string::npos) __builtin_trap();
    corvane::set_cfg_line(lines, line.substr(0, eq), line.substr(eq + 1));
  }
  if (lines != before) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  check_traa_patch(text);
  check_cfg_lines(text);
  check_cfg_text(text);
  return 0;
}
