// The install operation with steps of the test's own: the "step" events, the
// GameInfo each step receives, failures and their messages, the refusals, the
// work folder and the knob-preset slot, and the expected-files check.
#include "installer/install_operation.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <sstream>

#include <nlohmann/json.hpp>

#include "core/events.h"
#include "game/probe_blockers.h"
#include "installer/plan.h"
#include "settings/knob_preset.h"
#include "support/game_world.h"
#include "support/pe_writer.h"
#include "support/temp_dir.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::ScopedEnv;
using test::TempDir;

// lock_chosen_preset gives locked access to the optional knob preset that a running install
// stores. Every test below expects it emptied once run_install returns, whether the install
// succeeded or not.
bool slot_holds_preset() { return lock_chosen_preset()->has_value(); }

// These are the step names run_install reports on the ReShade add-on route. They appear in each
// step event and prefix a failing step's error chain.
constexpr std::string_view kReshade = "ReShade (add-on build)";
constexpr std::string_view kAddon = "DLSS 5 add-on + models";
constexpr std::string_view kConfig = "ReShade config";
constexpr std::string_view kGpuPreference = "GPU preference";

// A 64-bit Direct3D 12 game that ships DLSS, probed on a machine whose GPU
// check is skipped, with every install switch unset and PCGamingWiki off.
class InstallOperationTest : public ::testing::Test {
 public:
  // The imports make API detection see Direct3D 12, and nvngx_dlss.dll makes the game count as
  // shipping DLSS. This is the starting point every refusal case restores.
  InstallOperationTest() {
    test::PeWriter::pe32_plus().import("d3d12.dll", {"D3D12CreateDevice"}).write(exe());
    write("nvngx_dlss.dll", "the game's DLSS");
  }

  fs::path game() const { return root_ / "Game"; }
  fs::path exe() const { return game() / "Game.exe"; }
  // Paths are relative to the game folder, and the default content is a single x.
  void write(const fs::path& relative, std::string_view bytes = "x") const {
    test::write_file(game() / relative, bytes);
  }

  // The files a native-DLSS ReShade setup needs, as the steps would place them.
  void write_complete_setup() const {
    write("dxgi.dll", test::reshade_dll_bytes());
    write("renodx-ruza5.addon64");
    write("nvngx_dlssnr.dll");
  }

  // Runs the install with `steps` standing in for the step table, collecting
  // every event line.
  Result<std::vector<StepResult>> install(const std::map<StepId, StepFn>& steps,
                                          RouteKind route = RouteKind::ReshadeAddon) {
    ScopedEventCapture capture(events_);
    // Steps absent from the map succeed with an empty file list, which the Done event reports as
    // already present. Events are captured only while this call runs.
    return run_install(exe(), route, QualityPreset::Auto, [&steps](StepId id) -> StepFn {
      const auto found = steps.find(id);
      return found != steps.end() ? found->second : succeeds_with({});
    });
  }

  std::vector<json> events() const {
    std::vector<json> lines;
    std::istringstream in(events_.str());
    // Each captured line must be one JSON object; json::parse throws on anything else and so fails
    // the test.
    for (std::string line; std::getline(in, line);) lines.push_back(json::parse(line));
    return lines;
  }

  static StepFn succeeds_with(StepFiles files) {
    return [files](const StepContext&) -> Result<StepFiles> { return files; };
  }

  // total defaults to 4, the step count of the ReShade add-on plan for this game. JSON objects
  // compare by key, so the order written here does not matter.
  static json step_event(uint64_t index, std::string_view name, std::string_view state, std::string_view detail,
                         uint64_t total = 4) {
    return {{"detail", detail}, {"event", "step"}, {"index", index},
            {"name", name},     {"state", state},  {"total", total}};
  }

