/*
 * Builds the findings for the Feeder path from up to three Feeder logs, its config and an add-on
 * marker file. read_feeder_files gathers all these inputs once into a FeederFiles.
 * add_feeder_file_findings then walks them in a fixed order, each step appending OK, warning or
 * failure findings to the caller's vector. Helpers in the anonymous namespace parse single log
 * lines, such as the version token, the motion-vector share or the work-resolution share. Each
 * helper returns silently when its line is absent. add_feeder_findings skips all of this for games
 * running native DLSS.
 */
#include "diagnose/feeder_findings.h"

#include <fmt/format.h>

#include "diagnose/log_helpers.h"
#include "diagnose/ngx_failure.h"
#include "game/marker.h"
#include "util/trim.h"

namespace corvane {
namespace {

constexpr std::string_view kNoFeederLog =
    "No ruza5-feed.log: RUZA5-Feeder never started. Its add-on is missing or disabled in ReShade's Add-ons tab.";
constexpr std::string_view kFeatureReady = "RUZA5-Feeder built its DLSS feature (feature ready … DLAA).";
constexpr std::string_view kFramesDelivered = "Frames were delivered to the model.";
constexpr std::string_view kFeedNotCompiling =
    "RUZA5_Feed.fx is not compiling. Its shader files are missing from reshade-shaders\\Shaders — re-run Install.";
constexpr std::string_view kNoMotionVectorProvider =
    "The motion-vector provider is not enabled. In ReShade's Home tab enable \"LUMENITE: Kernel 2.0\" ABOVE "
    "\"RUZA5_Feed\", then reload effects.";
constexpr std::string_view kSecondDlssSession =
    "The game created a DLSS session of its own ({}x{} rendered to {}x{}) while RUZA5-Feeder is feeding frames, "
    "and two DLSS sessions in one game can crash it (Kingdom Come: Deliverance II when a save loaded, #118). A game "
    "that creates its own DLSS belongs on the setup for games with their own DLSS: on the Setup page set the "
    "dropdown next to the game name to \"Force native DLSS\" and press Install.";
constexpr std::string_view kHelperApiUnsupported =
    "The Feeder's 64-bit helper add-on reports this game's API as unsupported.";
constexpr std::string_view kNormalApiUnsupported =
    "The Feeder's normal 64-bit add-on stopped itself: this game does not use Direct3D 11/12, Vulkan or OpenGL. A "
    "DirectX 9 game needs dgVoodoo2 (Install adds it); a DirectX 10 game, Crysis for one, belongs on the Feeder's "
    "helper mode: update the tool, press Install again, and check the Setup line says \"helper mode\" (#114).";
constexpr std::string_view kNoHelperHostLog =
    "No host64\\ruza5-feed-host.log yet: the 64-bit helper has not started. It is spawned by the first fed frame, "
    "so enable Lumenite_Kernel + RUZA5_Feed in ReShade's Home tab and play a moment first.";
constexpr std::string_view kHelperFeatureReady = "The host64 helper built its DLSS feature (feature ready … DLAA).";
constexpr std::string_view kOldFeeder =
    "RUZA5-Feeder {} in the log is older than {}; re-run Install to refresh it (since 0.9.1 an existing Feeder is "
    "updated).";
constexpr std::string_view kMotionVectorsZero =
    "Motion vectors are all zero at the last probe: the provider is enabled but writes nothing. Check that "
    "Lumenite_Kernel sits above RUZA5_Feed in the technique list, and that ReShade's Generic Depth is on the right "
    "buffer.";
constexpr std::string_view kFlatDepth =
    "Depth is flat at the last probe: ReShade's Generic Depth add-on is not on the game's depth buffer, so the "
    "Lumenite motion vectors have nothing to work from. In game: Home → Add-ons → Generic Depth → pick the buffer "
    "at the render resolution with the most draw calls, and tick \"Copy depth buffer before clear operations\" "
    "(Prey, #99).";
constexpr std::string_view kDlssUnavailable =
    "NGX reported DLSS unavailable. nvngx_dlss.dll must sit next to the game exe — re-run Install, and make sure "
    "antivirus did not remove it.";
constexpr std::string_view kMixedReleases =
    "The two halves of the 32-bit install are from different releases: {} Run Install again — since 0.13.4 both "
    "halves are taken from one download and each records the release it came from, so this cannot happen "
    "silently.";
constexpr std::string_view kMeasuredComboClassic =
    "The host warns that this add-on build and your driver are a combination it measured failing. You are already "
    "on the classic build it recommends ({}) — every build of that add-on reports the same FileVersion, so the host "
    "cannot tell them apart and warns either way. Nothing to do here.";
constexpr std::string_view kMeasuredComboPin =
    "The host measured this add-on build failing on your driver. Run Install again: it reads that verdict out of "
    "this log and pins the classic build ({}) by itself.";
constexpr std::string_view kCreateFaulted =
    "The DLSS feature create faulted inside the driver (access violation),                  and the feed stopped: "
    "it cannot safely call back in, because the neural                  consumer's own code was on the faulting "
    "stack and its locks were skipped by the                  unwind.";
constexpr std::string_view kFaultStack = " Fault stack: {}.";
constexpr std::string_view kTwoNgxModulesWine =
    " On Windows the usual next step is moving the game-local nvngx_dlss.dll aside, because two copies of the NGX "
    "module are loaded and the add-on hooks both. Do NOT do that here: this is Wine/Proton, where the driver's own "
    "NGX does not provide DLSS, and removing the game-local copy has been measured to leave DLSS unavailable "
    "entirely.";
constexpr std::string_view kTwoNgxModules =
    " The log names the most likely cause: two copies of the DLSS NGX module are loaded — the game-local "
    "nvngx_dlss.dll and the driver's own _nvngx.dll — and the add-on hooks both. Try moving nvngx_dlss.dll out of "
    "the game folder (to nvngx_dlss.dll.off) and starting the game again WITHOUT re-running Install, which would "
    "put it back.";
constexpr std::string_view kStagingFailed =
    "The feed could not build its textures at {} of the frame: \"work-resolution staging SRV failed\", three "
    "times, and then it stopped. This game does not accept the reduced work-resolution path. Set it back to full "
    "size — Settings ▸ Feeder knobs ▸ work_resolution = 100 and work_upscale = 0, or pick the High quality preset "
    "— and start the game again. Everything downstream of this (no DLSS create, the in-game toggle doing nothing) "
    "follows from it.";
constexpr std::string_view kFeedStopped = "The feed stopped itself: {}";
constexpr std::string_view kCrashRecorded =
    "The feed recorded a crash inside the DLSS 5 add-on (upstream issue #16). Play in borderless/windowed rather "
    "than exclusive fullscreen, and raise create_delay in ruza5-feed.cfg.";

// kClassicAddonBuild is compared against the trimmed marker file and shown in both
// measured-combination messages. kOldestCurrentFeeder is the lowest Feeder version that draws no
// warning.
constexpr std::string_view kClassicAddonBuild = "renodx-ruza5-4.55";
constexpr std::string_view kOldestCurrentFeeder = "0.15.1";
// A work_resolution below full size switches the feed to its own reduced
// path, where a second DLSS session is not the question.
void add_second_dlss_session_finding(const SessionContext& context, const FeederFiles& files,
                                     std::vector<Finding>& out) {
  // The finding also needs a ReShade log, which holds the game's own DLSS session. The message
  // lists render size before output size, e.g. 1280x720 rendered to 2560x1440.
  if (files.reduces_work_resolution || !context.reshade_log) return;
  if (const auto& session = context.reshade_log->own_dlss_session) {
    out.push_back(finding_warn(fmt::format(kSecondDlssSession, session->render_width, session->render_height,
                                           session->out_width, session->out_height)));
  }
}

void add_helper_host_findings(const SessionContext& context, const FeederFiles& files, std::vector<Finding>& out) {
  // A missing helper host log is only warned about when host64 is set; otherwise its absence is
  // silent.
  if (!files.helper_host_log) {
    if (context.host64) out.push_back(finding_warn(std::string(kNoHelperHostLog)));
    return;
  }
  if (files.helper_host_log->feature_ready) out.push_back(finding_ok(std::string(kHelperFeatureReady)));
  // The helper's NGX failures are explained against ruza5-feed-host64.exe in the add-on folder,
  // not the game executable.
  explain_ngx_init_failure(*files.helper_host_log, context.addon_dir / "ruza5-feed-host64.exe", out);
}

// Splits the first log line on white space and takes the token after the first one starting with
// "ruza5-feed" as the version. It then returns after that one token, whatever the result. For
// "ruza5-feed 0.14.2 started", 0.14.2 compares below 0.15.1 and draws a warning. A missing next
// token, or one not starting with a digit, ends the check silently.
void add_feeder_version_finding(const FeederLog& feeder_log, std::vector<Finding>& out) {
  if (!feeder_log.first_line) return;
  const std::vector<std::string_view> tokens = util::split_white_space(*feeder_log.first_line);
  for (size_t i = 0; i < tokens.size(); ++i) {
    if (!tokens[i].starts_with("ruza5-feed")) continue;
    if (i + 1 == tokens.size()) return;
    const std::string_view version = tokens[i + 1];
    if (version.empty() || version.front() < '0' || version.front() > '9') return;
    if (version_numbers_less(split_version_numbers(version), split_version_numbers(kOldestCurrentFeeder))) {
      out.push_back(finding_warn(fmt::format(kOldFeeder, version, kOldestCurrentFeeder)));
    }
    return;
  }
}

// "MV probe ..., 0% non-zero": the share of non-zero motion vectors is the
// last comma-separated figure before "non-zero".
bool motion_vectors_all_zero(const FeederLog& feeder_log) {
  // Take "MV probe 3, 12%, 0% non-zero". The text before "non-zero" is cut after its last comma to
  // " 0% ", then trimmed to "0%" and stripped to "0", which parses to 0 and gives true. Without
  // "non-zero", the whole line is searched. Without a probe line, the result is false.
  const auto& line = feeder_log.last_mv_probe_line;
  if (!line) return false;
  std::string_view before = std::string_view(*line).substr(0, line->find("non-zero"));
  if (const size_t comma = before.rfind(','); comma != std::string_view::npos) before.remove_prefix(comma + 1);
  return parse_u32(strip_trailing(util::trim_white_space(before), '%')) == 0U;
}

void add_measured_combination_finding(const FeederFiles& files, std::vector<Finding>& out) {
  // Either the Feeder log or the add-on host log reporting the failing combination is enough. The
  // classic marker then decides between the OK and the warning that Install will pin the classic
  // build.
  const auto measured = [](const std::optional<FeederLog>& log) { return log && log->measured_to_fail; };
  if (!measured(files.feeder_log) && !measured(files.addon_host_log)) return;
  if (files.classic_addon_marker) {
    out.push_back(finding_ok(fmt::format(kMeasuredComboClassic, kClassicAddonBuild)));
  } else {
    out.push_back(finding_warn(fmt::format(kMeasuredComboPin, kClassicAddonBuild)));
  }
}

// Builds one failure finding from up to three parts: the fault text, the stack, then the two-NGX
// explanation. The stack is the text after "(innermost first):", or the whole line when that is
// absent. It is trimmed and left out if empty.
void add_create_fault_finding(const SessionContext& context, const FeederLog& feeder_log, std::vector<Finding>& out) {
  if (!feeder_log.create_faulted) return;
  std::string text(kCreateFaulted);
  if (const auto& line = feeder_log.fault_stack_line) {
    const std::string_view stack = util::trim_white_space(after_first(*line, "(innermost first):").value_or(*line));
    if (!stack.empty()) text += fmt::format(kFaultStack, stack);
  }
  if (feeder_log.two_ngx_modules) {
    // The Wine/Proton variant is chosen when the Wine compiler was seen or the log reports a test
    // driver. That variant warns against moving nvngx_dlss.dll aside.
    const bool wine = context.wine_compiler || feeder_log.test_driver;
    text += wine ? kTwoNgxModulesWine : kTwoNgxModules;
  }
  out.push_back(finding_bad(std::move(text)));
}

// The share defaults to "below 100%". With a line "... work resolution (75%) ..." it becomes
// "75%". If no ')' follows the opening, it runs to the end of the line.
void add_staging_failure_finding(const FeederLog& feeder_log, std::vector<Finding>& out) {
  if (!feeder_log.staging_failed) return;
  std::string_view share = "below 100%";
  constexpr std::string_view kShareOpening = "work resolution (";
  if (const auto& line = feeder_log.work_resolution_line) {
    const std::string_view after = std::string_view(*line).substr(line->find(kShareOpening) + kShareOpening.size());
    share = after.substr(0, after.find(')'));
  }
  out.push_back(finding_bad(fmt::format(kStagingFailed, share)));
}

}  // namespace

// Reads every input up front. The helper host log is looked for in host64 below the game folder,
// the add-on host log in the add-on folder. The classic marker is true only when the marker file's
// trimmed content equals kClassicAddonBuild.
FeederFiles read_feeder_files(SessionContext& context) {
  FeederFiles files;
  files.feeder_log = feeder_log_at(context, context.game_dir / "ruza5-feed.log");
  files.reduces_work_resolution = reduces_work_resolution(context.game_dir / "ruza5-feed.cfg");
  files.helper_host_log = feeder_log_at(context, context.game_dir / "host64" / "ruza5-feed-host.log");
  files.addon_host_log = feeder_log_at(context, context.addon_dir / "ruza5-feed-host.log");
  files.classic_addon_marker = trimmed_file_equals(context.addon_dir / kRuza5AddonMarker, kClassicAddonBuild);
  return files;
}

void add_feeder_findings(SessionContext& context, std::vector<Finding>& out) {
  // For games with their own DLSS the Feeder is not used, so not even the missing-log failure is
  // reported.
  if (context.game->native_dlss) return;
  add_feeder_file_findings(context, read_feeder_files(context), out);
}

void add_feeder_file_findings(const SessionContext& context, const FeederFiles& files, std::vector<Finding>& out) {
  // Without ruza5-feed.log, the single missing-Feeder failure replaces every other finding. That
  // includes the helper host, version and measured-combination ones that read other files.
  if (!files.feeder_log) {
    out.push_back(finding_bad(std::string(kNoFeederLog)));
    return;
  }
  const FeederLog& log = *files.feeder_log;

  if (log.feature_ready) out.push_back(finding_ok(std::string(kFeatureReady)));
  if (log.mentions_frame && log.mentions_delivered) out.push_back(finding_ok(std::string(kFramesDelivered)));
  // A found technique overrides a missing one, so a log reporting both counts as compiling.
  if (log.technique_missing && !log.technique_found) out.push_back(finding_bad(std::string(kFeedNotCompiling)));
  if (log.last_effects_line && contains(*log.last_effects_line, "-> none (not installed)")) {
    out.push_back(finding_bad(std::string(kNoMotionVectorProvider)));
  }
  // The Feeder's own NGX failures are explained against the game executable.
  explain_ngx_init_failure(log, context.game->exe, out);
  add_second_dlss_session_finding(context, files, out);
  // The message follows the game's helper_mode: the helper add-on's report, or the normal add-on's
  // stop.
  if (log.api_unsupported) {
    out.push_back(finding_bad(std::string(context.game->helper_mode ? kHelperApiUnsupported : kNormalApiUnsupported)));
  }
  add_helper_host_findings(context, files, out);
  add_feeder_version_finding(log, out);
  if (motion_vectors_all_zero(log)) out.push_back(finding_bad(std::string(kMotionVectorsZero)));
  if (log.last_depth_probe_line && contains(*log.last_depth_probe_line, "flat")) {
    out.push_back(finding_bad(std::string(kFlatDepth)));
  }
  if (log.dlss_unavailable) out.push_back(finding_bad(std::string(kDlssUnavailable)));
  // The Feeder log's protocol line is preferred, and the add-on host log is consulted only when it
  // has none. So at most one mixed-release failure appears.
  auto protocol = log.protocol_line;
  if (!protocol && files.addon_host_log) protocol = files.addon_host_log->protocol_line;
  if (protocol) out.push_back(finding_bad(fmt::format(kMixedReleases, util::trim_white_space(*protocol))));
  add_measured_combination_finding(files, out);
  add_create_fault_finding(context, log, out);
  add_staging_failure_finding(log, out);
  // The feed's own stop is reported after the findings that may explain it, followed only by the
  // crash warning.
  if (log.last_stopped_line) {
    out.push_back(finding_bad(fmt::format(kFeedStopped, util::trim_white_space(*log.last_stopped_line))));
  }
  if (log.crash_recorded) out.push_back(finding_warn(std::string(kCrashRecorded)));
}

}  // namespace corvane
