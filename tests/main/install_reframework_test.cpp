// "install" and "restore" through the built binary for an RE Engine game that
// ships DLSS, on the ReShade route: REFramework comes before everything else
// (or is left alone when the game has it already), inspect's snapshot shows
// the setup complete, and restore brings the folder back byte for byte.
#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/fake_services.h"
#include "support/install_world.h"
#include "support/native_road.h"
#include "support/pe_writer.h"
#include "support/reframework_road.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using Files = std::map<std::string, std::string>;

constexpr std::string_view kReframework = "REFramework (RE Engine needs it before ReShade)";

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

json result_data(const test::EngineRun& run) {
  EXPECT_EQ(run.exit_code, 0) << run.stdout_text;
  if (run.lines.empty()) return json();
  const json last = json::parse(run.lines.back());
  EXPECT_EQ(last["event"], "result") << run.stdout_text;
  return last["data"];
}

struct ReGame {
  const char* name;
  bool has_reframework;  // the user installed REFramework before
};

void PrintTo(const ReGame& game, std::ostream* out) { *out << game.name; }

class InstallReframework : public ::testing::TestWithParam<ReGame> {};

TEST_P(InstallReframework, LeadsTheReshadePlanAndRestoresByteForByte) {
  test::FakeServices net;
  const test::NativeRoad native = test::publish_native_road(net);
  const test::ReframeworkRoad reframework = test::publish_reframework_road(net);
  test::InstallWorld w;
  w.world.write("re_chunk_000.pak", "RE Engine data");
  const std::string users_build = test::PeWriter::pe32_plus().section(".rdata", "REFramework 1.5.9 (user)").bytes();
  if (GetParam().has_reframework) w.world.write("dinput8.dll", users_build);
  w.world.set_env("VELMORA_ENDPOINTS", net.endpoints_file().string());
  const Files before = game_tree(w.world.game());

  const auto install = w.world.run("install");
  const json data = result_data(install);
  const auto steps = step_lines(install);
  ASSERT_EQ(steps.size(), 10u) << install.stdout_text;
  EXPECT_EQ(steps[0], (std::vector<std::string>{std::string(kReframework), "Start", ""}));
  EXPECT_EQ(steps[1], (std::vector<std::string>{std::string(kReframework), "Done",
                                                GetParam().has_reframework ? "already present" : "dinput8.dll"}));
  EXPECT_EQ(steps[2][0], test::kReshadeStep);

  // The snapshot: REFramework leads the plan; the native-DLSS setup is complete.
  const json snapshot = data["snapshot"];
  EXPECT_EQ(snapshot["steps"], (json{kReframework, test::kReshadeStep, test::kAddonStep, "ReShade config"}));
  EXPECT_EQ(snapshot["complete"], true);
  EXPECT_EQ(snapshot["enabled"], true);
  EXPECT_EQ(snapshot["components"], json::parse(R"([{"name":"ReShade","present":true},
      {"name":"Neural add-on","present":true},{"name":"Neural model","present":true},
      {"name":"Feeder","present":false},{"name":"OptiScaler","present":false}])"));

  // REFramework placed (or the user's kept) beside the route's components.
  Files expected = before;
  for (const auto& [name, bytes] : native.placed(false)) expected[name] = bytes;
  if (!GetParam().has_reframework) {
    for (const auto& [name, bytes] : reframework.placed()) expected[name] = bytes;
  }
  Files installed = game_tree(w.world.game());
  ASSERT_TRUE(installed.contains("ReShade.ini"));
  expected["ReShade.ini"] = installed["ReShade.ini"];
  EXPECT_EQ(installed, expected);

  const auto restore = w.world.run("restore");
  EXPECT_EQ(result_data(restore)["snapshot"]["complete"], false);
  EXPECT_EQ(game_tree(w.world.game()), before);
  EXPECT_TRUE(test::temporary_files(w.world.game()).empty());
}

INSTANTIATE_TEST_SUITE_P(Games, InstallReframework,
                         ::testing::Values(ReGame{"Fresh", false}, ReGame{"ReframeworkAlreadyThere", true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace corvane