  // root_ must be declared before wine_, whose initializer builds a path from it, since members
  // are initialised in declaration order.
  TempDir root_;
  ScopedEnv no_pcgw_{"VELMORA_NO_PCGW", "1"};
  ScopedEnv skip_gpu_{"VELMORA_SKIP_GPU_CHECK", "1"};
  // WINEPREFIX points at a folder inside the temporary root that the fixture never creates, so
  // registry reads never reach the host's prefix.
  ScopedEnv wine_{"WINEPREFIX", (root_ / "wine").c_str()};
  // A nullptr value unsets the variable, so the host environment cannot change the route or the
  // expected files.
  ScopedEnv endpoints_{"VELMORA_ENDPOINTS", nullptr};
  ScopedEnv api_{"VELMORA_API", nullptr};
  ScopedEnv mode_{"VELMORA_MODE", nullptr};
  ScopedEnv consumer_{"VELMORA_CONSUMER", nullptr};
  ScopedEnv rtxmfg_{"VELMORA_RTXMFG", nullptr};
  ScopedEnv ada_{"VELMORA_ADA_MFG", nullptr};
  ScopedEnv ampere_{"VELMORA_AMPERE_MFG", nullptr};
  std::ostringstream events_;
};

TEST_F(InstallOperationTest, RunsThePlanWithStepEventsAndHandsEachStepTheFreshGame) {
  std::vector<bool> saw_reshade;
  std::vector<fs::path> work_dirs;
  // files and place are copied into the returned step because observe's own parameters end when it
  // returns. The two vectors are shared by reference across all four steps.
  auto observe = [&](StepFiles files, std::function<void()> place = {}) -> StepFn {
    return [&, files, place](const StepContext& context) -> Result<StepFiles> {
      saw_reshade.push_back(context.game.has_reshade);
      work_dirs.push_back(context.work_dir);
      EXPECT_TRUE(fs::is_directory(context.work_dir));
      if (place) place();
      return files;
    };
  };
  // The first step writes the complete setup. So each later step's GameInfo, probed afresh, shows
  // ReShade, and the final files check passes.
  auto results = install({
      {StepId::InstallReshade, observe({"dxgi.dll (v6.3.0)", "ReShade.ini"}, [&] { write_complete_setup(); })},
      {StepId::InstallRuza5Addon, observe({})},
      {StepId::WriteReshadeConfig, observe({"ReShade.ini"})},
      {StepId::LeaveGpuPreference, observe({})},
  });
  ASSERT_TRUE(results) << results.error().chain_text();
  EXPECT_EQ(*results, (std::vector<StepResult>{{std::string(kReshade), {"dxgi.dll (v6.3.0)", "ReShade.ini"}},
                                               {std::string(kAddon), {}},
                                               {std::string(kConfig), {"ReShade.ini"}},
                                               {std::string(kGpuPreference), {}}}));
  // Done joins the step's files with a comma and a space, and an empty list reads already present.
  EXPECT_EQ(events(), (std::vector<json>{
                          step_event(0, kReshade, "Start", ""),
                          step_event(0, kReshade, "Done", "dxgi.dll (v6.3.0), ReShade.ini"),
                          step_event(1, kAddon, "Start", ""),
                          step_event(1, kAddon, "Done", "already present"),
                          step_event(2, kConfig, "Start", ""),
                          step_event(2, kConfig, "Done", "ReShade.ini"),
                          step_event(3, kGpuPreference, "Start", ""),
                          step_event(3, kGpuPreference, "Done", "already present"),
                      }));
  // The first step saw the game before ReShade; every later one after it.
  EXPECT_EQ(saw_reshade, (std::vector<bool>{false, true, true, true}));
  ASSERT_EQ(work_dirs.size(), 4u);
  // velmora- plus six characters makes the 14. All steps share the one folder, and it is gone once
  // the install returns.
  EXPECT_TRUE(work_dirs[0].filename().string().starts_with("velmora-"));
  EXPECT_EQ(work_dirs[0].filename().string().size(), 14u);
  EXPECT_EQ(work_dirs[3], work_dirs[0]);
  EXPECT_FALSE(fs::exists(work_dirs[0]));
  EXPECT_FALSE(slot_holds_preset());
}

