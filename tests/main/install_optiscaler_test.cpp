// "install" and "restore" through the built binary on the OptiScaler route,
// every component served by the fake services: a game the route table sends
// there, one whose request asks for it with every switch that reaches
// OptiScaler.ini set over the user's own file, and the AMD NR build asked for
// on an RTX 40. Each install leaves the package, the manifest and the edited
// OptiScaler.ini, reports the setup complete with its components, and the
// restore brings the folder back byte for byte.
#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "installer/steps/optiscaler_step.h"
#include "journal/rollback_folder.h"
#include "support/fake_services.h"
#include "support/game_snapshot.h"
#include "support/game_world.h"
#include "support/inspect_expectations.h"
#include "support/install_world.h"
#include "support/opti_road.h"
#include "support/pe_writer.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::events_of;
using test::Files;
using test::game_files;
using test::OptiBuild;
using test::result_data;

constexpr std::string_view kOptiStep = "OptiScaler + DLSS Neural Rendering";
constexpr std::string_view kModelStep = "DLSS 5 model (nvngx_dlssnr.dll)";
constexpr std::string_view kGpuStep = "GPU preference";
constexpr std::string_view kManifest = ".velmora-optiscaler-manifest";
constexpr std::string_view kOptiRouteLabel = "OptiScaler with its built-in neural rendering pass";

// The "step" events of a run as (name, state, detail), checking index and total.
std::vector<std::vector<std::string>> step_events(const test::EngineRun& run, size_t total) {
  std::vector<std::vector<std::string>> steps;
  for (const std::string& line : run.lines) {
    const json event = json::parse(line, nullptr, false);
    if (event.value("event", "") != "step") continue;
    EXPECT_EQ(event["index"], steps.size() / 2) << line;
    EXPECT_EQ(event["total"], total) << line;
    steps.push_back({event["name"], event["state"], event["detail"]});
  }
  return steps;
}

// The Start and Done pair of each step, in order.
std::vector<std::vector<std::string>> done_steps(const std::vector<std::pair<std::string_view, std::string>>& steps) {
  std::vector<std::vector<std::string>> events;
  for (const auto& [name, detail] : steps) {
    events.push_back({std::string(name), "Start", ""});
    events.push_back({std::string(name), "Done", detail});
  }
  return events;
}

std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
  std::string text;
  for (size_t i = 0; i < parts.size(); ++i) text += (i ? std::string(separator) : "") + parts[i];
  return text;
}

struct Served {
  test::FakeServices net;
  test::OptiRoad road = test::publish_opti_road(net);
};

// A 64-bit Direct3D 12 game that ships DLSS, on an RTX 4080, with the fake
// services as its sources.
class OptiWorld {
 public:
  OptiWorld(const Served& served, std::string exe_name) : exe(world.game() / exe_name) {
    test::PeWriter::pe32_plus().import("d3d12.dll", {"D3D12CreateDevice"}).write(exe);
    world.write("nvngx_dlss.dll", "the game's DLSS 3.5");
    world.write("Engine.ini", "[Core]\nr.Upscaler=1\n");
    world.nvidia_gpu("NVIDIA GeForce RTX 4080");
    world.set_env("VELMORA_ENDPOINTS", served.net.endpoints_file().string());
    fs::create_directories(world.root() / "tmp");
    world.set_env("TMPDIR", (world.root() / "tmp").string());
  }

  test::EngineRun run(std::string_view operation, json extra = json::object()) const {
    return world.run(operation, exe, std::move(extra));
  }

  // The manifest a fresh install of `build` writes.
  std::string manifest(const Served& served, OptiBuild build) const {
    return fmt::format("# tag {}\n# repo {}\n{}", served.road.tag, served.road.repository(served.net, build),
                       joined(served.road.entries(build), "\n"));
  }

  // The Done detail of the OptiScaler step after a fresh install of `build`.
  static std::string opti_detail(const Served& served, OptiBuild build) {
    std::vector<std::string> entries = served.road.entries(build);
    entries.emplace_back(kManifest);
    return joined(entries, ", ");
  }

  test::GameWorld world;
  fs::path exe;
};

