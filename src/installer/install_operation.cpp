#include "installer/install_operation.h"

#include <exception>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "core/events.h"
#include "game/dx11_bridge.h"
#include "game/probe.h"
#include "game/probe_flags.h"
#include "installer/pcgw_refresh.h"
#include "installer/plan.h"
#include "net/http_client.h"
#include "net/sources.h"
#include "platform/files.h"
#include "platform/os_error.h"
#include "platform/throw_point.h"
#include "settings/knob_preset.h"
#include "util/caught_exception.h"
#include "util/path_text.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;

constexpr size_t kWorkFolderNameLength = 6;
constexpr std::string_view kReshadeLabel = "dxgi.dll (ReShade)";
constexpr std::string_view kDlssnrModel = "nvngx_dlssnr.dll";
constexpr std::string_view kDlssRuntime = "nvngx_dlss.dll";
constexpr std::string_view kNeuralConsumer = "DLSS 5 neural consumer add-on";
// A file another program holds (Windows errors 32, 33 and 1224) has the same
// way out as a refused write: close the game.
constexpr std::string_view kPermissionSigns[] = {"os error 5)", "Access is denied", "PermissionDenied",
                                                 platform::kFileInUseText};

std::string joined(const std::vector<std::string>& texts, std::string_view separator) {
  std::string text;
  for (size_t i = 0; i < texts.size(); ++i) {
    if (i > 0) text += separator;
    text += texts[i];
  }
  return text;
}

void clear_chosen_preset() { lock_chosen_preset()->reset(); }

// Removes the work folder and empties the chosen-preset slot on every way out
// of the install, so neither outlives it.
class InstallCleanup {
 public:
  InstallCleanup() = default;
  ~InstallCleanup() {
    clear_chosen_preset();
    if (work_dir_) (void)platform::remove_tree(*work_dir_);
  }
  InstallCleanup(const InstallCleanup&) = delete;
  InstallCleanup& operator=(const InstallCleanup&) = delete;

  void own_work_folder(fs::path folder) { work_dir_ = std::move(folder); }

 private:
  std::optional<fs::path> work_dir_;
};

// Runs one step. Whatever it throws (a library's exception, a name that does
// not convert, memory running out) is its failure like a returned error, so
// the install ends with that step's Error event and the folder is restored.
Result<StepFiles> run_step(const StepFn& step, const StepContext& context, uint64_t index) {
  try {
    platform::throw_if_asked_at_step(index);
    return step(context);
  } catch (...) {
    return fail(caught_exception_text(std::current_exception()));
  }
}

void add_feeder_path_files(const GameInfo& game, std::vector<std::string>& missing) {
  if (!game.has_reshade) missing.emplace_back(kReshadeLabel);
  if (!game.has_shader_headers) missing.emplace_back("reshade-shaders/Shaders headers (ReShade.fxh…)");
  if (!game.has_feeder) missing.push_back(fmt::format("{} / {}", feeder_addon_name(game), "RUZA5_Feed.fx"));
  if (!game.has_lumenite) missing.emplace_back("LumeniteFX shaders");
  if (!game.has_ruza5_addon && !game.has_neural_upstream) missing.emplace_back(kNeuralConsumer);
  if (!game.has_dlssnr_model) missing.emplace_back(kDlssnrModel);
  if (!game.has_dlss_runtime) missing.emplace_back(kDlssRuntime);
  if (game.bitness == 32 || game.helper_mode) {
    if (!game.has_host64_exe) missing.push_back(fmt::format("{}/{}", "host64", "ruza5-feed-host64.exe"));
    if (!game.has_host64_reshade) missing.push_back(fmt::format("{}/{}", "host64", "dxgi.dll"));
  }
}

}  // namespace

Result<void> check_install_refusals(const GameInfo& game, RouteKind route) {
  if (!game.blockers.empty()) return fail(joined(game.blockers, "\n"));
  if (rtxmfg_requested() && (ada_mfg_setting() == "true" || ampere_mfg_enabled())) {
    return fail(std::string(kRtxmfgWithMfgUnlockRefusal));
  }
  if (route == RouteKind::OptiScaler) {
    if (game.bitness == 32) return fail(std::string(kOptiScaler32BitRefusal));
    if (!game.native_dlss) return fail(std::string(kOptiScalerNoDlssRefusal));
  } else if (game.api == GraphicsApi::Vulkan) {
    return fail(std::string(kReshadeVulkanRefusal));
  }
  return {};
}

std::string step_error_detail(std::string_view message, const fs::path& game_folder) {
  for (std::string_view sign : kPermissionSigns) {
    if (message.find(sign) != std::string_view::npos) {
      return fmt::format(fmt::runtime(kPermissionMessage), message, util::path_text_lossy(game_folder));
    }
  }
  return std::string(message);
}

