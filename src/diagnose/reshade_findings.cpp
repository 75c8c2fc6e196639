/*
 * Produces the opening findings of a session diagnosis from files in the game and add-on folders.
 * add_session_start_findings runs the steps in a fixed order over one shared SessionContext. First
 * it settles which ReShade log later steps read, then fixes the Wine compiler flag from that log.
 * Then it adds findings on the compatibility layer, a game-local shader compiler, the dgVoodoo
 * memory figure, the DLSS 5 model and ReShade beside the executable. Each step appends to `out`
 * and adds nothing when its precondition is unmet; only a missing ReShade log ends the diagnosis
 * early.
 */
#include "diagnose/reshade_findings.h"

#include <algorithm>
#include <string>

#include <fmt/format.h>

#include "diagnose/log_helpers.h"
#include "diagnose/system_hints.h"
#include "game/reshade_dll.h"
#include "util/ascii_case.h"
#include "util/trim.h"

namespace corvane {
namespace {

// The placeholder takes the executable name the newer log was loaded into, which is the
// launcher's.
constexpr std::string_view kLauncherSession =
    "ReShade.log is {}'s session (a launcher in the game folder loads dxgi.dll too, and it ran last); the game's "
    "own session is ReShade.log1, which is what the findings below read.";

constexpr std::string_view kCompatibilityLayer =
    "Windows runs this exe under a compatibility layer ({}). A shimmed process              reports an older "
    "Windows to NGX, and NGX then refuses before it touches a device              (SuperSampling -> 0xBAD00002 / "
    "Init -> 0xBAD00001; Watch Dogs 1 in #62).              Right-click the exe \u25B8 Properties \u25B8 "
    "Compatibility \u25B8 untick everything (and the              same for the launcher if it set it), then try "
    "again.";

constexpr std::string_view kGameLocalCompiler =
    "The game ships its own d3dcompiler_47.dll ({}), which Windows loads instead of System32's. If it predates "
    "shader model 5.1 the DLSS 5 pass cannot compile (error X3506). Rename it to d3dcompiler_47.dll.bak and start "
    "the game again; almost every game runs fine on the system copy. On Wine/Proton, leave it: a copy of "
    "Microsoft's compiler beside the game, loaded through a WINEDLLOVERRIDES entry, is what got DLSS 5 compiling "
    "there at all (#76).";

// The first placeholder takes the configured VRAM figure, the second the value from
// suggested_available_vidmem.
constexpr std::string_view kDgVoodooMemory =
    "dgVoodoo reports {} MB of video memory and this game reads that number to size its own memory pools, but "
    "commandline.txt does not set -availablevidmem. Add \"-availablevidmem {}\" to commandline.txt \u2014 slightly "
    "below the dgVoodoo figure on purpose, which is what the dgVoodoo guides for this engine call for. Without it "
    "the game sizes for one number and allocates against another, which shows up as a black screen after loading "
    "or as TEXP60 / TEXP70 at startup.";

constexpr std::string_view kModel = "DLSS 5 model {}: {} \u2014 {}";

constexpr std::string_view kNoReshadeBesideExe =
    "No ReShade beside the game exe: {} is missing or is not ReShade, so the Home key opens nothing and the feeder "
    "never loads. That is upstream of anything in host64\\. Run Remove and then Install again, and if it comes back "
    "missing, check antivirus history for {}.";

constexpr std::string_view kNoHost64ReshadeLog =
    "No host64\\ReShade.log: the 64-bit helper's ReShade never loaded, which is what \"host lost: pipe never "
    "appeared\" in ruza5-feed.log means. Look in host64\\ruza5-feed-host.log for the reason, and check antivirus "
    "did not remove anything from host64\\.";

constexpr std::string_view kNoReshadeLog =
    "No ReShade.log next to the game exe: ReShade never loaded. Either the game was not started since the install, "
    "or it does not load dxgi.dll (wrong exe picked, or a launcher starts a different one). Check the exe with "
    "--check.";

constexpr std::string_view kReshadeLoaded = "ReShade loaded into the game.";

// Step 1: a launcher that loads dxgi.dll too leaves its own session in
// ReShade.log when it runs last; the game's session is then ReShade.log1.
void swap_launcher_reshade_log(SessionContext& context, std::vector<Finding>& out) {
  // Skipped in the host64 layout, without a log or without a known executable name; target_name is
  // already lower-cased, so only the logged name is lower-cased here. Example: ReShade.log loaded
  // into Launcher.exe, target game.exe, ReShade.log1 loaded into Game.exe: the older log replaces
  // the current one and an ok finding names Launcher.exe.
  if (!context.reshade_log || !context.target_name || context.host64) return;
  const auto& logged_name = context.reshade_log->loaded_into_exe;
  if (!logged_name || util::ascii_lowercase(*logged_name) == *context.target_name) return;
  auto older_log = ReshadeLog::read(context.addon_dir / "ReShade.log1");
  // An absent or unreadable ReShade.log1, or one loaded into yet another exe, leaves the current
  // log in place.
  if (!older_log) return;
  const auto& older_name = older_log->loaded_into_exe;
  if (!older_name || util::ascii_lowercase(*older_name) != *context.target_name) return;
  out.push_back(finding_ok(fmt::format(kLauncherSession, *logged_name)));
  context.reshade_log = std::move(older_log);
}

bool refused_ngx(const std::optional<FeederLog>& log) { return log && log->ngx_failure_code; }

void add_compatibility_layer_finding(SessionContext& context, std::vector<Finding>& out) {
  const auto layer = compatibility_layer_value(context.game->exe);
  // A layer value holding only white space counts as no layer.
  if (!layer || util::trim_white_space(*layer).empty()) return;
  // Bad when an NGX failure code shows in the ReShade log or either Feeder log, otherwise a
  // warning; the Feeder logs go through feeder_log_at, so later steps reuse these reads.
  const bool ngx_refused = (context.reshade_log && context.reshade_log->ngx_failure_code) ||
                           refused_ngx(feeder_log_at(context, context.addon_dir / "ruza5-feed.log")) ||
                           refused_ngx(feeder_log_at(context, context.addon_dir / "ruza5-feed-host.log"));
  out.push_back({fmt::format(kCompatibilityLayer, *layer), ngx_refused ? FindingLevel::Bad : FindingLevel::Warn});
}

void add_game_local_compiler_finding(const SessionContext& context, std::vector<Finding>& out) {
  const auto compiler = context.game_dir / "d3dcompiler_47.dll";
  // Suppressed when the ReShade log held the Wine compiler line, which is why
  // settle_wine_compiler_flag must run before this step.
  if (!is_file_at(compiler) || context.wine_compiler) return;
  out.push_back(finding_warn(fmt::format(kGameLocalCompiler, read_file_version(compiler).value_or("unknown"))));
}

void add_dgvoodoo_memory_finding(const SessionContext& context, std::vector<Finding>& out) {
  if (!is_file_at(context.game_dir / "dgVoodoo.conf")) return;
  const auto vram = read_dgvoodoo_vram_mb(context.game_dir / "dgVoodoo.conf");
  // Needs the conf, a readable VRAM figure and commandline.txt; any of them missing, or a command
  // line that already sets the switch, adds nothing.
  if (!vram || !is_file_at(context.game_dir / "commandline.txt")) return;
  if (command_line_sets_vidmem(context.game_dir / "commandline.txt")) return;
  out.push_back(finding_warn(fmt::format(kDgVoodooMemory, *vram, suggested_available_vidmem(*vram))));
}

// The first model file found decides, even when it carries no version.
void add_model_finding(const SessionContext& context, std::vector<Finding>& out) {
  // The game folder is tried before the add-on folder, so a model beside the exe wins over one in
  // host64.
  for (const auto& folder : {context.game_dir, context.addon_dir}) {
    const auto model = folder / "nvngx_dlssnr.dll";
    if (!is_file_at(model)) continue;
    const auto version = read_file_version(model);
    if (!version) return;
    const std::string_view place = folder == context.game_dir ? "beside the exe" : "in host64";
    // The build is told apart only by ".RQ" in the upper-cased version text.
    const std::string_view build =
        contains(ascii_upper(*version), ".RQ") ? "Ferrow .RQ build (adds Ada/Turing paths)" : "NVIDIA original build";
    out.push_back(finding_ok(fmt::format(kModel, place, *version, build)));
    return;
  }
}

void add_reshade_beside_exe_finding(const SessionContext& context, std::vector<Finding>& out) {
  // Checked only in the host64 layout; otherwise nothing is added.
  if (!context.host64 || is_reshade_dll(context.game_dir / "dxgi.dll")) return;
  out.push_back(finding_bad(fmt::format(kNoReshadeBesideExe, "dxgi.dll", "dxgi.dll")));
}

}  // namespace

// Takes 64 MB off the figure but never suggests less than 256 MB. Example: 4096 gives 4032; 300
// gives 236, raised to 256; for 50 the subtraction would underflow, so 0 is used and the result is
// 256.
uint32_t suggested_available_vidmem(uint32_t vram_mb) {
  constexpr uint32_t kHeadroomMb = 64;
  constexpr uint32_t kFloorMb = 256;
  return std::max(kFloorMb, vram_mb > kHeadroomMb ? vram_mb - kHeadroomMb : 0);
}

bool add_session_start_findings(SessionContext& context, std::vector<Finding>& out) {
  // The swap must come first and the Wine flag right after it, because the flag and every later
  // finding read the final ReShade log.
  swap_launcher_reshade_log(context, out);
  settle_wine_compiler_flag(context);
  add_compatibility_layer_finding(context, out);
  add_game_local_compiler_finding(context, out);
  add_dgvoodoo_memory_finding(context, out);
  add_model_finding(context, out);
  add_reshade_beside_exe_finding(context, out);
  // Findings added above stay in `out` even when this returns false.
  if (!context.reshade_log) {
    out.push_back(finding_bad(std::string(context.host64 ? kNoHost64ReshadeLog : kNoReshadeLog)));
    return false;
  }
  // A log without ReShade's banner adds no loaded finding but still lets the diagnosis go on.
  if (context.reshade_log->banner) out.push_back(finding_ok(std::string(kReshadeLoaded)));
  return true;
}

}  // namespace corvane
