/*
 * Turns the parsed ReShade and DX11 bridge logs into findings, each a fixed message template
 * filled by fmt::format with the trimmed log line that triggered it. add_compiler_findings reads
 * the session context's ReShade log for shader compiler failures. When host64 is false, it also
 * compares the executable ReShade loaded into with the one the install was set up for.
 * add_bridge_findings reads the optional bridge log, and its invalid-redist failure ends with
 * advice drawn from the game folder. Both only append to the caller's vector, so the findings
 * appear in call order.
 */
#include "diagnose/bridge_findings.h"

#include <fmt/format.h>

#include "diagnose/log_helpers.h"
#include "diagnose/system_hints.h"
#include "game/pe_imports.h"
#include "platform/files.h"
#include "util/ascii_case.h"
#include "util/path_text.h"
#include "util/trim.h"

namespace corvane {
namespace {

constexpr std::string_view kWineCompiler =
    "The effects failed to compile in Wine/Proton's own HLSL compiler: {} That message comes from vkd3d-shader, "
    "which Wine's d3dcompiler_47.dll uses; ReShade emits attributes it has not implemented. What a reporter "
    "measured working (#76, Proton 10.0-4, Elden Ring, no launch options at all): put a copy of Microsoft's real "
    "d3dcompiler_47.dll in the game folder, beside the executable. The feed then reports it as \"not System32, but "
    "it accepts cs_5_1 -- fine\" and the effects compile. If the prefix still loads Wine's copy instead, add "
    "WINEDLLOVERRIDES=\"d3dcompiler_47=n\" %command% to the launch options; protontricks <appid> d3dcompiler_47 "
    "(or winetricks d3dcompiler_47) puts the real one in the prefix if you do not have a copy to hand.";

constexpr std::string_view kOldCompiler =
    "{} — the HLSL compiler in this process is too old for the DLSS 5 pass. That is a d3dcompiler_47.dll shipped "
    "with the game, loaded in preference to System32's. Rename it (d3dcompiler_47.dll.bak) and start the game "
    "again.";

constexpr std::string_view kOtherExecutable =
    "ReShade loaded into {}, but this install was set up for {}. Those are different executables, and the install "
    "is tuned to the one you picked (the DX11 bridge in particular). Point the tool at {} and run Install again.";

constexpr std::string_view kBridgeStopped = "The DX11 bridge stopped: {}";

constexpr std::string_view kInvalidRedist =
    "{} — 0x887E0003 is D3D12_ERROR_INVALID_REDIST: the executable declares its own DirectX 12 Agility SDK "
    "(D3D12SDKVersion/D3D12SDKPath exports), and until that declaration is satisfied no D3D12 device can be "
    "created in this process at all -- not the bridge's, not the game's. Not something this tool sets. {}";

constexpr std::string_view kAgilityCopyInForce =
    "The copy in force here is {} ({}). Rename it and start the game again: it falls back to the Windows runtime, "
    "which every device in the process can match. If the game will not start without it, verify the game files "
    "instead -- a D3D12Core.dll replaced or truncated by another tool gives exactly this error.";

constexpr std::string_view kNoAgilityCopy =
    "No D3D12Core.dll is next to the exe or in a D3D12 folder here, so the declaration points somewhere else or "
    "the file is missing outright. Verify the game files.";

constexpr std::string_view kBridgeDelivering = "The DX11 bridge opened its D3D12 session and is delivering frames.";

// Picks the closing sentence of the invalid-redist message. If find_d3d12_core locates no
// D3D12Core.dll, it returns the no-copy text. Otherwise it gives the path and file version of the
// copy found, with "unknown" when no version can be read.
std::string agility_sdk_advice(const std::filesystem::path& game_dir) {
  const auto core = find_d3d12_core(game_dir);
  if (!core) return std::string(kNoAgilityCopy);
  return fmt::format(kAgilityCopyInForce, util::path_text_lossy(*core), read_file_version(*core).value_or("unknown"));
}

}  // namespace

// Appends up to three findings in fixed order: Wine's compiler failure, an old game-local
// compiler, then a different executable.
void add_compiler_findings(const SessionContext& context, std::vector<Finding>& out) {
  if (context.wine_compiler) {
    const std::string_view line = *context.reshade_log->wine_compiler_line;
    out.push_back(finding_bad(fmt::format(kWineCompiler, util::trim_white_space(line))));
  }
  // This check tests reshade_log itself before reading the line, apart from the Wine flag, so it
  // can report alongside or without the Wine finding.
  if (context.reshade_log && context.reshade_log->old_compiler_line) {
    const std::string_view line = *context.reshade_log->old_compiler_line;
    out.push_back(finding_bad(fmt::format(kOldCompiler, util::trim_white_space(line))));
  }
  // The executable comparison runs only when host64 is false, the game's exe path ends in a file
  // name, and a ReShade log exists.
  if (context.host64 || !context.game->exe.has_filename() || !context.reshade_log) return;
  const auto& logged_name = context.reshade_log->loaded_into_exe;
  const std::string exe_name = util::path_text_lossy(context.game->exe.filename());
  // Names compare ignoring ASCII case, so "Game.exe" and "GAME.EXE" match. No finding comes when
  // the log recorded no executable. The logged name fills both the first and third placeholders.
  if (logged_name && !util::equals_ignoring_ascii_case(*logged_name, exe_name)) {
    out.push_back(finding_warn(fmt::format(kOtherExecutable, *logged_name, exe_name, *logged_name)));
  }
}

// Does nothing without a bridge log. A stopped line and an invalid-redist line are reported
// independently. The delivering-frames OK is the alternative to the invalid-redist failure, and it
// also needs frames with no failed session. So a log with frames but a failed session yields
// neither.
void add_bridge_findings(const SessionContext& context, const std::optional<BridgeLog>& bridge_log,
                         std::vector<Finding>& out) {
  if (!bridge_log) return;
  if (bridge_log->last_stopped_line) {
    out.push_back(finding_bad(fmt::format(kBridgeStopped, util::trim_white_space(*bridge_log->last_stopped_line))));
  }
  if (bridge_log->invalid_redist_line) {
    out.push_back(finding_bad(fmt::format(kInvalidRedist, util::trim_white_space(*bridge_log->invalid_redist_line),
                                          agility_sdk_advice(context.game_dir))));
  } else if (bridge_log->frames && !bridge_log->session_failed) {
    out.push_back(finding_ok(std::string(kBridgeDelivering)));
  }
}

}  // namespace corvane
