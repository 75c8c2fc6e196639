// The "install" operation through the built binary: every refusal with its
// exact message and nothing changed, a backup that fails half-way, and one
// engine at a time on a game folder.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <thread>

#include <nlohmann/json.hpp>

#include "installer/install_operation.h"
#include "journal/game_folder_lock.h"
#include "journal/rollback_folder.h"
#include "main/inspect_report.h"
#include "setup/route.h"
#include "support/fake_services.h"
#include "support/inspect_expectations.h"
#include "support/install_world.h"
#include "support/pe_writer.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::InstallWorld;

constexpr std::string_view kRollbackExists =
    "A RUZA5 setup or unfinished rollback already exists. Restore it before changing the setup.";
constexpr std::string_view kExistingIntegration =
    "An existing graphics integration is present. This prototype will not overwrite it. Remove it with its "
    "original manager before installing here.";

// Where a refusal stops the install.
enum class Refused {
  BeforeBackup,         // before the backup is announced
  AtTheRollbackFolder,  // once announced, before anything is written
  AfterBackup,          // by the install itself: the backup is restored at once
};

struct RefusalCase {
  std::string name;
  std::function<void(InstallWorld&)> arrange;
  json request;  // the fields besides operation and target
  std::string message;
  Refused when;
};

TEST(InstallOperation, EveryRefusalGivesItsMessageAndChangesNothing) {
  const std::string rtxmfg_refusal(kRtxmfgWithMfgUnlockRefusal);
  const std::vector<RefusalCase> cases = {
      {"two compatibility errors",  // 32-bit, no graphics API of its own
       [](InstallWorld& w) { test::PeWriter::pe32().write(w.world.exe()); }, json::object(),
       std::string(k32BitGameMessage) + "\n" + std::string(kUnsupportedApiMessage), Refused::BeforeBackup},
      {"a Vulkan game on the ReShade route",
       [](InstallWorld& w) {
         test::PeWriter::pe32_plus().import("vulkan-1.dll", {"vkCreateInstance"}).write(w.world.exe());
       },
       {{"route", "reshade"}},
       std::string(kUnsupportedApiMessage),
       Refused::BeforeBackup},
      {"an existing integration beside a rollback folder",
       [](InstallWorld& w) {
         w.world.back_up();
         w.world.write("dxgi.dll", test::reshade_dll_bytes());
       },
       json::object(), std::string(kExistingIntegration), Refused::BeforeBackup},
      {"OptiScaler without the game's DLSS inputs",
       [](InstallWorld&) {},
       {{"route", "optiscaler"}, {"inputMode", "feeder"}},
       std::string(kOptiScalerNeedsNativeDlss),
       Refused::BeforeBackup},
      {"an unknown route",
       [](InstallWorld&) {},
       {{"route", "dlss"}},
       std::string(kUnknownRoute),
       Refused::BeforeBackup},
      {"a rollback folder already there", [](InstallWorld& w) { w.world.back_up(); }, json::object(),
       std::string(kRollbackExists), Refused::AtTheRollbackFolder},
      {"Universal RTXMFG with the Ada unlock",
       [](InstallWorld& w) {
         w.world.set_env("VELMORA_RTXMFG", "1");
         w.world.set_env("VELMORA_ADA_MFG", "");
       },
       json::object(), rtxmfg_refusal, Refused::AfterBackup},
      {"Universal RTXMFG with the Ampere unlock on the OptiScaler route",
       [](InstallWorld& w) {
         w.world.set_env("VELMORA_RTXMFG", "1");
         w.world.set_env("VELMORA_AMPERE_MFG", "1");
       },
       {{"route", "optiscaler"}},
       rtxmfg_refusal,
       Refused::AfterBackup},
  };
  for (const RefusalCase& c : cases) {
    SCOPED_TRACE(c.name);
    InstallWorld w;
    c.arrange(w);
    const auto game_before = test::tree_of(w.world.game());
    const auto local_before = test::tree_of(w.local());

    const auto run = w.world.run("install", w.world.exe(), c.request);
    EXPECT_EQ(run.exit_code, 1);
    switch (c.when) {
      case Refused::BeforeBackup:
        EXPECT_EQ(run.lines, std::vector<std::string>{test::error_line(c.message)});
        EXPECT_EQ(test::tree_of(w.world.game()), game_before);
        break;
      case Refused::AtTheRollbackFolder:
        EXPECT_EQ(run.lines, (std::vector<std::string>{test::backup_line(), test::error_line(c.message)}));
        EXPECT_EQ(test::tree_of(w.world.game()), game_before);
        break;
      case Refused::AfterBackup:
        EXPECT_EQ(run.lines, (std::vector<std::string>{test::backup_line(), test::restored_error_line(c.message)}));
        test::expect_restored(w, game_before);
        break;
    }
    EXPECT_EQ(test::tree_of(w.local()), local_before);
    EXPECT_TRUE(fs::is_empty(w.temp()));
  }
}