TEST_F(InstallOperationTest, AFailingStepEndsTheInstallEmptiesTheSlotAndRemovesTheWorkFolder) {
  fs::path work_dir;
  bool slot_held_while_running = false;
  bool later_step_ran = false;
  auto results = install({
      {StepId::InstallRuza5Addon,
       [&](const StepContext& context) -> Result<StepFiles> {
         work_dir = context.work_dir;
         // The slot holds the preset choose_knob_preset gives for Auto and for the game this step
         // sees, and it stays filled while steps run.
         const std::optional<KnobPreset> stored = *lock_chosen_preset();
         slot_held_while_running = stored == choose_knob_preset(QualityPreset::Auto, context.game);
         test::write_file(work_dir / "addon.zip", "partial download");
         return fail(Error::wrap("Could not download the add-on", Error("connection reset")));
       }},
      {StepId::WriteReshadeConfig,
       [&](const StepContext&) -> Result<StepFiles> {
         later_step_ran = true;
         return StepFiles{};
       }},
  });
  ASSERT_FALSE(results);
  // The returned chain begins with the step name, while the Error event's detail leaves it out.
  EXPECT_EQ(results.error().chain_text(), "DLSS 5 add-on + models: Could not download the add-on: connection reset");
  EXPECT_EQ(events(), (std::vector<json>{
                          step_event(0, kReshade, "Start", ""),
                          step_event(0, kReshade, "Done", "already present"),
                          step_event(1, kAddon, "Start", ""),
                          step_event(1, kAddon, "Error", "Could not download the add-on: connection reset"),
                      }));
  EXPECT_TRUE(slot_held_while_running);
  EXPECT_FALSE(slot_holds_preset());
  EXPECT_FALSE(later_step_ran);
  ASSERT_FALSE(work_dir.empty());
  // The half-written download inside the work folder does not keep the folder from being removed.
  EXPECT_FALSE(fs::exists(work_dir));
}