// What every finished install reports: the setup complete and enabled on the
// OptiScaler route, with its components.
void expect_installed_report(const json& report, bool model) {
  EXPECT_EQ(report["complete"], true);
  EXPECT_EQ(report["enabled"], true);
  EXPECT_EQ(report["route"], kOptiRouteLabel);
  EXPECT_EQ(report["components"], test::report_components(false, false, model, false, true));
  EXPECT_EQ(report["keys"], json::array({{{"action", "Open OptiScaler; toggle Neural Rendering in its DLSS-NR section"},
                                          {"key", "Insert"}}}));
  EXPECT_EQ(report["errors"], json::array());
}

// Restores and checks the folder is back to `before`, byte for byte.
void expect_restored(const OptiWorld& w, const Files& before) {
  const json data = result_data(w.run("restore"));
  EXPECT_EQ(data["snapshot"]["enabled"], false);
  EXPECT_EQ(data["snapshot"]["complete"], false);
  EXPECT_EQ(game_files(w.world.game()), before);
  EXPECT_FALSE(fs::exists(rollback_folder(w.world.game())));
}

TEST(InstallOptiScaler, TheRouteTableSendsAGameThereAndRestoreUndoesIt) {
  const Served served;
  const test::OptiRoad& road = served.road;
  OptiWorld w(served, "Cyberpunk2077.exe");
  const Files before = game_files(w.world.game());

  const json inspected = result_data(w.run("inspect"));
  EXPECT_EQ(inspected["route"], kOptiRouteLabel);
  EXPECT_EQ(inspected["steps"], json::array({kOptiStep, kModelStep}));

  const auto run = w.run("install");
  const json data = result_data(run);
  EXPECT_EQ(step_events(run, 3), done_steps({{kOptiStep, OptiWorld::opti_detail(served, OptiBuild::DlssNr)},
                                             {kModelStep, fmt::format("nvngx_dlssnr.dll ({})", road.native.model_tag)},
                                             {kGpuStep, "already present"}}));
  expect_installed_report(data["snapshot"], true);
  EXPECT_EQ(data["snapshot"]["steps"], json::array({kOptiStep, kModelStep}));

  Files installed = before;
  for (const auto& [name, bytes] : road.placed(OptiBuild::DlssNr)) installed[name] = bytes;
  installed["nvngx_dlssnr.dll"] = road.native.model;
  installed["nvngx_dlssnr.dll.velmora"] = road.native.model_tag;
  installed[std::string(kManifest)] = w.manifest(served, OptiBuild::DlssNr);
  installed["OptiScaler.ini"] =
      "; OptiScaler defaults\n"
      "[DlssNr]\n"
      "Enabled=true\n"
      "WorkingScale=1.0\n"
      "\n"
      "[ProcessFilter]\n"
      "TargetProcessName=auto\n"
      "\n"
      "[DLSSG]\n"
      "AdaMfgUnlock=false\n"
      "AmpereMfgUnlock=false\n";
  EXPECT_EQ(game_files(w.world.game()), installed);
  EXPECT_EQ(test::read_file(rollback_folder(w.world.game()) / "setup.json"),
            R"({"api":"auto","exe":"Cyberpunk2077.exe","inputMode":"auto","quality":"auto","route":"auto"})");

  expect_restored(w, before);
}

// The user's own OptiScaler.ini, written as people write them: comments,
// blank lines, CRLF, odd spacing, a duplicated key, sections in an unusual order.
constexpr std::string_view kUserIni =
    "; my OptiScaler settings\r\n"
    "\r\n"
    "[ProcessFilter]\r\n"
    "TargetProcessName = Launcher.exe   \r\n"
    "\r\n"
    "[DLSSG]\r\n"
    "AmpereMfgUnlock   =   false\r\n"
    "  ; unlocks\r\n"
    "\r\n"
    "[DlssNr]\r\n"
    "WorkingScale=0.5\r\n"
    "Enabled=false ; off for now\r\n"
    "Sharpness = 0.3\r\n"
    "Enabled=false\r\n"
    "\r\n"
    "[Upscalers]\r\n"
    "Dx12Upscaler=xess\r\n";