std::vector<std::string> missing_setup_files(const GameInfo& game) {
  std::vector<std::string> missing;
  if (game.has_rtxmfg_only) return missing;
  if (game.has_encore) {
    if (!game.has_dlssnr_model) missing.emplace_back(kDlssnrModel);
  } else if (game.has_mfg_unlock_only) {
    if (!game.has_reshade) missing.emplace_back(kReshadeLabel);
  } else if (game.has_aio && !game.has_optiscaler) {
    if (!game.has_reshade) missing.emplace_back(kReshadeLabel);
    if (!game.has_dlssnr_model) missing.emplace_back(kDlssnrModel);
    if (!game.has_dlss_runtime) missing.emplace_back(kDlssRuntime);
  } else if (!game.native_dlss) {
    add_feeder_path_files(game, missing);
  } else if (game.has_optiscaler) {
    // The AMD NR build brings no DLSS model: on an AMD RX 7000/9000, and
    // wherever VELMORA_OPTI_SOURCE asked for that build (its plan has no model step).
    const bool amd_nr = (game.gpu && game.gpu->series == GpuSeries::AmdRx7000_9000) || use_amdnr_build(game.gpu);
    if (!game.has_dlssnr_model && !amd_nr) missing.emplace_back(kDlssnrModel);
  } else {
    if (!game.has_reshade) missing.emplace_back(kReshadeLabel);
    if (!game.has_neural_upstream && !game.has_ruza5_addon && !game.has_ferrow_addon) {
      missing.emplace_back(kNeuralConsumer);
    }
    if (!game.has_dlssnr_model) missing.emplace_back(kDlssnrModel);
    if (needs_separate_dx11_bridge(game) && !game.has_dx11_bridge && !game.has_ferrow_addon) {
      missing.emplace_back("dx11 bridge add-on");
    }
  }
  return missing;
}

Result<fs::path> create_work_folder() {
  const fs::path temp = platform::temp_directory();
  for (;;) {
    fs::path folder = temp / (std::string(kWorkFolderPrefix) + platform::random_name(kWorkFolderNameLength));
    auto created = platform::create_new_directory(folder);
    if (!created) return fail(std::move(created.error()));
    if (*created) return folder;
  }
}

namespace {

// The install itself. What a step throws is already that step's failure;
// anything else thrown here reaches run_install.
Result<std::vector<StepResult>> install_steps(const fs::path& exe, RouteKind route, QualityPreset quality,
                                              const StepLookup& steps) {
  refresh_pcgw_answer(exe);
  auto probed = probe_game_for_write(exe);
  if (!probed) return fail(std::move(probed.error()));
  GameInfo game = std::move(*probed);
  if (auto refused = check_install_refusals(game, route); !refused) return fail(std::move(refused.error()));

  InstallCleanup cleanup;
  *lock_chosen_preset() = choose_knob_preset(quality, game);
  auto client = download_client();
  if (!client) return fail(std::move(client.error()));
  auto work_dir = create_work_folder();
  if (!work_dir) return fail(std::move(work_dir.error()));
  cleanup.own_work_folder(*work_dir);

  const InstallPlan plan = plan_install(route, game);
  const uint64_t total = plan.size();
  const fs::path folder = game_folder(game);
  std::vector<StepResult> results;
  for (uint64_t index = 0; index < total; ++index) {
    const InstallStep& step = plan[index];
    emit_step_event(index, total, step.label, StepState::Start, "");
    auto files = run_step(steps(step.id), StepContext{*client, game, *work_dir, emit_progress_event}, index);
    if (!files) {
      const std::string detail = step_error_detail(files.error().chain_text(), folder);
      emit_step_event(index, total, step.label, StepState::Error, detail);
      clear_chosen_preset();
      return fail(fmt::format("{}: {}", step.label, detail));
    }
    emit_step_event(index, total, step.label, StepState::Done, step_done_detail(*files));
    results.push_back(StepResult{std::string(step.label), std::move(*files)});
    platform::throw_if_asked_after_step(index);
    auto reprobed = probe_game_for_write(exe);
    if (!reprobed) return fail(std::move(reprobed.error()));
    game = std::move(*reprobed);
  }
  clear_chosen_preset();

  auto final_probe = probe_game_for_write(exe);
  if (!final_probe) return fail(std::move(final_probe.error()));
  if (const auto missing = missing_setup_files(*final_probe); !missing.empty()) {
    return fail(fmt::format(fmt::runtime(kMissingFilesMessage), joined(missing, ", ")));
  }
  return results;
}

}  // namespace

Result<std::vector<StepResult>> run_install(const fs::path& exe, RouteKind route, QualityPreset quality,
                                            const StepLookup& steps) {
  // The backup is made by now, so whatever is thrown between steps (a probe,
  // the refresh, the final check) must end the install like a failed step,
  // for the flow to record the outcome and restore. There is no step to
  // blame then: the install's error is the exception's words alone, and no
  // step event is written for it. The guard in install_steps has removed
  // the work folder and cleared the chosen preset on the way out.
  try {
    return install_steps(exe, route, quality, steps);
  } catch (...) {
    return fail(caught_exception_text(std::current_exception()));
  }
}

}  // namespace corvane
