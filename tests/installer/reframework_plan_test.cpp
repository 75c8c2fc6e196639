// REFramework leading the OptiScaler route's plan: the install operation runs
// the real REFramework step first, against the fake services, and the route's
// own steps (stand-ins here) see it in place.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/events.h"
#include "game/marker.h"
#include "installer/install_operation.h"
#include "installer/steps/around_route_steps.h"
#include "main/inspect_report.h"
#include "support/fake_services.h"
#include "support/pe_writer.h"
#include "support/reframework_road.h"
#include "support/temp_dir.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::ScopedEnv;

// The four step names as the install events and the inspect report carry them; the expected event
// list below uses them in this order.
constexpr std::string_view kReframework = "REFramework (RE Engine needs it before ReShade)";
constexpr std::string_view kOptiScaler = "OptiScaler + DLSS Neural Rendering";
constexpr std::string_view kModel = "DLSS 5 model (nvngx_dlssnr.dll)";
constexpr std::string_view kGpuPreference = "GPU preference";

// A 64-bit Direct3D 12 RE Engine game that ships DLSS, its GPU check skipped
// and PCGamingWiki off, with REFramework's nightly build on the fake services.
class ReframeworkOnOptiScaler : public ::testing::Test {
 protected:
  // Each test starts from this game folder: a PE32+ executable importing D3D12CreateDevice from
  // d3d12.dll, the game's nvngx_dlss.dll and a .pak file. The executable must exist before
  // install() or inspect_report() run, because both take exe() as the game.
  ReframeworkOnOptiScaler() {
    test::PeWriter::pe32_plus().import("d3d12.dll", {"D3D12CreateDevice"}).write(exe());
    test::write_file(game() / "nvngx_dlss.dll", "the game's DLSS");
    test::write_file(game() / "re_chunk_000.pak", "RE Engine data");
  }

  fs::path game() const { return root_ / "Game"; }
  fs::path exe() const { return game() / "Game.exe"; }

  // The route's own steps, standing in for the real ones: each records
  // whether REFramework was in place when it ran.
  Result<std::vector<StepResult>> install() {
    // Builds a step that records context.game.has_reframework, writes the named file into the game
    // folder and reports that one file as placed. The name is copied into a std::string so the
    // returned function owns it rather than holding a view of the caller's text.
    auto stand_in = [this](std::string_view placed) -> StepFn {
      return [this, placed = std::string(placed)](const StepContext& context) -> Result<StepFiles> {
        saw_reframework_.push_back(context.game.has_reframework);
        test::write_file(game() / placed, "stand-in");
        return StepFiles{placed};
      };
    };
    // Only the OptiScaler and model steps are replaced; every other StepId goes to the lookup
    // below.
    const std::map<StepId, StepFn> steps{
        {StepId::InstallOptiscaler, stand_in(kOptiScalerManifest)},
        {StepId::InstallRuza5Model, stand_in("nvngx_dlssnr.dll")},
    };
    // Events written during run_install go to events_, which step_events() parses afterwards.
    ScopedEventCapture capture(events_);
    // The REFramework step always resolves to the real install_reframework. Ids found in the map
    // get the replacements, and the rest get step_function(id), so the GPU preference step runs as
    // it normally would.
    return run_install(exe(), RouteKind::OptiScaler, QualityPreset::Auto, [&steps](StepId id) -> StepFn {
      if (id == StepId::InstallReframework) return install_reframework;
      const auto found = steps.find(id);
      return found != steps.end() ? found->second : step_function(id);
    });
  }

  // The "step" events, as (name, state, detail).
  std::vector<std::vector<std::string>> step_events() const {
    std::vector<std::vector<std::string>> steps;
    std::istringstream in(events_.str());
    for (std::string line; std::getline(in, line);) {
      const json event = json::parse(line);
      if (event["event"] == "step") steps.push_back({event["name"], event["state"], event["detail"]});
    }
    return steps;
  }