TEST_F(InstallOperationTest, AStepThatThrowsFailsLikeOneThatReturnsItsError) {
  struct Case {
    const char* name;
    std::function<void()> thrower;
    std::string detail;
  };
  const Case cases[] = {
      {"memory running out", [] { throw std::bad_alloc(); },
       "The engine ran out of memory. Close other programs and try again."},
      {"a name that does not convert",
       [] {
         throw fs::filesystem_error("cannot convert character sequence",
                                    std::make_error_code(std::errc::illegal_byte_sequence));
       },
       "The engine stopped on an unexpected failure: filesystem error: cannot convert character sequence: " +
           std::make_error_code(std::errc::illegal_byte_sequence).message()},
      {"a thrown value that is no exception", [] { throw 7; },
       "The engine stopped on an unexpected failure: unknown exception"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clearing the capture stream makes each case's events start from empty.
    events_.str("");
    fs::path work_dir;
    auto results = install({{StepId::InstallRuza5Addon, [&](const StepContext& context) -> Result<StepFiles> {
                               work_dir = context.work_dir;
                               // Each thrown value becomes an ordinary step failure. bad_alloc
                               // gets a fixed advice message, a std::exception gets its own text
                               // after a fixed lead-in, and anything else reads unknown exception.
                               c.thrower();
                               return StepFiles{};
                             }}});
    ASSERT_FALSE(results);
    EXPECT_EQ(results.error().chain_text(), std::string(kAddon) + ": " + c.detail);
    EXPECT_EQ(events(), (std::vector<json>{
                            step_event(0, kReshade, "Start", ""),
                            step_event(0, kReshade, "Done", "already present"),
                            step_event(1, kAddon, "Start", ""),
                            step_event(1, kAddon, "Error", c.detail),
                        }));
    EXPECT_FALSE(slot_holds_preset());
    ASSERT_FALSE(work_dir.empty());
    EXPECT_FALSE(fs::exists(work_dir));
  }
}

TEST_F(InstallOperationTest, APermissionFailureIsExplainedWithTheGameFolder) {
  const std::string refused = "Could not write dxgi.dll: Access is denied. (os error 13)";
  auto results =
      install({{StepId::InstallReshade, [&](const StepContext&) -> Result<StepFiles> {
                  return fail(Error::wrap("Could not write dxgi.dll", Error("Access is denied. (os error 13)")));
                }}});
  // The explanation is appended after a blank line and names the game folder. The Error event
  // carries the same text, because the failure comes at step 0 right after its Start event.
  const std::string explained = refused + "\n\nWindows refused to write in " + game().string() +
                                ". Close the game, then right-click          velmora.exe and Run as administrator — "
                                "or take ownership of the game folder          (Properties → Security), or move the "
                                "game out of Program Files.";
  ASSERT_FALSE(results);
  EXPECT_EQ(results.error().chain_text(), std::string(kReshade) + ": " + explained);
  // Only the Start and Error events of the first step are written.
  ASSERT_EQ(events().size(), 2u);
  EXPECT_EQ(events()[1], step_event(0, kReshade, "Error", explained));
}

TEST(StepErrorDetail, ReplacesOnlyMessagesThatReportAPermissionFailure) {
  const fs::path folder = "/games/Foo";
  struct Case {
    const char* message;
    bool replaced;
  };
  // Worked example: "rename failed (os error 50)" contains "(os error 5" but not "(os error 5)",
  // so it stays as it is.
  constexpr Case kCases[] = {
      {"Access is denied. (os error 5)", true},
      {"rename failed (os error 5)", true},
      {"PermissionDenied: dxgi.dll", true},
      {"access is denied", false},             // the signs are case-sensitive
      {"rename failed (os error 50)", false},  // "os error 5)" with its parenthesis
      {"connection reset", false},
      // A file held by the game or an antivirus, as Windows errors 32, 33
      // and 1224 read: closing the game is the way out there too.
      {"copying dxgi.dll: The file is in use by another program (the game, or an antivirus scanning it): close the "
       "game and try again. (os error 32)",
       true},
      {"The file is in use by another program (the game, or an antivirus scanning it): close the game and try "
       "again. (os error 1224)",
       true},
      {"Device or resource busy (os error 16)", false},
  };
  for (const auto& c : kCases) {
    const std::string detail = step_error_detail(c.message, folder);
    EXPECT_EQ(detail.starts_with(std::string(c.message) + "\n\nWindows refused to write in /games/Foo. "), c.replaced)
        << c.message;
    if (!c.replaced) {
      // A message that is not replaced comes back unchanged, with nothing appended.
      EXPECT_EQ(detail, c.message);
    }
  }
}

TEST_F(InstallOperationTest, AnInstallWhoseStepsLeaveTheModelOutFailsTheFilesCheck) {
  auto results = install({{StepId::InstallReshade, [&](const StepContext&) -> Result<StepFiles> {
                             write("dxgi.dll", test::reshade_dll_bytes());
                             write("renodx-ruza5.addon64");
                             return StepFiles{"dxgi.dll"};
                           }}});
  ASSERT_FALSE(results);
  // This failure comes after every step has run, so the message carries no step name.
  // nvngx_dlssnr.dll is the one expected file the step left out.
  EXPECT_EQ(results.error().chain_text(),
            "Install finished but files are missing: nvngx_dlssnr.dll. Not reporting success.");
  EXPECT_FALSE(slot_holds_preset());
}

TEST_F(InstallOperationTest, RefusalsComeBeforeAnyStepInTheirOrder) {
  struct Case {
    const char* name;
    RouteKind route;
    std::vector<std::pair<std::string, const char*>> env;
    std::function<void(InstallOperationTest&)> game;
    std::string_view message;
  };
  // The second case lacks native DLSS and runs on the OptiScaler route, yet it gets the RTXMFG
  // refusal, so that check comes first. An empty VELMORA_RTXMFG and an Ada switch of 0 both count
  // as set.
  const std::vector<Case> cases = {
      {"MFG unlock beside RTXMFG on the ReShade route",
       RouteKind::ReshadeAddon,
       {{"VELMORA_RTXMFG", ""}, {"VELMORA_AMPERE_MFG", "1"}},
       {},
       kRtxmfgWithMfgUnlockRefusal},
      {"Ada MFG beside RTXMFG, before the OptiScaler rules",
       RouteKind::OptiScaler,
       {{"VELMORA_RTXMFG", "1"}, {"VELMORA_ADA_MFG", "0"}},
       [](auto& t) { fs::remove(t.game() / "nvngx_dlss.dll"); },
       kRtxmfgWithMfgUnlockRefusal},
      {"OptiScaler on a 32-bit game",
       RouteKind::OptiScaler,
       {},
       [](auto& t) { test::PeWriter::pe32().import("d3d11.dll", {"D3D11CreateDevice"}).write(t.exe()); },
       kOptiScaler32BitRefusal},
      {"OptiScaler without native DLSS",
       RouteKind::OptiScaler,
       {},
       [](auto& t) { fs::remove(t.game() / "nvngx_dlss.dll"); },
       kOptiScalerNoDlssRefusal},
      {"ReShade on Vulkan",
       RouteKind::ReshadeAddon,
       {},
       [](auto& t) { test::PeWriter::pe32_plus().import("vulkan-1.dll", {"vkCreateInstance"}).write(t.exe()); },
       kReshadeVulkanRefusal},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::unique_ptr<ScopedEnv>> env;
    // unique_ptr keeps each ScopedEnv in place as the vector grows. All of them end with the
    // iteration, before the next case sets its own.
    for (const auto& [name, value] : c.env) env.push_back(std::make_unique<ScopedEnv>(name, value));
    // These are restored each iteration because an earlier case's game function may have rewritten
    // the executable or removed the DLSS file.
    test::PeWriter::pe32_plus().import("d3d12.dll", {"D3D12CreateDevice"}).write(exe());
    write("nvngx_dlss.dll", "the game's DLSS");
    if (c.game) c.game(*this);
    bool step_ran = false;
    StepFn any = [&](const StepContext&) -> Result<StepFiles> {
      step_ran = true;
      return StepFiles{};
    };
    events_.str("");
    auto results = install({{StepId::InstallReshade, any}, {StepId::InstallOptiscaler, any}}, c.route);
    ASSERT_FALSE(results);
    EXPECT_EQ(results.error().chain_text(), c.message);
    EXPECT_FALSE(step_ran);
    // A refusal comes before the first step starts, so not even a Start event is written.
    EXPECT_TRUE(events().empty());
    EXPECT_FALSE(slot_holds_preset());
  }
}

TEST_F(InstallOperationTest, AVulkanGameIsNotRefusedForItsApiOnTheOptiScalerRoute) {
  test::PeWriter::pe32_plus().import("vulkan-1.dll", {"vkCreateInstance"}).write(exe());
  auto results = install({{StepId::InstallOptiscaler,
                           [&](const StepContext&) -> Result<StepFiles> {
                             // The manifest and the model are what the files check wants for this
                             // game on the OptiScaler route, so the run succeeds.
                             write(".velmora-optiscaler-manifest", "");
                             write("nvngx_dlssnr.dll");
                             return StepFiles{"OptiScaler v0.2.0-dlssnr"};
                           }}},
                         RouteKind::OptiScaler);
  ASSERT_TRUE(results) << results.error().chain_text();
  // The OptiScaler route gives its first step a name of its own, different from the ReShade
  // route's.
  EXPECT_EQ(results->front().name, "OptiScaler + DLSS Neural Rendering");
}

TEST_F(InstallOperationTest, BlockersRefuseJoinedByLineFeeds) {
  write("d3d9.dll", "another wrapper");
  // The stray d3d9.dll raises the first blocker and the 32-bit executable importing d3d12 the
  // second. install({}) supplies no steps, and the two messages are joined by a line feed in this
  // order.
  test::PeWriter::pe32().import("d3d12.dll", {"D3D12CreateDevice"}).write(exe());
  auto results = install({});
  ASSERT_FALSE(results);
  EXPECT_EQ(results.error().chain_text(),
            std::string(kDirect3d9ProxyBlocker) + "\n" + std::string(kDirect3d12On32BitBlocker));
}

using Flags = std::vector<bool GameInfo::*>;

// flags lists GameInfo members to set to true before the call, and gpu leaves GameInfo's gpu unset
// when empty.
struct MissingFilesCase {
  const char* name;
  Flags flags;
  uint8_t bitness;
  std::optional<GpuSeries> gpu;
  std::vector<std::string> missing;
};

TEST(MissingSetupFiles, TheFirstMatchingCaseDecidesWhatIsExpected) {
  using G = GameInfo;
  // feed64 names the 64-bit feeder add-on and its shader. A 32-bit game expects the addon32 form
  // and the two host64 files instead.
  const std::string feed64 = "ruza5-feed.addon64 / RUZA5_Feed.fx";
  // Cases are matched top to bottom. RTXMFG alone wins over RTX Encore, and AIO beside OptiScaler
  // with native DLSS falls to the OptiScaler case, which expects only the model.
  const std::vector<MissingFilesCase> cases = {
      {"RTXMFG alone expects nothing", {&G::has_rtxmfg_only, &G::has_encore}, 64, {}, {}},
      {"RTX Encore expects the model", {&G::has_encore, &G::has_aio}, 64, {}, {"nvngx_dlssnr.dll"}},
      {"RTX Encore with its model", {&G::has_encore, &G::has_dlssnr_model}, 64, {}, {}},
      {"MFG unlock alone expects ReShade", {&G::has_mfg_unlock_only, &G::native_dlss}, 64, {}, {"dxgi.dll (ReShade)"}},
      {"AIO add-on", {&G::has_aio, &G::has_dlss_runtime}, 64, {}, {"dxgi.dll (ReShade)", "nvngx_dlssnr.dll"}},
      {"AIO beside OptiScaler takes the native OptiScaler case",
       {&G::has_aio, &G::has_optiscaler, &G::native_dlss},
       64,
       {},
       {"nvngx_dlssnr.dll"}},
      {"Feeder path, nothing placed",
       {},
       64,
       {},
       {"dxgi.dll (ReShade)", "reshade-shaders/Shaders headers (ReShade.fxh…)", feed64, "LumeniteFX shaders",
        "DLSS 5 neural consumer add-on", "nvngx_dlssnr.dll", "nvngx_dlss.dll"}},
      {"Feeder path, 32-bit",
       {&G::has_reshade, &G::has_shader_headers, &G::has_lumenite, &G::has_neural_upstream, &G::has_dlssnr_model,
        &G::has_dlss_runtime},
       32,
       {},
       {"ruza5-feed.addon32 / RUZA5_Feed.fx", "host64/ruza5-feed-host64.exe", "host64/dxgi.dll"}},
      {"Feeder path, helper mode with its helper",
       {&G::helper_mode, &G::has_reshade, &G::has_shader_headers, &G::has_lumenite, &G::has_ruza5_addon,
        &G::has_dlssnr_model, &G::has_dlss_runtime, &G::has_host64_exe},
       64,
       {},
       {"ruza5-feed-helper.addon64 / RUZA5_Feed.fx", "host64/dxgi.dll"}},
      {"OptiScaler on an AMD RX 7000/9000 expects no model",
       {&G::native_dlss, &G::has_optiscaler},
       64,
       GpuSeries::AmdRx7000_9000,
       {}},
      {"OptiScaler on an RTX 40", {&G::native_dlss, &G::has_optiscaler}, 64, GpuSeries::Rtx40, {"nvngx_dlssnr.dll"}},
      {"native ReShade route, nothing placed",
       {&G::native_dlss},
       64,
       {},
       {"dxgi.dll (ReShade)", "DLSS 5 neural consumer add-on", "nvngx_dlssnr.dll"}},
      {"native ReShade route, Ferrow's add-on is a consumer",
       {&G::native_dlss, &G::has_reshade, &G::has_ferrow_addon, &G::has_dlssnr_model},
       64,
       {},
       {}},
  };
  for (const auto& c : cases) {
    GameInfo game;
    // A path that does not exist keeps files beside the executable, such as the marker the Dx11
    // test writes, out of the result.
    game.exe = "/nonexistent/Game.exe";
    game.api = GraphicsApi::Dx12;
    game.bitness = c.bitness;
    if (c.gpu) game.gpu = GpuInfo{"GPU", *c.gpu};
    // Pointer-to-member syntax sets each listed flag on this GameInfo.
    for (bool GameInfo::*flag : c.flags) game.*flag = true;
    EXPECT_EQ(missing_setup_files(game), c.missing) << c.name;
  }
}

// The AMD NR build brings no DLSS model wherever it is chosen: on an AMD RX
// 7000/9000 whatever VELMORA_OPTI_SOURCE says, and on any GPU it asks for it.
TEST(MissingSetupFiles, TheAmdNrBuildChosenOnAnyGpuExpectsNoModel) {
  const struct {
    const char* source;
    GpuSeries gpu;
    bool model_expected;
  } cases[] = {
      {"amdnr", GpuSeries::Rtx40, false},          {"AMDNR", GpuSeries::Rtx50, false},
      {"presr", GpuSeries::Rtx40, true},           {nullptr, GpuSeries::Rtx40, true},
      {"presr", GpuSeries::AmdRx7000_9000, false},
  };
  for (const auto& c : cases) {
    // A nullptr source leaves the variable unset. The value is matched without case, since amdnr
    // and AMDNR both drop the model.
    ScopedEnv source{"VELMORA_OPTI_SOURCE", c.source};
    GameInfo game;
    game.exe = "/nonexistent/Game.exe";
    game.native_dlss = game.has_optiscaler = true;
    game.gpu = GpuInfo{"GPU", c.gpu};
    EXPECT_EQ(missing_setup_files(game).empty(), !c.model_expected) << (c.source ? c.source : "(unset)");
  }
}

TEST(MissingSetupFiles, ADx11GameExpectsTheBridgeUnlessItsAddonBridgesItself) {
  TempDir folder;
  GameInfo game;
  game.exe = folder / "Game.exe";
  game.api = GraphicsApi::Dx11;
  game.native_dlss = game.has_reshade = game.has_ruza5_addon = game.has_dlssnr_model = true;
  EXPECT_EQ(missing_setup_files(game), std::vector<std::string>{"dx11 bridge add-on"});
  // A marker beside the executable reading renodx-ruza5-8.0, trailing newline and all, clears the
  // bridge requirement.
  folder.write("renodx-ruza5.addon64.velmora", "renodx-ruza5-8.0\n");
  EXPECT_TRUE(missing_setup_files(game).empty());
  folder.write("renodx-ruza5.addon64.velmora", "renodx-ruza5-4.70");
  // Once the marker is rewritten to 4.70, the test relies on has_dx11_bridge to clear the
  // requirement instead.
  game.has_dx11_bridge = true;
  EXPECT_TRUE(missing_setup_files(game).empty());
}

TEST(WorkFolder, IsANewVelmoraFolderInTheTemporaryFolder) {
  auto first = create_work_folder();
  auto second = create_work_folder();
  ASSERT_TRUE(first && second);
  for (const fs::path& folder : {*first, *second}) {
    const std::string name = folder.filename().string();
    // Each name is velmora- plus six alphanumerics, 14 characters in all, directly inside the
    // system temporary folder.
    EXPECT_EQ(folder.parent_path(), fs::temp_directory_path());
    ASSERT_EQ(name.size(), 14u);
    EXPECT_TRUE(name.starts_with("velmora-"));
    for (char c : name.substr(8)) EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c))) << name;
    EXPECT_TRUE(fs::is_directory(folder));
  }
  EXPECT_NE(*first, *second);
  // create_work_folder leaves its folders in place, so the test removes them itself.
  fs::remove_all(*first);
  fs::remove_all(*second);
}

}  // namespace
}  // namespace corvane
