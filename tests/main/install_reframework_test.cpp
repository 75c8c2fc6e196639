// "install" and "restore" through the built binary for an RE Engine game that
// ships DLSS, on the ReShade route and on the OptiScaler route the request
// asks for: REFramework comes before everything else (or is left alone when
// the game has it already), inspect's snapshot shows the setup complete, and
// restore brings the folder back byte for byte.
#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "support/fake_services.h"
#include "support/inspect_expectations.h"
#include "support/install_world.h"
#include "support/native_road.h"
#include "support/opti_road.h"
#include "support/pe_writer.h"
#include "support/reframework_road.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::events_of;
using test::result_data;
using Files = std::map<std::string, std::string>;

constexpr std::string_view kReframework = "REFramework (RE Engine needs it before ReShade)";
constexpr std::string_view kOptiStep = "OptiScaler + DLSS Neural Rendering";
constexpr std::string_view kModelStep = "DLSS 5 model (nvngx_dlssnr.dll)";
constexpr std::string_view kGpuStep = "GPU preference";

// The game folder's entries, without the rollback folder and what a restore renamed.
Files game_tree(const fs::path& game) {
  Files files = test::tree_of(game);
  std::erase_if(files, [](const auto& entry) {
    return entry.first.starts_with(".corvane-ruza5-rollback") || entry.first.starts_with(".corvane-ruza5-restored-");
  });
  return files;
}

// The step lines of a run as (name, state, detail).
std::vector<std::vector<std::string>> step_lines(const test::EngineRun& run) {
  std::vector<std::vector<std::string>> steps;
  for (const std::string& line : run.lines) {
    const json event = json::parse(line);
    if (event["event"] == "step") steps.push_back({event["name"], event["state"], event["detail"]});
  }
  return steps;
}

std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
  std::string text;
  for (size_t i = 0; i < parts.size(); ++i) text += (i ? std::string(separator) : "") + parts[i];
  return text;
}

struct ReGame {
  const char* name;
  const char* route;     // the request's route: "auto" takes the ReShade route
  bool has_reframework;  // the user installed REFramework before
};

void PrintTo(const ReGame& game, std::ostream* out) { *out << game.name; }

class InstallReframework : public ::testing::TestWithParam<ReGame> {};

TEST_P(InstallReframework, LeadsThePlanAndRestoresByteForByte) {
  const bool opti = std::string_view(GetParam().route) == "optiscaler";
  test::FakeServices net;
  // The OptiScaler road carries the native road, which the ReShade route takes.
  const test::OptiRoad road = test::publish_opti_road(net);
  const test::ReframeworkRoad reframework = test::publish_reframework_road(net);
  test::InstallWorld w;
  w.world.write("re_chunk_000.pak", "RE Engine data");
  const std::string users_build = test::PeWriter::pe32_plus().section(".rdata", "REFramework 1.5.9 (user)").bytes();
  if (GetParam().has_reframework) w.world.write("dinput8.dll", users_build);
  w.world.set_env("VELMORA_ENDPOINTS", net.endpoints_file().string());
  const Files before = game_tree(w.world.game());

  const auto install = w.world.run("install", w.world.exe(), {{"route", GetParam().route}});
  const json data = result_data(install);

  // REFramework runs first; then the route's own steps, each done.
  const std::vector<std::string_view> route_steps =
      opti ? std::vector<std::string_view>{kOptiStep, kModelStep}
           : std::vector<std::string_view>{test::kReshadeStep, test::kAddonStep, "ReShade config"};
  std::vector<std::vector<std::string>> expected_steps = {
      {std::string(kReframework), "Start", ""},
      {std::string(kReframework), "Done", GetParam().has_reframework ? "already present" : "dinput8.dll"}};
  std::vector<std::string_view> run_steps = route_steps;
  run_steps.push_back(kGpuStep);
  std::vector<std::vector<std::string>> steps = step_lines(install);
  for (size_t i = 2; i < steps.size(); ++i) steps[i][2].clear();  // details other tests pin
  for (std::string_view name : run_steps) {
    expected_steps.push_back({std::string(name), "Start", ""});
    expected_steps.push_back({std::string(name), "Done", ""});
  }
  EXPECT_EQ(steps, expected_steps) << install.stdout_text;

  // The snapshot: REFramework leads the plan; the route's setup is complete.
  const json snapshot = data["snapshot"];
  json listed = json::array({kReframework});
  for (std::string_view name : route_steps) listed.push_back(name);
  EXPECT_EQ(snapshot["steps"], listed);
  EXPECT_EQ(snapshot["complete"], true);
  EXPECT_EQ(snapshot["enabled"], true);
  EXPECT_EQ(snapshot["components"], test::report_components(!opti, !opti, true, false, opti));

  // REFramework placed (or the user's kept) beside the route's components.
  Files expected = before;
  Files installed = game_tree(w.world.game());
  if (opti) {
    for (const auto& [name, bytes] : road.placed(test::OptiBuild::DlssNr)) expected[name] = bytes;
    expected["Licenses"] = "<folder>";
    expected["nvngx_dlssnr.dll"] = road.native.model;
    expected["nvngx_dlssnr.dll.velmora"] = road.native.model_tag;
    expected[".velmora-optiscaler-manifest"] =
        fmt::format("# tag {}\n# repo {}\n{}", road.tag, road.repository(net, test::OptiBuild::DlssNr),
                    joined(road.entries(test::OptiBuild::DlssNr), "\n"));
    ASSERT_TRUE(installed.contains("OptiScaler.ini"));
    expected["OptiScaler.ini"] = installed["OptiScaler.ini"];
  } else {
    for (const auto& [name, bytes] : road.native.placed(false)) expected[name] = bytes;
    ASSERT_TRUE(installed.contains("ReShade.ini"));
    expected["ReShade.ini"] = installed["ReShade.ini"];
  }
  if (!GetParam().has_reframework) {
    for (const auto& [name, bytes] : reframework.placed()) expected[name] = bytes;
  }
  EXPECT_EQ(installed, expected);

  const auto restore = w.world.run("restore");
  EXPECT_EQ(result_data(restore)["snapshot"]["complete"], false);
  // The journal tracks files, so a folder the install made for one stays, empty.
  Files restored = before;
  if (opti) restored["Licenses"] = "<folder>";
  EXPECT_EQ(game_tree(w.world.game()), restored);
  EXPECT_TRUE(test::temporary_files(w.world.game()).empty());
}

INSTANTIATE_TEST_SUITE_P(Games, InstallReframework,
                         ::testing::Values(ReGame{"Fresh", "auto", false},
                                           ReGame{"ReframeworkAlreadyThere", "auto", true},
                                           ReGame{"OptiScalerFresh", "optiscaler", false},
                                           ReGame{"OptiScalerReframeworkAlreadyThere", "optiscaler", true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace corvane
