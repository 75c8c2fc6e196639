// The "install" operation through the built binary: the refusals before and
// after the backup announcement, and an install whose step fails, restored
// automatically so that the game folder is as it was.
#include <gtest/gtest.h>

#include <map>

#include <nlohmann/json.hpp>

#include "journal/journal.h"
#include "journal/rollback_folder.h"
#include "main/inspect_report.h"
#include "support/fake_services.h"
#include "support/game_world.h"
#include "support/inspect_expectations.h"
#include "support/pe_writer.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::GameWorld;

constexpr std::string_view kBackupLine =
    R"({"event":"progress","message":"Backing up original graphics files…","percent":0})";
constexpr std::string_view kRollbackExists =
    "A RUZA5 setup or unfinished rollback already exists. Restore it before changing the setup.";
constexpr std::string_view kExistingIntegration =
    "An existing graphics integration is present. This prototype will not overwrite it. Remove it with its "
    "original manager before installing here.";

// Every file under `root` with its content, by generic relative path.
std::map<std::string, std::string> files_under(const fs::path& root) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (entry.is_regular_file()) files[fs::relative(entry.path(), root).generic_string()] = test::read_file(entry.path());
  }
  return files;
}

// The names in the game folder that start with `prefix`.
std::vector<std::string> names_starting(const fs::path& game, std::string_view prefix) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(game)) {
    if (entry.path().filename().string().starts_with(prefix)) names.push_back(entry.path().filename().string());
  }
  return names;
}

// The Direct3D 12 DLSS game on an RTX 4080 with a few tracked files and a
// temporary folder of its own. Its endpoints file is missing, so the engine
// cannot build a download client unless a test points it at fake services.
struct InstallWorld {
  InstallWorld() {
    test::write_dx12_dlss_game(world);
    world.nvidia_gpu("NVIDIA GeForce RTX 4080");
    world.write("nvngx_dlss.dll", "the game's DLSS 3.5");
    world.write("Engine.ini", "[Core]\nr.Upscaler=1\n");
    world.write("reshade-shaders/Shaders/Old.fx", "old shader");
    fs::create_directories(temp());
    world.set_env("TMPDIR", temp().string());
  }
  fs::path temp() const { return world.root() / "tmp"; }

  GameWorld world;
};

TEST(InstallOperation, CompatibilityErrorsRefuseOnSeparateLinesBeforeAnyBackup) {
  InstallWorld w;
  test::PeWriter::pe32().write(w.world.exe());  // 32-bit, no graphics API of its own
  const auto before = files_under(w.world.game());
  test::expect_error(w.world.run("install"),
                     std::string(k32BitGameMessage) + "\n" + std::string(kUnsupportedApiMessage));
  EXPECT_EQ(files_under(w.world.game()), before);
}

TEST(InstallOperation, AnExistingIntegrationRefusesEvenBesideARollbackFolder) {
  InstallWorld w;
  w.world.back_up();
  w.world.write("dxgi.dll", test::reshade_dll_bytes());
  const auto before = files_under(w.world.game());
  test::expect_error(w.world.run("install"), kExistingIntegration);
  EXPECT_EQ(files_under(w.world.game()), before);
}

TEST(InstallOperation, ARollbackFolderRefusesAfterTheBackupAnnouncement) {
  InstallWorld w;
  w.world.back_up();
  const auto before = files_under(w.world.game());
  const auto run = w.world.run("install");
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.lines, (std::vector<std::string>{std::string(kBackupLine), test::error_line(kRollbackExists)}));
  EXPECT_EQ(files_under(w.world.game()), before);
}

// A failure inside the install, at a refusal or at a step, is recorded in the
// journal and then undone from the rollback folder.
void expect_restored_after(const InstallWorld& w, const test::EngineRun& run, std::vector<std::string> step_lines,
                           std::string_view failure, const std::map<std::string, std::string>& before) {
  std::vector<std::string> expected{std::string(kBackupLine)};
  expected.insert(expected.end(), step_lines.begin(), step_lines.end());
  expected.push_back(
      test::error_line("Setup failed: " + std::string(failure) + ". Original files were restored automatically."));
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.lines, expected);

  EXPECT_FALSE(rollback_exists(w.world.game()));
  const auto restored = names_starting(w.world.game(), ".corvane-ruza5-restored-");
  ASSERT_EQ(restored.size(), 1u);
  std::map<std::string, std::string> game_files;
  for (auto& [name, content] : files_under(w.world.game())) {
    if (!name.starts_with(restored[0] + "/")) game_files.emplace(name, content);
  }
  EXPECT_EQ(game_files, before);
  // The backup holds every tracked file, and the journal the outcome.
  const fs::path moved = w.world.game() / restored[0];
  EXPECT_EQ(test::read_file(moved / "original/nvngx_dlss.dll"), "the game's DLSS 3.5");
  EXPECT_EQ(test::read_file(moved / "original/reshade-shaders/Shaders/Old.fx"), "old shader");
  auto journal = read_journal(test::read_file(moved / "journal.json"));
  ASSERT_TRUE(journal) << journal.error().chain_text();
  EXPECT_TRUE(journal->after.has_value());
  EXPECT_EQ(journal->before, journal->after);
  EXPECT_FALSE(fs::exists(moved / "setup.json"));
  EXPECT_TRUE(fs::is_empty(w.temp()));
}

TEST(InstallOperation, AFailingStepFailsTheInstallAndTheFolderIsRestored) {
  InstallWorld w;
  test::FakeServices net;  // answers nothing for the ReShade site, so the first step fails
  w.world.set_env("VELMORA_ENDPOINTS", net.endpoints_file().string());
  const auto before = files_under(w.world.game());
  const auto run = w.world.run("install");
  const std::string name = "ReShade (add-on build)";
  auto step = [&](std::string_view state, std::string_view detail) {
    return json{{"detail", detail}, {"event", "step"}, {"index", 0}, {"name", name}, {"state", state}, {"total", 4}}
        .dump();
  };
  const std::string lookup =
      json{{"event", "progress"}, {"message", "Looking up latest ReShade"}, {"percent", 0}}.dump();
  expect_restored_after(w, run, {step("Start", ""), lookup, step("Error", "ReShade: HTTP 404 Not Found")},
                        name + ": ReShade: HTTP 404 Not Found", before);
}

TEST(InstallOperation, UniversalRtxmfgBesideTheAdaUnlockIsRefusedAndUndone) {
  InstallWorld w;
  w.world.set_env("VELMORA_RTXMFG", "1");
  w.world.set_env("VELMORA_ADA_MFG", "");
  const auto before = files_under(w.world.game());
  expect_restored_after(w, w.world.run("install"), {},
                        "Universal RTXMFG and the OptiScaler build's own RTX 20/30/40 multi-frame generation unlock "
                        "cannot run together; untick one of them.",
                        before);
}

}  // namespace
}  // namespace corvane