TEST(InstallOptiScaler, TheRequestsRouteAndEverySwitchReachOptiScalerIni) {
  const Served served;
  const test::OptiRoad& road = served.road;
  OptiWorld w(served, "Game.exe");
  w.world.write("OptiScaler.ini", kUserIni);
  w.world.set_env("VELMORA_AMPERE_MFG", "1");
  w.world.set_env("VELMORA_ADA_MFG", "1");
  w.world.set_env("VELMORA_OPTI_FG", "");
  w.world.set_env("VELMORA_WORKING_SCALE", "0.75");
  const Files before = game_files(w.world.game());

  // The Ampere fork (VELMORA_AMPERE_MFG), its "-mfg" package (VELMORA_ADA_MFG).
  const auto run = w.run("install", {{"route", "optiscaler"}});
  const json data = result_data(run);
  EXPECT_EQ(step_events(run, 3), done_steps({{kOptiStep, OptiWorld::opti_detail(served, OptiBuild::AmperePresrMfg)},
                                             {kModelStep, fmt::format("nvngx_dlssnr.dll ({})", road.native.model_tag)},
                                             {kGpuStep, "already present"}}));
  expect_installed_report(data["snapshot"], true);

  const Files after = game_files(w.world.game());
  EXPECT_EQ(after.at("dxgi.dll"), road.dxgi(OptiBuild::AmperePresrMfg));
  EXPECT_EQ(after.at(std::string(kManifest)), w.manifest(served, OptiBuild::AmperePresrMfg));
  // Only the keys the writer sets change; new keys take the file's CRLF,
  // appended sections "\n".
  EXPECT_EQ(after.at("OptiScaler.ini"),
            "; my OptiScaler settings\r\n"
            "\r\n"
            "[ProcessFilter]\r\n"
            "TargetProcessName=auto\r\n"
            "\r\n"
            "[DLSSG]\r\n"
            "AmpereMfgUnlock=true\r\n"
            "AdaMfgUnlock=true\r\n"
            "  ; unlocks\r\n"
            "\r\n"
            "[DlssNr]\r\n"
            "WorkingScale=0.75\r\n"
            "Enabled=true\r\n"
            "Sharpness = 0.3\r\n"
            "Enabled=true\r\n"
            "\r\n"
            "[Upscalers]\r\n"
            "Dx12Upscaler=xess\r\n"
            "\n[FrameGen]\nEnabled=true\nFGInput=upscaler\r\nFGOutput=fsrfg\r\n"
            "\n[OptiFG]\nHUDFix=true\n");
  EXPECT_EQ(test::read_file(rollback_folder(w.world.game()) / "setup.json"),
            R"({"api":"auto","exe":"Game.exe","inputMode":"auto","quality":"auto","route":"optiscaler"})");

  expect_restored(w, before);
}

// The AMD NR build on an RTX 40 when VELMORA_OPTI_SOURCE asks for it: no DLSS
// model step, the runtime from its separate package, the setup complete
// without a model, and the runtime's files removed again by the restore.
TEST(InstallOptiScaler, TheAmdNrBuildAskedForOnAnRtx40BringsItsRuntime) {
  const Served served;
  const test::OptiRoad& road = served.road;
  OptiWorld w(served, "Game.exe");
  w.world.set_env("VELMORA_OPTI_SOURCE", "amdnr");
  const Files before = game_files(w.world.game());

  const auto run = w.run("install", {{"route", "optiscaler"}});
  const json data = result_data(run);
  EXPECT_EQ(step_events(run, 2),
            done_steps({{kOptiStep, OptiWorld::opti_detail(served, OptiBuild::AmdNr)}, {kGpuStep, "already present"}}));
  std::vector<std::string> downloads;
  for (const std::string& line : run.lines) {
    const json event = json::parse(line, nullptr, false);
    if (event.value("event", "") == "progress" && event["message"].get<std::string>().ends_with(": downloaded")) {
      downloads.push_back(event["message"]);
    }
  }
  EXPECT_EQ(downloads,
            (std::vector<std::string>{"AMDNR: downloaded", "AMDNR tovik runtime (about 750 MB): downloaded"}));
  expect_installed_report(data["snapshot"], false);
  EXPECT_EQ(data["snapshot"]["steps"], json::array({kOptiStep}));

  Files installed = before;
  for (const auto& [name, bytes] : road.placed(OptiBuild::AmdNr)) installed[name] = bytes;
  installed[std::string(kManifest)] = w.manifest(served, OptiBuild::AmdNr);
  // No rule of the AMD NR build applies outside its one game layout.
  installed["OptiScaler.ini"] = road.package_ini;
  EXPECT_EQ(game_files(w.world.game()), installed);

  expect_restored(w, before);
}

