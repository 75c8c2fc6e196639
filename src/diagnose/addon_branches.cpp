/*
 * Turns facts read from a ReShade log, and facts about the game, into an ordered list of ok,
 * warning and bad findings for whichever add-on the game uses. choose_addon_branch picks one of
 * three branches, and each branch walks its checks from load refusal through registration to
 * whether the model was evaluated. The Neural Upstream and Ferrow branches stop at the first load
 * or registration problem. The DLSS 5 branch reports its load, toggle and evaluation states as
 * separate groups. Message texts are the constants below, whose {} places fmt::format fills in
 * order from log values.
 */
#include "diagnose/addon_branches.h"

#include <optional>
#include <string>

#include <fmt/format.h>

#include "diagnose/log_helpers.h"
#include "game/dx11_bridge.h"
#include "util/trim.h"

namespace corvane {
namespace {

// ---- Neural Upstream ----

constexpr std::string_view kNuRefused = "ReShade refused to load nvngx.dll.addon64 (Neural Upstream), error code {}.";
constexpr std::string_view kNuRegistered = "The Neural Upstream add-on (RUZA5 NR Pre-Upscale) registered.";
constexpr std::string_view kNuNeverRegistered =
    "The Neural Upstream add-on never registered. nvngx.dll.addon64 is missing from              the game folder, "
    "disabled in ReShade's Add-ons tab, or quarantined by antivirus.";
constexpr std::string_view kNuNotHooked =
    "Neural Upstream could not hook the game's NGX evaluate: the game's DLSS runtime              was not loaded when "
    "the add-on looked for it. Turn DLSS on in the game's graphics              settings and restart the game.";
constexpr std::string_view kNuRan =
    "Neural rendering ran: Neural Upstream evaluated the DLSS 5 model at render              resolution on real "
    "frames. If the picture looks unchanged, raise EffectStrength              (F6) in the add-on's ReShade panel.";
constexpr std::string_view kNuEvaluateFails = "Neural Upstream created its network but evaluating it fails: {}";
constexpr std::string_view kNuCreateFails = "Neural Upstream could not create the DLSS 5 network: {}";
constexpr std::string_view kNuWrongModel =
    "nvngx_dlssnr.dll beside the game is not the build Neural Upstream expects              (its NGX exports are "
    "missing). Run Install again to refresh the model.";
constexpr std::string_view kNuNeverCreated =
    "The game's DLSS is running frames through the add-on, but the DLSS 5 network was              never created. "
    "Press F7 in game (DLSS-NR on/off) and check the add-on's panel;              if it stays off, attach this log.";
constexpr std::string_view kNuNoFrame =
    "The game created its DLSS feature but never rendered a frame through it: the              session ended at a "
    "menu or loading screen. Load into gameplay, play for a minute,              then run this again.";
constexpr std::string_view kNuNoNgxCall =
    "No NGX call was intercepted: this game's own DLSS never ran. Turn DLSS on in the              game's graphics "
    "settings (the add-on hooks the game's DLSS calls; without them it              has nothing to work with).";

// ---- Ferrow's add-on ----

constexpr std::string_view kFerrowRefused =
    "ReShade refused to load renodx-dlss.addon64 (Ferrow's add-on), error code {}.";
constexpr std::string_view kFerrowNotRegistered = "Ferrow's add-on loaded but could not register with ReShade.";
constexpr std::string_view kFerrowAttached = "Ferrow's DLSS add-on attached.";
constexpr std::string_view kFerrowNeverAttached =
    "Ferrow's add-on never attached. renodx-dlss.addon64 is missing from the game              folder, disabled in "
    "ReShade's Add-ons tab, or quarantined by antivirus.";
constexpr std::string_view kFerrowNoModel =
    "Ferrow's add-on could not load the DLSS 5 model (nvngx_dlssnr.dll). Install              again to put it back "
    "beside the game.";
constexpr std::string_view kFerrowFeatureFailed =
    "The neural rendering feature failed to start in Ferrow's add-on. The driver              must be recent (616 "
    "or later) and the card an RTX one.";
constexpr std::string_view kFerrowRan = "Neural rendering ran: {} successful evaluations in the last session.";
constexpr std::string_view kFerrowEvaluationFailed = "Neural rendering evaluation failed {} times in Ferrow's add-on.";
constexpr std::string_view kFerrowNoEvaluation =
    "No finished evaluation in the log yet. Turn the pass on in Ferrow's panel              (Home, Add-ons tab), "
    "play a minute, close the game, and run Diagnose again.";

// ---- DLSS 5 add-on ----

constexpr std::string_view kRuza5Refused = "ReShade refused to load renodx-ruza5.addon64, error code {}{}.";
// Passed as the second argument of kRuza5Refused; the leading space makes the message read "error
// code N (...)." after the code.
constexpr std::string_view kUnsignedSuffix = " (0x80090006 = the process refuses unsigned DLLs; nothing can be done)";
constexpr std::string_view kEntryPointSuffix =
    " (the add-on's DLL entry point failed; usually a CPU without AVX2 or a mismatched ReShade version)";
constexpr std::string_view kRuza5Registered = "The DLSS 5 Neural Rendering add-on registered.";
constexpr std::string_view kRuza5NeverRegistered =
    "The DLSS 5 add-on never registered. renodx-ruza5.addon64 is missing from {}, disabled in ReShade's Add-ons "
    "tab, or quarantined by antivirus.";
// Fills the {} of kRuza5NeverRegistered when host64 is set; otherwise "the game folder" is used.
constexpr std::string_view kHost64AddonPlace =
    "host64\\ (where the add-on lives when the game is 32-bit or on the Feeder's helper mode)";
constexpr std::string_view kToggledOff =
    "The log's last F6 state may be OFF — press F6 in game and watch the add-on's panel.";
constexpr std::string_view kToggledOn = "Neural rendering was toggled ON (F6).";
constexpr std::string_view kRuza5Ran =
    "Neural rendering ran: the add-on evaluated the DLSS 5 model on real frames. If the picture still looks "
    "unchanged, raise NR Intensity / Local Structure in its panel — the default is subtle.";
// The first {} takes the features_created count, the second takes second_worksets + 1.
constexpr std::string_view kRuza5Recreated =
    "The neural pass is being torn down and re-created instead of running: the feature was created {} times and "
    "the add-on opened {} worksets in this session. Each re-creation resets the model and costs GPU time, and "
    "almost no frame is evaluated — FPS drops, picture unchanged. This happens in games that drive DLSS from "
    "several threads or several NGX features (Cyberpunk 2077 with Ray Reconstruction, #95). Try Model Resolution "
    "100% first; if it persists, the OptiScaler engine runs the pass inside the upscaler and is not affected.";
constexpr std::string_view kRuza5NotEvaluated =
    "The add-on saw the game's DLSS but has not evaluated the model yet (feature 18 never created). Enable DLSS "
    "in the game's own graphics settings and enable neural rendering in the add-on panel.";
constexpr std::string_view kNativeWithFeeder =
    "Mode is Native DLSS (game ships its own DLSS), but ruza5-feed.addon64 is still present. Feeder Optimize does "
    "not apply here — NR is game/renodx. Run Remove (incl. Feeder leftovers) or Install again so Native cleanup "
    "drops the Feeder.";
constexpr std::string_view kNativeDx11NoBridge =
    "No NGX call was intercepted, and this is a Direct3D 11 game with its own DLSS: the add-on hooks the D3D12 NGX "
    "entry points, but the game calls the D3D11 ones, so it can never see them. The DX11 bridge covers exactly "
    "this and is not installed here — run Install on this exe.";
constexpr std::string_view kNativeNoNgxCall =
    "No NGX call was intercepted: this game's own DLSS never ran. Turn DLSS on in the game's graphics settings "
    "(the add-on hooks the game's DLSS calls; without them it has nothing to work with).";

// last_error_code searches for its last occurrence, ferrow_findings for its first.
constexpr std::string_view kErrorCode = "error code ";

// The code after the last "error code " of a load failure (the whole line
// when it names none), without trailing "!".
std::string_view last_error_code(std::string_view line) {
  // No trimming happens here: for "failed, error code 126!" the result is "126", and this
  // untrimmed text is what the refusal messages show.
  return strip_trailing(after_last(line, kErrorCode).value_or(line), '!');
}

std::string_view ruza5_refusal_suffix(std::string_view code) {
  // Trimmed only for the comparison, so white space around the code still matches while the
  // message keeps the code as it was cut.
  const std::string_view trimmed = util::trim_white_space(code);
  if (trimmed == "2148073478") return kUnsignedSuffix;
  if (trimmed == "1114") return kEntryPointSuffix;
  // Any other code gets an empty suffix, so the message ends right after the code with the closing
  // ".".
  return {};
}

// D3: the feature created over and over, or a second workset opened, means
// the pass is being torn down instead of running.
Finding evaluated_model_finding(const ReshadeLog& log) {
  const size_t created = log.features_created;
  const size_t worksets = log.second_worksets;
  // With worksets 1 and created 5 the pass counts as running. Created 6 without 600 evaluations
  // gives the bad finding, and so does worksets 2 with any creation count. Reaching 600
  // evaluations excuses many creations but never a second workset.
  if (worksets <= 1 && (created < 6 || log.reached_600_evaluations)) return finding_ok(std::string(kRuza5Ran));
  return finding_bad(fmt::format(kRuza5Recreated, created, worksets + 1));
}

void add_native_dlss_findings(const GameInfo& game, std::vector<Finding>& out) {
  // The Feeder warning is independent of the rest and comes first; exactly one bad finding always
  // follows it.
  if (game.has_feeder) out.push_back(finding_warn(std::string(kNativeWithFeeder)));
  // The DX11 message replaces the general no-NGX-call one only when a separate bridge is needed
  // and is not installed.
  if (needs_separate_dx11_bridge(game) && !game.has_dx11_bridge) {
    out.push_back(finding_bad(std::string(kNativeDx11NoBridge)));
  } else {
    out.push_back(finding_bad(std::string(kNativeNoNgxCall)));
  }
}

// The first step that applies ends the branch, except the registration ok.
void add_neural_upstream_steps(const ReshadeLog& log, std::vector<Finding>& out) {
  // A refused load means nothing else in the log applies, so the refusal is the only finding.
  if (log.nu_refused_line) {
    out.push_back(finding_bad(fmt::format(kNuRefused, last_error_code(*log.nu_refused_line))));
    return;
  }
  if (!log.nu_registered) {
    out.push_back(finding_bad(std::string(kNuNeverRegistered)));
    return;
  }
  // This is the one ok finding that does not end the branch; exactly one finding from the chain
  // below follows it.
  out.push_back(finding_ok(std::string(kNuRegistered)));
  // The else-if order is the priority. When the log holds several of these facts, only the first
  // in this order is reported, so a successful evaluation hides any logged evaluate or create
  // failure.
  if (log.nu_not_hooked) {
    out.push_back(finding_bad(std::string(kNuNotHooked)));
  } else if (log.nu_evaluated) {
    out.push_back(finding_ok(std::string(kNuRan)));
  } else if (log.nu_evaluate_failed_line) {
    // The quoted log line is trimmed of white space at both ends before it goes into the message.
    out.push_back(finding_bad(fmt::format(kNuEvaluateFails, util::trim_white_space(*log.nu_evaluate_failed_line))));
  } else if (log.nu_create_failed_line) {
    out.push_back(finding_bad(fmt::format(kNuCreateFails, util::trim_white_space(*log.nu_create_failed_line))));
  } else if (log.nu_core_exports_missing) {
    out.push_back(finding_bad(std::string(kNuWrongModel)));
  } else if (log.nu_eval_feature) {
    // These last two outcomes are warnings rather than bad findings: the game's DLSS did reach the
    // add-on, at least as far as creating its feature.
    out.push_back(finding_warn(std::string(kNuNeverCreated)));
  } else if (log.nu_create_feature) {
    out.push_back(finding_warn(std::string(kNuNoFrame)));
  } else {
    out.push_back(finding_bad(std::string(kNuNoNgxCall)));
  }
}

}  // namespace

AddonBranch choose_addon_branch(const GameInfo& game) {
  // Neural Upstream wins whenever it is present. Ferrow is chosen only when the DLSS 5 add-on is
  // absent. Every other case, including a game with none of these add-ons, falls to the DLSS 5
  // branch.
  if (game.has_neural_upstream) return AddonBranch::NeuralUpstream;
  if (game.has_ferrow_addon && !game.has_ruza5_addon) return AddonBranch::Ferrow;
  return AddonBranch::Dlss5Addon;
}

std::vector<Finding> neural_upstream_findings(const ReshadeLog& log) {
  std::vector<Finding> out;
  add_neural_upstream_steps(log, out);
  return out;
}

std::vector<Finding> ferrow_findings(const ReshadeLog& log) {
  std::vector<Finding> out;
  // Unlike last_error_code, this uses the first "error code ", trims the code, and shows "unknown"
  // when the line names no code instead of the whole line.
  if (log.ferrow_refused_line) {
    const auto code = after_first(*log.ferrow_refused_line, kErrorCode);
    const std::string_view shown =
        code ? strip_trailing(util::trim_white_space(*code), '!') : std::string_view("unknown");
    out.push_back(finding_bad(fmt::format(kFerrowRefused, shown)));
    return out;
  }
  // An add-on that loaded but did not register ends the branch here, before the attachment check
  // can report it as never attached.
  if (log.ferrow_not_registered) {
    out.push_back(finding_bad(std::string(kFerrowNotRegistered)));
    return out;
  }
  if (!log.ferrow_attached) {
    out.push_back(finding_bad(std::string(kFerrowNeverAttached)));
    return out;
  }
  out.push_back(finding_ok(std::string(kFerrowAttached)));
  // Model and feature failures do not end the branch: both can be reported, and they come before
  // the evaluation outcome.
  if (log.ferrow_no_model) out.push_back(finding_bad(std::string(kFerrowNoModel)));
  if (log.ferrow_feature_failed) out.push_back(finding_bad(std::string(kFerrowFeatureFailed)));
  const auto& most_evaluations = log.ferrow_most_evaluations;
  const size_t failures = log.ferrow_evaluation_failures;
  // An absent or zero count falls through to the failure count. For example, a count of 0 with 3
  // failures gives "failed 3 times", and 0 with 0 gives the warning.
  if (most_evaluations && *most_evaluations > 0) {
    out.push_back(finding_ok(fmt::format(kFerrowRan, *most_evaluations)));
  } else if (failures > 0) {
    out.push_back(finding_bad(fmt::format(kFerrowEvaluationFailed, failures)));
  } else {
    out.push_back(finding_warn(std::string(kFerrowNoEvaluation)));
  }
  return out;
}

// Three groups are checked independently, so one finding from one group never hides another: load
// state (always one finding), F6 state (at most one) and evaluation state (none, one, or two from
// the native case). host64 only decides which place the missing-add-on message names.
void add_dlss5_addon_findings(const ReshadeLog& log, const GameInfo& game, bool host64, std::vector<Finding>& out) {
  if (log.ruza5_refused_line) {
    const std::string_view code = last_error_code(*log.ruza5_refused_line);
    out.push_back(finding_bad(fmt::format(kRuza5Refused, code, ruza5_refusal_suffix(code))));
  } else if (log.ruza5_registered) {
    out.push_back(finding_ok(std::string(kRuza5Registered)));
  } else {
    const std::string_view place = host64 ? kHost64AddonPlace : std::string_view("the game folder");
    out.push_back(finding_bad(fmt::format(kRuza5NeverRegistered, place)));
  }

  // OFF is tested first, so it wins when the log sets both flags.
  if (log.toggled_off) {
    out.push_back(finding_warn(std::string(kToggledOff)));
  } else if (log.toggled_on) {
    out.push_back(finding_ok(std::string(kToggledOn)));
  }

  // When the model was not evaluated, the game's DLSS was not seen and the game has no native
  // DLSS, this group adds nothing.
  if (log.inline_evaluated) {
    out.push_back(evaluated_model_finding(log));
  } else if (log.saw_game_dlss) {
    out.push_back(finding_warn(std::string(kRuza5NotEvaluated)));
  } else if (game.native_dlss) {
    add_native_dlss_findings(game, out);
  }
}

}  // namespace corvane