  // Members are built in declaration order, so root_ comes first; the ScopedEnv members below that
  // build paths from root_ need it already constructed.
  test::TempDir root_;
  ScopedEnv no_pcgw_{"VELMORA_NO_PCGW", "1"};
  ScopedEnv skip_gpu_{"VELMORA_SKIP_GPU_CHECK", "1"};
  ScopedEnv wine_{"WINEPREFIX", (root_ / "wine").c_str()};
  ScopedEnv local_{"LOCALAPPDATA", (root_ / "local").c_str()};
  ScopedEnv tmp_{"TMPDIR", root_.path().c_str()};
  ScopedEnv source_{"VELMORA_OPTI_SOURCE", nullptr};
  ScopedEnv rtxmfg_{"VELMORA_RTXMFG", nullptr};
  ScopedEnv ada_{"VELMORA_ADA_MFG", nullptr};
  ScopedEnv ampere_{"VELMORA_AMPERE_MFG", nullptr};
  ScopedEnv api_{"VELMORA_API", nullptr};
  ScopedEnv mode_{"VELMORA_MODE", nullptr};
  // The fake endpoints that publish_reframework_road fills with the REFramework release in each
  // test.
  test::FakeServices net_;
  std::ostringstream events_;
  // One entry per call of a replaced step, in call order.
  std::vector<bool> saw_reframework_;
};

// REFramework starts and finishes, placing dinput8.dll, before the OptiScaler step starts. Both
// replaced steps then see has_reframework true, so the game context they get already reflects the
// file REFramework placed.
TEST_F(ReframeworkOnOptiScaler, ReframeworkIsPlacedBeforeTheRoutesOwnSteps) {
  const test::ReframeworkRoad road = test::publish_reframework_road(net_);
  auto results = install();
  ASSERT_TRUE(results) << results.error().chain_text();
  EXPECT_EQ(step_events(), (std::vector<std::vector<std::string>>{
                               {std::string(kReframework), "Start", ""},
                               {std::string(kReframework), "Done", "dinput8.dll"},
                               {std::string(kOptiScaler), "Start", ""},
                               {std::string(kOptiScaler), "Done", std::string(kOptiScalerManifest)},
                               {std::string(kModel), "Start", ""},
                               {std::string(kModel), "Done", "nvngx_dlssnr.dll"},
                               {std::string(kGpuPreference), "Start", ""},
                               {std::string(kGpuPreference), "Done", "already present"},
                           }));
  EXPECT_EQ(saw_reframework_, (std::vector<bool>{true, true}));
  // Every file the published release should place holds exactly the bytes the road expects.
  for (const auto& [name, bytes] : road.placed()) EXPECT_EQ(test::read_file(game() / name), bytes) << name;

  // What inspect reports afterwards: the OptiScaler setup complete, REFramework
  // (not one of the reported components) leading the plan.
  auto report = inspect_report(exe(), Request{"inspect", exe(), "auto", "optiscaler", "auto", "auto"});
  ASSERT_TRUE(report) << report.error().chain_text();
  // Complete because the replaced steps wrote OptiScaler's manifest and nvngx_dlssnr.dll, which is
  // why those two components show as present.
  EXPECT_EQ((*report)["complete"], true);
  EXPECT_EQ((*report)["components"], json::parse(R"([{"name":"ReShade","present":false},
      {"name":"Neural add-on","present":false},{"name":"Neural model","present":true},
      {"name":"Feeder","present":false},{"name":"OptiScaler","present":true}])"));
  // The plan lists three steps: REFramework first, then OptiScaler and the model; GPU preference
  // is not among them.
  EXPECT_EQ((*report)["steps"], (json{kReframework, kOptiScaler, kModel}));
}

TEST_F(ReframeworkOnOptiScaler, AnInstalledReframeworkIsLeftAlone) {
  test::publish_reframework_road(net_);
  // A PE32+ file whose .rdata section carries REFramework text, sitting at dinput8.dll before the
  // install.
  const std::string installed = test::PeWriter::pe32_plus().section(".rdata", "REFramework 1.5 by the user").bytes();
  test::write_file(game() / "dinput8.dll", installed);
  auto results = install();
  ASSERT_TRUE(results) << results.error().chain_text();
  ASSERT_FALSE(results->empty());
  // The REFramework step still reports, but with an empty file list: nothing was placed over the
  // existing dll.
  EXPECT_EQ(results->front(), (StepResult{std::string(kReframework), {}}));
  EXPECT_EQ(test::read_file(game() / "dinput8.dll"), installed);
  // No marker is written next to a dll this tool did not place.
  EXPECT_FALSE(fs::exists(game() / kReframeworkMarker));
  // The step never requested the release zip from the fake web host.
  EXPECT_EQ(net_.count(HostRole::GithubWeb,
                       "/" + net_.repository(Repo::ReFramework) + "/releases/latest/download/REFramework.zip"),
            0u);
}

}  // namespace
}  // namespace corvane