// A folder holding only an older install's manifest that lists the game's
// executable, the rollback journal the install writes, a file outside the
// game folder and the dxgi.dll the install places: the install deletes none
// of them (only the old build's own leftover goes), finishes, and the
// restore gives the folder back byte for byte.
TEST(InstallOptiScaler, AnOldManifestNeverDeletesTheGameItsRollbackOrFilesOutside) {
  const Served served;
  const test::OptiRoad& road = served.road;
  OptiWorld w(served, "Game.exe");
  const fs::path outside = w.world.game().parent_path() / "outside.dat";
  test::write_file(outside, "beside the game folder");
  w.world.write("outside.dat", "the game's data");
  w.world.write("old.dll", "the old build's companion");
  w.world.write(std::string(kManifest),
                fmt::format("# tag v0.1.9\n# repo {}\nGame.exe\n.corvane-ruza5-rollback/journal.json\n"
                            "../outside.dat\n./dxgi.dll\nold.dll\n",
                            road.repository(served.net, OptiBuild::DlssNr)));
  const Files before = game_files(w.world.game());

  const auto run = w.run("install", {{"route", "optiscaler"}});
  const json data = result_data(run);
  EXPECT_EQ(step_events(run, 3), done_steps({{kOptiStep, OptiWorld::opti_detail(served, OptiBuild::DlssNr)},
                                             {kModelStep, fmt::format("nvngx_dlssnr.dll ({})", road.native.model_tag)},
                                             {kGpuStep, "already present"}}));
  expect_installed_report(data["snapshot"], true);
  std::vector<std::string> removals;
  for (const json& event : events_of(run)) {
    const std::string message = event.value("message", "");
    if (event.value("event", "") == "progress" && message.starts_with("removed ")) removals.push_back(message);
  }
  EXPECT_EQ(removals, std::vector<std::string>{"removed old.dll, which this build does not use"});

  const Files after = game_files(w.world.game());
  EXPECT_EQ(after.at("Game.exe"), before.at("Game.exe"));
  EXPECT_EQ(after.at("outside.dat"), "the game's data");
  EXPECT_EQ(after.at("dxgi.dll"), road.dxgi(OptiBuild::DlssNr));
  EXPECT_EQ(after.count("old.dll"), 0u);
  EXPECT_EQ(after.at(std::string(kManifest)), w.manifest(served, OptiBuild::DlssNr));
  EXPECT_TRUE(fs::is_regular_file(rollback_folder(w.world.game()) / "journal.json"));
  EXPECT_EQ(test::read_file(outside), "beside the game folder");

  expect_restored(w, before);
  EXPECT_EQ(test::read_file(outside), "beside the game folder");
}

// The same release of the other build is not "already current": an install
// that now asks for the AMD NR build where the standard DLSS-NR build of the
// same tag left its manifest and companions (its dxgi.dll gone: the install
// refuses a folder that holds one) places the AMD NR build with its runtime,
// and the restore brings the folder back.
TEST(InstallOptiScaler, TheSameTagOfAnotherBuildIsInstalledNotKept) {
  const Served served;
  const test::OptiRoad& road = served.road;
  OptiWorld w(served, "Game.exe");
  for (const auto& [name, bytes] : road.placed(OptiBuild::DlssNr)) {
    if (name != "dxgi.dll") w.world.write(name, bytes);
  }
  w.world.write("OptiScaler.ini", road.package_ini);
  w.world.write(std::string(kManifest), w.manifest(served, OptiBuild::DlssNr));
  w.world.set_env("VELMORA_OPTI_SOURCE", "amdnr");
  const Files before = game_files(w.world.game());

  const auto run = w.run("install", {{"route", "optiscaler"}});
  const json data = result_data(run);
  EXPECT_EQ(step_events(run, 2),
            done_steps({{kOptiStep, OptiWorld::opti_detail(served, OptiBuild::AmdNr)}, {kGpuStep, "already present"}}));
  expect_installed_report(data["snapshot"], false);

  Files installed = before;
  for (const auto& [name, bytes] : road.placed(OptiBuild::AmdNr)) installed[name] = bytes;
  installed[std::string(kManifest)] = w.manifest(served, OptiBuild::AmdNr);
  EXPECT_EQ(game_files(w.world.game()), installed);

  // The manifest left behind still counts as an install, so only the files are compared.
  result_data(w.run("restore"));
  EXPECT_EQ(game_files(w.world.game()), before);
  EXPECT_FALSE(fs::exists(rollback_folder(w.world.game())));
}

