#include "installer/steps/optiscaler_ini.h"

#include <charconv>
#include <cmath>
#include <vector>

#include <fmt/format.h>

#include "core/config_file.h"
#include "installer/plan.h"
#include "platform/env.h"
#include "platform/files.h"
#include "reshade_ini/ini_file.h"
#include "util/ascii_case.h"
#include "util/text_lines.h"
#include "util/trim.h"
#include "util/utf8.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;

// One line of the text with its own line break, and what the rules read of it.
struct TextLine {
  std::string_view whole;  // with its trailing "\r"/"\n" characters
  std::string_view body;   // without them
  std::string_view t;      // the body trimmed
};

std::vector<TextLine> lines_with_breaks(std::string_view text) {
  std::vector<TextLine> lines;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    const size_t length = end == std::string_view::npos ? text.size() : end + 1;
    TextLine line;
    line.whole = text.substr(0, length);
    line.body = line.whole;
    while (!line.body.empty() && (line.body.back() == '\r' || line.body.back() == '\n')) line.body.remove_suffix(1);
    line.t = util::trim_white_space(line.body);
    lines.push_back(line);
    text.remove_prefix(length);
  }
  return lines;
}

// The name of a key line: the trimmed text before its first "=".
std::string_view key_name(std::string_view t) { return util::trim_white_space(t.substr(0, t.find('='))); }

bool is_header_of(std::string_view t, std::string_view header) { return util::equals_ignoring_ascii_case(t, header); }

// Rule 4's number: an optional sign, digits with an optional decimal point
// (at least one digit on either side), an optional exponent; nothing around it.
bool is_decimal_number(std::string_view text) {
  size_t i = 0;
  auto digits = [&] {
    const size_t start = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
    return i - start;
  };
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  size_t mantissa = digits();
  if (i < text.size() && text[i] == '.') {
    ++i;
    mantissa += digits();
  }
  if (mantissa == 0) return false;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    if (digits() == 0) return false;
  }
  return i == text.size();
}

constexpr float kMinWorkingScale = 0.25F;
constexpr float kMaxWorkingScale = 2.0F;

// The game layout whose AMD NR build needs DXGI spoofing off and a residual intensity.
bool has_fairlight_layout(const fs::path& game_folder) {
  auto info = platform::target_info(game_folder / "FairlightConcept" / "Binaries" / "WinGDK" / "GoWEDay.exe");
  return info && info->kind == platform::EntryKind::File;
}

// The lower-cased file name of the executable; empty when it is not UTF-8.
std::string exe_file_name_lower(const GameInfo& game) {
  const std::string name = game.exe.filename().string();
  return util::is_valid_utf8(name) ? util::ascii_lowercase(name) : std::string();
}

}  // namespace

std::optional<std::string> set_ini_text_value(std::string_view text, std::string_view section, std::string_view key,
                                              std::string_view value) {
  const std::string header = fmt::format("[{}]", section);
  const std::vector<TextLine> lines = lines_with_breaks(text);

  std::string output;
  output.reserve(text.size() + key.size() + value.size() + header.size() + 8);
  bool in_target = false;
  bool first_occurrence = false;
  bool section_found = false;
  size_t anchor = 0;
  bool key_found = false;
  bool changed = false;

  for (size_t i = 0; i < lines.size(); ++i) {
    const TextLine& line = lines[i];
    if (line.t.starts_with('[')) {
      in_target = is_header_of(line.t, header);
      first_occurrence = in_target && !section_found;
      if (first_occurrence) {
        section_found = true;
        anchor = i;
      }
      output += line.whole;
      continue;
    }
    if (!in_target) {
      output += line.whole;
      continue;
    }
    if (first_occurrence && !line.t.empty() && !line.t.starts_with(';')) anchor = i;
    if (key_name(line.t) != key) {
      output += line.whole;
      continue;
    }
    key_found = true;
    std::optional<std::string_view> current;
    if (const size_t equals = line.t.find('='); equals != std::string_view::npos) {
      std::string_view rest = line.t.substr(equals + 1);
      current = util::trim_white_space(rest.substr(0, rest.find('=')));
    }
    if (current != value) {
      output += key;
      output += '=';
      output += value;
      output += line.whole.substr(line.body.size());
      changed = true;
    } else {
      output += line.whole;
    }
  }

  if (key_found) {
    if (!changed) return std::nullopt;
    return output;
  }
  if (section_found) {
    const std::string_view nl = text.find("\r\n") != std::string_view::npos ? "\r\n" : "\n";
    std::string result;
    result.reserve(output.size() + key.size() + value.size() + 5);
    for (size_t i = 0; i < lines.size(); ++i) {
      result += lines[i].whole;
      if (i != anchor) continue;
      if (!lines[i].whole.ends_with('\n')) result += nl;
      result += key;
      result += '=';
      result += value;
      result += nl;
    }
    return result;
  }
  // A new section always takes "\n", whatever the file's own line breaks.
  if (!output.empty() && !output.ends_with('\n')) output += '\n';
  output += fmt::format("\n{}\n{}={}\n", header, key, value);
  return output;
}