struct BackupFaultCase {
  const char* fault;  // CORVANE_FAULT
  std::string cause;  // what the message says went wrong
};

// A backup that fails before its journal is written changed no game file:
// the half-made rollback folder goes again, so it cannot block the next
// install as a folder that no restore can use.
TEST(InstallOperation, AFailedBackupRemovesItsRollbackFolderAndTheNextInstallProceeds) {
  const BackupFaultCase cases[] = {
      {"write:access-denied:path=*/original/Engine.ini", "copying Engine.ini: Access is denied. (os error 13)"},
      {"mkdir:disk-full:path=*/original/reshade-shaders",
       "copying reshade-shaders/Shaders/Old.fx: No space left on device (os error 28)"},
      {"write:disk-full:path=*/journal.next", "writing journal.json: No space left on device (os error 28)"},
      {"rename:in-use:path=*/journal.json", "writing journal.json: Device or resource busy (os error 16)"},
  };
  for (const BackupFaultCase& c : cases) {
    SCOPED_TRACE(c.fault);
    InstallWorld w;
    const auto game_before = test::tree_of(w.world.game());
    w.world.set_env("CORVANE_FAULT", c.fault);
    const auto run = w.world.run("install");
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(
        run.lines,
        (std::vector<std::string>{
            test::backup_line(),
            test::error_line("Could not back up the original files: " + c.cause + ". No game files were changed."),
        }));
    EXPECT_EQ(test::tree_of(w.world.game()), game_before);

    // The next install backs up again; it fails later, for want of a download
    // client, and is restored.
    w.world.set_env("CORVANE_FAULT", std::nullopt);
    const auto next = w.world.run("install");
    ASSERT_FALSE(next.lines.empty());
    const std::string message = json::parse(next.lines.back()).value("message", "");
    EXPECT_TRUE(message.starts_with("Setup failed: ") &&
                message.ends_with("Original files were restored automatically."))
        << message;
    test::expect_restored(w, game_before);
  }
}

TEST(InstallOperation, ABackupWhoseFolderCannotBeRemovedEitherSaysSo) {
  InstallWorld w;
  const auto game_before = test::tree_of(w.world.game());
  w.world.set_env("CORVANE_FAULT", "write:disk-full:path=*/journal.next;remove:in-use:path=*/.corvane-ruza5-rollback");
  const auto run = w.world.run("install");
  EXPECT_EQ(run.exit_code, 1);
  const fs::path folder = rollback_folder(w.world.game());
  EXPECT_EQ(run.lines,
            (std::vector<std::string>{
                test::backup_line(),
                test::error_line("Could not back up the original files: writing journal.json: No space left on "
                                 "device (os error 28). No game files were changed, but the unfinished rollback "
                                 "folder " +
                                 folder.string() +
                                 " could not be removed: Device or resource busy (os error 16). Remove it before "
                                 "installing again."),
            }));
  // The game's own files are as they were; what is left is the folder named.
  std::map<std::string, std::string> game_after;
  for (auto& [name, content] : test::tree_of(w.world.game())) {
    if (!name.starts_with(std::string(kRollbackFolderName))) game_after.emplace(name, content);
  }
  EXPECT_EQ(game_after, game_before);
}

// The first install waits for the ReShade site while the second one starts.
TEST(InstallOperation, ASecondInstallDuringOneFailsAtOnceAndChangesNothing) {
  InstallWorld w;
  test::FakeServices net;
  w.world.set_env("VELMORA_ENDPOINTS", net.endpoints_file().string());
  test::Reply slow = test::Reply::with_status(404);
  slow.head_delay = std::chrono::milliseconds(1500);
  net.on(HostRole::ReshadeSite, "/", slow);
  const auto game_before = test::tree_of(w.world.game());

  auto first = std::async(std::launch::async, [&] { return w.world.run("install"); });
  // The rollback folder shows that the first install holds the folder.
  for (int i = 0; i < 500 && !rollback_exists(w.world.game()); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(rollback_exists(w.world.game()));
  const auto second = w.world.run("install");
  test::expect_error(second, "Another RUZA5 engine is already changing the game folder " + w.world.game().string() +
                                 ". Wait until it has finished, then try again; no files were changed.");
  EXPECT_TRUE(net.count(HostRole::ReshadeSite, "/") <= 1u);

  const auto finished = first.get();
  ASSERT_FALSE(finished.lines.empty());
  EXPECT_EQ(finished.lines.back(),
            test::restored_error_line(std::string(test::kReshadeStep) + ": ReShade: HTTP 404 Not Found"));
  test::expect_restored(w, game_before);
}

}  // namespace
}  // namespace corvane
