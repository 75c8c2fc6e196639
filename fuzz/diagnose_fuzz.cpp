// The session diagnosis reads logs that games, ReShade and add-ons wrote:
// any bytes at all. Its text rules must take them without crashing and must
// always produce findings with a sentence and a valid level.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "diagnose/addon_branches.h"
#include "diagnose/bridge_findings.h"
#include "diagnose/feeder_findings.h"
#include "diagnose/log_helpers.h"
#include "diagnose/reshade_findings.h"
#include "diagnose/session_context.h"
#include "diagnose/session_logs.h"
#include "util/trim.h"

namespace {

using namespace corvane;

// Up to seven texts separated by the record separator byte; an empty piece
// stands for an absent file.
std::vector<std::optional<std::string>> split_texts(std::string_view input) {
  std::vector<std::optional<std::string>> texts;
  while (texts.size() < 7) {
    const size_t end = input.find('\x1e');
    const std::string_view piece = input.substr(0, end);
    texts.push_back(piece.empty() ? std::nullopt : std::optional<std::string>(piece));
    if (end == std::string_view::npos) break;
    input.remove_prefix(end + 1);
  }
  texts.resize(7);
  return texts;
}

void check(const std::vector<Finding>& findings) {
  for (const Finding& finding : findings) {
    if (finding.text.empty() || static_cast<uint8_t>(finding.level) > 2) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // An empty registry: the NGX explanation must not read the machine's.
  ::setenv("WINEPREFIX", "/nonexistent-corvane-fuzz-prefix", 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t flags = data[0];
  const auto texts = split_texts(std::string_view(reinterpret_cast<const char*>(data + 1), size - 1));

  GameInfo game;
  game.exe = "/nonexistent-corvane-fuzz-game/Game.exe";
  game.bitness = (flags & 1) != 0 ? 32 : 64;
  game.helper_mode = (flags & 2) != 0;
  game.native_dlss = (flags & 4) != 0;
  game.has_feeder = (flags & 8) != 0;
  game.api = (flags & 16) != 0 ? GraphicsApi::Dx11 : GraphicsApi::Dx12;

  SessionContext context;
  context.game = &game;
  context.game_dir = game_folder(game);
  context.addon_dir = addon_folder(game);
  context.host64 = is_host64_layout(game);
  context.target_name = "game.exe";
  const std::string_view log = texts[0] ? std::string_view(*texts[0]) : std::string_view();
  context.reshade_log = ReshadeLog::of_text(log);
  settle_wine_compiler_flag(context);
  const ReshadeLog& reshade_log = *context.reshade_log;

  check(neural_upstream_findings(reshade_log));
  check(ferrow_findings(reshade_log));
  std::vector<Finding> out;
  add_dlss5_addon_findings(reshade_log, game, context.host64, out);
  add_compiler_findings(context, out);
  add_bridge_findings(context, texts[1] ? std::optional<BridgeLog>(BridgeLog::of_text(*texts[1])) : std::nullopt, out);
  auto feeder_log = [&](size_t i) {
    return texts[i] ? std::optional<FeederLog>(FeederLog::of_text(*texts[i])) : std::nullopt;
  };
  FeederFiles feeder;
  feeder.feeder_log = feeder_log(2);
  feeder.reduces_work_resolution = texts[3] && text_reduces_work_resolution(*texts[3]);
  feeder.helper_host_log = feeder_log(4);
  feeder.addon_host_log = feeder_log(5);
  feeder.classic_addon_marker = texts[6].has_value() && (flags & 32) != 0;
  add_feeder_file_findings(context, feeder, out);
  check(out);

  // The line searches walk the text in place; they must agree with the lines
  // as split.
  const std::vector<std::string_view> lines = split_log_lines(log);
  for (const std::string_view phrase : {"e", "\r", " "}) {
    std::optional<std::string_view> first;
    std::optional<std::string_view> last;
    for (const std::string_view line : lines) {
      if (!contains(line, phrase)) continue;
      if (!first) first = line;
      last = line;
    }
    if (first_line_with(log, phrase) != first || last_line_with(log, phrase) != last) std::abort();
  }

  (void)loaded_into_exe_name(log);
  (void)dgvoodoo_vram_mb(log);
  for (const std::string_view line : lines) {
    (void)successful_evaluations(line);
    const std::vector<uint64_t> numbers = split_version_numbers(line);
    if (version_numbers_less(numbers, numbers)) std::abort();
    const std::string_view trimmed = util::trim_white_space(line);
    if (trimmed.size() > line.size()) std::abort();
    for (const std::string_view piece : util::split_white_space(line)) {
      if (piece.empty()) std::abort();
    }
  }
  return 0;
}