std::optional<std::string> get_ini_text_value(std::string_view text, std::string_view section, std::string_view key) {
  const std::string header = fmt::format("[{}]", section);
  bool inside = false;
  for (std::string_view line : util::text_lines(text)) {
    const std::string_view t = util::trim_white_space(line);
    if (t.starts_with('[')) {
      inside = is_header_of(t, header);
      continue;
    }
    if (!inside || key_name(t) != key) continue;
    const size_t equals = t.find('=');
    if (equals == std::string_view::npos) return std::nullopt;
    return std::string(util::trim_white_space(t.substr(equals + 1)));
  }
  return std::nullopt;
}

std::string working_scale_setting() {
  const auto text = platform::env_text(kWorkingScaleEnv);
  if (!text || !is_decimal_number(*text)) return "1.0";
  // from_chars takes no "+"; the sign changes nothing else.
  std::string_view digits = *text;
  if (digits.starts_with('+')) digits.remove_prefix(1);
  float scale = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), scale);
  if (error != std::errc() || end != digits.data() + digits.size() || !std::isfinite(scale)) return "1.0";
  if (scale < kMinWorkingScale || scale > kMaxWorkingScale) return "1.0";
  return *text;
}

Result<void> apply_optiscaler_settings(const GameInfo& game, const fs::path& game_folder) {
  const fs::path file = game_folder / kOptiScalerIni;
  // A file over the bound, or one that cannot be read, fails the step rather
  // than being passed over with the engine's settings missing.
  auto read = read_config_file(file, kIniMaxBytes);
  if (!read) return fail(std::move(read.error()));
  if (!*read || !util::is_valid_utf8(**read)) return {};
  // A byte-order mark is no part of the first line: the rules read and edit
  // the text after it, and it is written back in front, as it was.
  const ConfigText parts = split_byte_order_mark(**read);
  const std::string mark(parts.mark);
  std::string text(parts.body);

  auto set = [&text](std::string_view section, std::string_view key, std::string_view value) {
    if (auto changed = set_ini_text_value(text, section, key, value)) text = std::move(*changed);
  };

  const bool amd_nr = use_amdnr_build(game.gpu);
  if (!amd_nr) set("DlssNr", "Enabled", "true");
  if (amd_nr && has_fairlight_layout(game_folder)) {
    set("Spoofing", "Dxgi", "false");
    const auto intensity = get_ini_text_value(text, "DlssNr", "AmdResidualIntensity");
    const std::string_view trimmed = intensity ? util::trim_white_space(*intensity) : std::string_view();
    if (trimmed.empty() || util::equals_ignoring_ascii_case(trimmed, "auto")) {
      set("DlssNr", "AmdResidualIntensity", "1.4");
    }
  }
  if (!amd_nr) {
    set("DlssNr", "WorkingScale", working_scale_setting());
    set("DLSSG", "AdaMfgUnlock", ada_mfg_setting());
    set("DLSSG", "AmpereMfgUnlock", ampere_mfg_enabled() ? "true" : "false");
    const bool frame_gen = platform::get_env(kOptiFgEnv).presence != platform::EnvPresence::Absent &&
                           (game.api == GraphicsApi::Dx12 || game.api == GraphicsApi::Unknown);
    if (frame_gen) {
      set("FrameGen", "Enabled", "true");
      set("FrameGen", "FGInput", "upscaler");
      set("FrameGen", "FGOutput", "fsrfg");
      set("OptiFG", "HUDFix", "true");
    }
  }
  if (const auto target = get_ini_text_value(text, "ProcessFilter", "TargetProcessName")) {
    const std::string named = util::ascii_lowercase(util::trim_white_space(*target));
    if (!named.empty() && named != "auto" && named != exe_file_name_lower(game)) {
      set("ProcessFilter", "TargetProcessName", "auto");
    }
  }
  if (game.re_engine) {
    set("Hotfix", "ManualInputPolling", "true");
    set("Hotfix", "RestoreComputeSignature", "true");
    set("Hotfix", "RestoreGraphicSignature", "false");
    set("Hotfix", "ExtendedStateRestore", "false");
  }
  return platform::replace_file(file, mark + text);
}

}  // namespace corvane