// The progress messages of a run that begin with `start`.
std::vector<std::string> progress_starting(const test::EngineRun& run, std::string_view start) {
  std::vector<std::string> found;
  for (const json& event : events_of(run)) {
    const std::string message = event.value("message", "");
    if (event.value("event", "") == "progress" && message.starts_with(start)) found.push_back(message);
  }
  return found;
}

// A user's Cyberpunk 2077 folder whose older OptiScaler manifest lists the
// user's own files (none of which the backup tracks) and the game's DLSS.
class UsersFilesWorld {
 public:
  explicit UsersFilesWorld(const Served& served) : w(served, "Cyberpunk2077.exe") {
    w.world.write("GameLauncher.exe", "the game's launcher");
    w.world.write("saves/slot1.sav", "a save of many hours");
    w.world.write("sub/important.dll", "the game's own library");
    w.world.write(std::string(kManifest),
                  fmt::format("# tag v0.1.9-dlssnr\n# repo {}\nGameLauncher.exe\nsaves/slot1.sav\nsub/important.dll\n"
                              "nvngx_dlss.dll\n",
                              served.road.repository(served.net, OptiBuild::DlssNr)));
    before = game_files(w.world.game());
  }

  OptiWorld w;
  Files before;
};

constexpr std::string_view kUsersFilesKept = "GameLauncher.exe, saves/slot1.sav, sub/important.dll";

// The clean-up deletes only what the backup holds: the user's files stay
// through the install, named in one progress line; the game's DLSS stays
// whatever the old manifest says, and the restore brings every file back.
TEST(InstallOptiScaler, AnOldManifestDeletesOnlyWhatARestoreBringsBack) {
  const Served served;
  const UsersFilesWorld u(served);
  const auto run = u.w.run("install");
  result_data(run);
  EXPECT_EQ(progress_starting(run, "kept "),
            std::vector<std::string>{fmt::format(fmt::runtime(kOptiKeptText), kUsersFilesKept)});
  EXPECT_TRUE(progress_starting(run, "removed ").empty());
  const Files after = game_files(u.w.world.game());
  for (const char* name : {"GameLauncher.exe", "saves/slot1.sav", "sub/important.dll"}) {
    EXPECT_EQ(after.count(name) ? after.at(name) : "(gone)", u.before.at(name)) << name;
  }
  EXPECT_EQ(after.at("dxgi.dll"), served.road.dxgi(OptiBuild::DlssNr));
  EXPECT_EQ(after.at("nvngx_dlss.dll"), u.before.at("nvngx_dlss.dll"));

  result_data(u.w.run("restore"));
  EXPECT_EQ(game_files(u.w.world.game()), u.before);
  EXPECT_FALSE(fs::exists(rollback_folder(u.w.world.game())));
}

// A later step that fails (the model answered with 404) restores the folder
// automatically, and that restore leaves every file of the user as it was.
TEST(InstallOptiScaler, AFailedLaterStepLeavesTheUsersFilesTheOldManifestLists) {
  Served served;
  const UsersFilesWorld u(served);
  const std::string builds = served.net.repository(Repo::AddonBuilds);
  const std::string url = served.net.asset_url(builds, served.road.native.model_tag, "nvngx_dlssnr_310.8.RQ-v2.zip");
  const std::string prefix = "https://" + served.net.host(HostRole::GithubFiles2);
  served.net.on(HostRole::GithubFiles2, url.substr(prefix.size()), test::Reply::with_status(404));

  const auto run = u.w.run("install");
  EXPECT_EQ(progress_starting(run, "kept "),
            std::vector<std::string>{fmt::format(fmt::runtime(kOptiKeptText), kUsersFilesKept)});
  ASSERT_FALSE(run.lines.empty());
  EXPECT_EQ(run.lines.back(),
            test::restored_error_line(fmt::format("{}: nvngx_dlssnr.dll: HTTP 404 Not Found", kModelStep)));
  EXPECT_EQ(game_files(u.w.world.game()), u.before);
  EXPECT_FALSE(fs::exists(rollback_folder(u.w.world.game())));
}

// "Already current" needs the files: a manifest of the current tag and
// repository in a folder without its dxgi.dll installs the package again and
// the setup is complete with it, which the restore takes back.
TEST(InstallOptiScaler, ACurrentManifestWithoutItsDxgiIsInstalledAgain) {
  const Served served;
  OptiWorld w(served, "Game.exe");
  w.world.write("OptiScaler.ini", served.road.package_ini);
  w.world.write(std::string(kManifest), fmt::format("# tag {}\n# repo {}\ndxgi.dll\nOptiScaler.ini", served.road.tag,
                                                    served.road.repository(served.net, OptiBuild::DlssNr)));
  const Files before = game_files(w.world.game());

  const auto run = w.run("install", {{"route", "optiscaler"}});
  const json data = result_data(run);
  EXPECT_EQ(progress_starting(run, "OptiScaler v0.2.0"),
            std::vector<std::string>{"OptiScaler v0.2.0-dlssnr is missing dxgi.dll, installing it again"});
  EXPECT_EQ(step_events(run, 3),
            done_steps({{kOptiStep, OptiWorld::opti_detail(served, OptiBuild::DlssNr)},
                        {kModelStep, fmt::format("nvngx_dlssnr.dll ({})", served.road.native.model_tag)},
                        {kGpuStep, "already present"}}));
  expect_installed_report(data["snapshot"], true);
  const Files after = game_files(w.world.game());
  EXPECT_EQ(after.at("dxgi.dll"), served.road.dxgi(OptiBuild::DlssNr));
  EXPECT_EQ(after.at(std::string(kManifest)), w.manifest(served, OptiBuild::DlssNr));

  // The manifest left behind still counts as an install, so only the files are compared.
  result_data(w.run("restore"));
  EXPECT_EQ(game_files(w.world.game()), before);
}

// The manifest's repository read as GitHub reads it: an owner differing only
// in case is the build chosen now (its missing dxgi.dll is what is
// installed), and a manifest without a "# repo" line is worded as an
// unrecorded build.
TEST(InstallOptiScaler, TheRecordedRepositoryIsReadWithoutCaseAndItsAbsenceNamed) {
  const Served served;
  const std::string repo = served.road.repository(served.net, OptiBuild::DlssNr);
  std::string shouted = repo;
  for (char& c : shouted) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const std::pair<std::string, std::string> cases[] = {
      {fmt::format("# tag {}\n# repo {}\ndxgi.dll", served.road.tag, shouted),
       "OptiScaler v0.2.0-dlssnr is missing dxgi.dll, installing it again"},
      {fmt::format("# tag {}\ndxgi.dll", served.road.tag),
       fmt::format("OptiScaler v0.2.0-dlssnr of an unrecorded build, installing the one from {}", repo)},
  };
  for (const auto& [manifest, message] : cases) {
    SCOPED_TRACE(manifest);
    OptiWorld w(served, "Game.exe");
    w.world.write(std::string(kManifest), manifest);
    const auto run = w.run("install", {{"route", "optiscaler"}});
    const json data = result_data(run);
    EXPECT_EQ(progress_starting(run, "OptiScaler v0.2.0"), std::vector<std::string>{message});
    expect_installed_report(data["snapshot"], true);
    EXPECT_EQ(game_files(w.world.game()).at(std::string(kManifest)), w.manifest(served, OptiBuild::DlssNr));
  }
}

}  // namespace
}  // namespace corvane
