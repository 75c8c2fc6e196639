// An install whose step fails, through the built binary: the step's Error
// event, the exact "Setup failed" message, the game folder as it was and
// nothing temporary left anywhere; and the download progress an install
// shows while a component arrives.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/endpoints.h"
#include "net/download_cache.h"
#include "platform/os_error.h"
#include "support/fake_services.h"
#include "support/install_world.h"
#include "support/pe_writer.h"
#include "support/zip_fixture.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::FakeServices;
using test::InstallWorld;
using test::Reply;
using test::step_line;

constexpr std::string_view kVersion = "6.9.1";
constexpr std::string_view kAddonTag = "renodx-ruza5-4.70";
constexpr std::string_view kAddonAsset = "renodx-ruza5_4.70.zip";

std::string installer_link() { return fmt::format("/downloads/ReShade_Setup_{}_Addon.exe", kVersion); }

// The official add-on installer: an executable stub (padded to make it
// larger) carrying the archive with both DLLs at its end.
std::string reshade_installer(size_t padding = 0) {
  const std::string dll64 = test::PeWriter::pe32_plus().section(".rs64", "ReShade 64-bit").bytes();
  const std::string dll32 = test::PeWriter::pe32().section(".rs32", "ReShade 32-bit").bytes();
  return test::assemble_zip({{"ReShade64.dll", dll64}, {"ReShade32.dll", dll32}},
                            {.prefix = test::exe_stub() + std::string(padding, 'P')});
}

// The ReShade site links kVersion and serves `installer` for it.
void publish_reshade(FakeServices& net, Reply installer) {
  net.on(HostRole::ReshadeSite, "/",
         Reply::text(fmt::format(R"(<a href="{}">Download with add-on support</a>)", installer_link())));
  net.on(HostRole::ReshadeSite, installer_link(), std::move(installer));
}

// How a step's permission failure reads to the user.
std::string permission_message(std::string_view message, const fs::path& game_folder) {
  return std::string(message) + "\n\nWindows refused to write in " + game_folder.string() +
         ". Close the game, then right-click          velmora.exe and Run as administrator — or take ownership of "
         "the game folder          (Properties → Security), or move the game out of Program Files.";
}

// Every file of the download cache has its digest sidecar: nothing that
// failed a check or never finished stays there.
void expect_only_checked_cache_entries(const fs::path& local) {
  const fs::path cache = local / "velmora" / "downloads";
  if (!fs::exists(cache)) return;
  for (const auto& [name, content] : test::tree_of(cache)) {
    const fs::path entry = cache / name;
    if (entry == cache_sidecar_path(entry)) continue;
    EXPECT_TRUE(fs::exists(cache_sidecar_path(entry))) << name;
  }
}

struct StepFailureCase {
  std::string name;
  std::function<void(InstallWorld&, FakeServices&)> arrange;
  // The "step" lines up to the failure; with `failure` below they make the
  // error line.
  std::function<std::vector<std::string>(const InstallWorld&)> steps;
  std::function<std::string(const InstallWorld&)> failure;  // "{step}: {detail}"
  std::vector<std::string> placed;                          // files the install added before it failed
};

// The last step line's detail, prefixed with its step name.
std::string failure_of(std::string_view step, std::string detail) { return std::string(step) + ": " + detail; }

TEST(InstallFailures, AFailingStepEndsWithItsErrorAndTheFolderRestored) {
  const std::string reshade(test::kReshadeStep);
  const std::string addon(test::kAddonStep);
  const std::string checksum =
      "The renodx-ruza5.addon64 download does not match the reviewed component checksum. No component was installed.";
  const std::string redirect_refused = "download failed: ReShade: error following redirect for url (" +
                                       default_endpoints().url(HostRole::ReshadeSite, installer_link()) +
                                       "): Component redirect left the approved HTTPS sources";
  std::vector<StepFailureCase> cases = {
      {"a download answered with 404",  // nothing served: no version, then no installer
       [](InstallWorld&, FakeServices&) {},
       [&](const InstallWorld&) {
         return std::vector<std::string>{step_line(0, reshade, "Start"),
                                         step_line(0, reshade, "Error", "ReShade: HTTP 404 Not Found")};
       },
       [&](const InstallWorld&) { return failure_of(reshade, "ReShade: HTTP 404 Not Found"); },
       {}},
      {"a redirect to an unapproved host",
       [](InstallWorld&, FakeServices& net) {
         publish_reshade(net, Reply::redirect("https://mirror.example.net/ReShade_Setup.exe"));
       },
       [&](const InstallWorld&) {
         return std::vector<std::string>{
             step_line(0, reshade, "Start"),
             step_line(0, reshade, "Error", redirect_refused),
         };
       },
       [&](const InstallWorld&) { return failure_of(reshade, redirect_refused); },
       {}},
      {"a write refused in the game folder",
       [](InstallWorld& w, FakeServices& net) {
         publish_reshade(net, Reply::bytes(reshade_installer()));
         w.world.set_env("CORVANE_FAULT", "write:access-denied:path=*/dxgi.dll.velmora*");
       },
       [&](const InstallWorld& w) {
         return std::vector<std::string>{
             step_line(0, reshade, "Start"),
             step_line(0, reshade, "Error", permission_message("Access is denied. (os error 13)", w.world.game())),
         };
       },
       [&](const InstallWorld& w) {
         return failure_of(reshade, permission_message("Access is denied. (os error 13)", w.world.game()));
       },
       {"dxgi.dll"}},
      {"a digest that does not match its checksum pin",
       [](InstallWorld&, FakeServices& net) {
         publish_reshade(net, Reply::bytes(reshade_installer()));
         const std::string addon_zip = test::assemble_zip({{"renodx-ruza5.addon64", "the DLSS 5 add-on"}});
         net.add_release(net.repository(Repo::AddonBuilds),
                         test::FakeRelease(std::string(kAddonTag), {{std::string(kAddonAsset), addon_zip}}));
         net.edit_endpoints([](json& endpoints) { endpoints["checksum_pins"]["dlss5_addon"] = std::string(64, 'a'); });
       },
       [&](const InstallWorld&) {
         return std::vector<std::string>{
             step_line(0, reshade, "Start"),
             step_line(0, reshade, "Done", "dxgi.dll"),
             step_line(1, addon, "Start"),
             step_line(1, addon, "Error", checksum),
         };
       },
       [&](const InstallWorld&) { return failure_of(addon, checksum); },
       {"dxgi.dll", "dxgi.dll.velmora"}},
  };
  // A step that throws fails like one that returns its error: ReShade is in
  // place when the add-on step throws, and comes out again.
  for (const auto& thrown : std::vector<std::pair<std::string, std::string>>{
           {"bad-alloc", "The engine ran out of memory. Close other programs and try again."},
           {"exception", "The engine stopped on an unexpected failure: injected at step 1"},
           {"other", "The engine stopped on an unexpected failure: unknown exception"}}) {
    const std::string kind = thrown.first;
    const std::string detail = thrown.second;
    cases.push_back({"a step that throws " + kind,
                     [kind](InstallWorld& w, FakeServices& net) {
                       publish_reshade(net, Reply::bytes(reshade_installer()));
                       w.world.set_env("CORVANE_TEST_THROW_AT_STEP", "1:" + kind);
                     },
                     [&, detail](const InstallWorld&) {
                       return std::vector<std::string>{
                           step_line(0, reshade, "Start"),
                           step_line(0, reshade, "Done", "dxgi.dll"),
                           step_line(1, addon, "Start"),
                           step_line(1, addon, "Error", detail),
                       };
                     },
                     [&, detail](const InstallWorld&) { return failure_of(addon, detail); },
                     {"dxgi.dll", "dxgi.dll.velmora"}});
  }
  for (const StepFailureCase& c : cases) {
    SCOPED_TRACE(c.name);
    InstallWorld w;
    FakeServices net;
    c.arrange(w, net);
    w.world.set_env("VELMORA_ENDPOINTS", net.endpoints_file().string());
    const auto game_before = test::tree_of(w.world.game());

    const auto run = w.world.run("install");
    EXPECT_EQ(run.exit_code, 1);
    ASSERT_FALSE(run.lines.empty());
    EXPECT_EQ(run.lines.front(), test::backup_line());
    std::vector<std::string> expected = c.steps(w);
    expected.push_back(test::restored_error_line(c.failure(w)));
    EXPECT_EQ(test::without_progress(run.lines), expected);
    test::expect_restored(w, game_before, c.placed);
    expect_only_checked_cache_entries(w.local());
  }
}

// An exception between steps, in the probe after the ReShade step, ends the
// install like a failed step although no step is to blame: no step Error
// line, the exception's words alone as the failure, the outcome recorded and
// the folder restored. The game is then as after any failed install: inspect
// reads it as before, restore finds nothing to put back, and the next install
// runs its steps rather than stopping at an unfinished rollback folder.
TEST(InstallFailures, AThrowBetweenStepsEndsTheInstallAndRestoresTheFolder) {
  const std::string reshade(test::kReshadeStep);
  const std::string addon(test::kAddonStep);
  for (const auto& [kind, failure] : std::vector<std::pair<std::string, std::string>>{
           {"bad-alloc", "The engine ran out of memory. Close other programs and try again."},
           {"exception", "The engine stopped on an unexpected failure: injected after step 0"},
           {"other", "The engine stopped on an unexpected failure: unknown exception"}}) {
    SCOPED_TRACE(kind);
    InstallWorld w;
    FakeServices net;
    publish_reshade(net, Reply::bytes(reshade_installer()));
    w.world.set_env("VELMORA_ENDPOINTS", net.endpoints_file().string());
    const json inspected = test::result_data(w.world.run("inspect"));
    const auto game_before = test::tree_of(w.world.game());

    w.world.set_env("CORVANE_TEST_THROW_AFTER_STEP", "0:" + kind);
    const auto run = w.world.run("install");
    EXPECT_EQ(run.exit_code, 1);
    ASSERT_FALSE(run.lines.empty());
    EXPECT_EQ(run.lines.front(), test::backup_line());
    EXPECT_EQ(test::without_progress(run.lines), (std::vector<std::string>{
                                                     step_line(0, reshade, "Start"),
                                                     step_line(0, reshade, "Done", "dxgi.dll"),
                                                     test::restored_error_line(failure),
                                                 }));
    test::expect_restored(w, game_before, {"dxgi.dll", "dxgi.dll.velmora"});
    const auto game_after = test::tree_of(w.world.game());
    w.world.set_env("CORVANE_TEST_THROW_AFTER_STEP", std::nullopt);

    EXPECT_EQ(test::result_data(w.world.run("inspect")), inspected);
    const auto restore = w.world.run("restore");
    EXPECT_EQ(restore.exit_code, 1);
    // There is no rollback folder left to read, as after any restored install.
    EXPECT_EQ(restore.lines, std::vector<std::string>{test::error_line(platform::os_error_text(ENOENT))});
    EXPECT_EQ(test::tree_of(w.world.game()), game_after);

    // Without the throw the add-on step is reached, and fails for want of its
    // release.
    const auto again = w.world.run("install");
    EXPECT_EQ(again.exit_code, 1);
    const auto lines = test::without_progress(again.lines);
    ASSERT_GE(lines.size(), 4u) << again.stdout_text;
    EXPECT_EQ(lines[1], step_line(0, reshade, "Done", "dxgi.dll"));
    EXPECT_EQ(lines[2], step_line(1, addon, "Start"));
    const std::string message = json::parse(lines.back()).value("message", "");
    EXPECT_TRUE(message.starts_with("Setup failed: " + addon + ": ")) << message;
    EXPECT_TRUE(message.ends_with(". Original files were restored automatically.")) << message;
    EXPECT_EQ(test::names_starting(w.world.game(), ".corvane-ruza5-restored-").size(), 2u);
  }
}

// A write past the engine's file-size limit fails like any failed write: in
// the backup (a tracked file larger than the limit) the install stops before
// any step, in a step (a download larger than it) the folder is restored;
// either way the run ends with its error line, not by a signal.
TEST(InstallFailures, AFileSizeLimitFailsTheWriteNotTheRun) {
  constexpr uint64_t kLimit = 128 * 1024;
  {
    SCOPED_TRACE("the backup");
    InstallWorld w;
    w.world.write("Big.dll", std::string(2 * kLimit, 'B'));
    const auto game_before = test::tree_of(w.world.game());
    test::EngineInvocation install = w.world.invocation("install", w.world.exe());
    install.file_size_limit_bytes = kLimit;
    const auto run = test::run_engine_binary(install);
    EXPECT_EQ(run.exit_code, 1) << run.stdout_text;
    ASSERT_EQ(run.lines.size(), 2u) << run.stdout_text;
    EXPECT_EQ(run.lines.front(), test::backup_line());
    const std::string message = json::parse(run.lines.back()).value("message", "");
    EXPECT_TRUE(message.starts_with("Could not back up the original files: ")) << message;
    EXPECT_NE(message.find(platform::os_error_text(EFBIG)), std::string::npos) << message;
    EXPECT_TRUE(message.ends_with(". No game files were changed.")) << message;
    EXPECT_EQ(test::tree_of(w.world.game()), game_before);
  }
  {
    SCOPED_TRACE("a download");
    InstallWorld w;
    FakeServices net;
    publish_reshade(net, Reply::bytes(reshade_installer(2 * kLimit)));
    w.world.set_env("VELMORA_ENDPOINTS", net.endpoints_file().string());
    const auto game_before = test::tree_of(w.world.game());
    test::EngineInvocation install = w.world.invocation("install", w.world.exe());
    install.file_size_limit_bytes = kLimit;
    const auto run = test::run_engine_binary(install);
    EXPECT_EQ(run.exit_code, 1) << run.stdout_text;
    const auto lines = test::without_progress(run.lines);
    ASSERT_EQ(lines.size(), 3u) << run.stdout_text;
    EXPECT_EQ(lines[0], step_line(0, test::kReshadeStep, "Start"));
    const json error_step = json::parse(lines[1]);
    EXPECT_EQ(error_step["state"], "Error");
    const std::string detail = error_step["detail"];
    EXPECT_NE(detail.find(platform::os_error_text(EFBIG)), std::string::npos) << detail;
    EXPECT_EQ(lines[2], test::restored_error_line(failure_of(test::kReshadeStep, detail)));
    test::expect_restored(w, game_before);
  }
}

// A 2 MB installer that pauses half-way, as a slow line would: the install
// reports it while it arrives, not only when it is done.
TEST(InstallProgress, ADownloadReportsItsProgressAsItArrives) {
  InstallWorld w;
  FakeServices net;
  Reply installer = Reply::bytes(reshade_installer(2 * 1024 * 1024));
  const uint64_t size = installer.body.size();
  installer.stall_after = size / 2;
  installer.stall = std::chrono::milliseconds(400);
  publish_reshade(net, installer);
  w.world.set_env("VELMORA_ENDPOINTS", net.endpoints_file().string());

  const auto run = w.world.run("install");
  // The ReShade step's lines, between its Start and its Done.
  const auto start = std::find(run.lines.begin(), run.lines.end(), step_line(0, test::kReshadeStep, "Start"));
  const auto done = std::find(run.lines.begin(), run.lines.end(), step_line(0, test::kReshadeStep, "Done", "dxgi.dll"));
  ASSERT_TRUE(start < done) << run.stdout_text;
  std::vector<json> downloads;
  std::vector<json> progress;
  for (auto line = start; line != done; ++line) {
    json event = json::parse(*line);
    if (event["event"] == "download") downloads.push_back(event);
    const std::string message = event.value("message", "");
    if (event["event"] == "progress" && message.starts_with("ReShade: ")) progress.push_back(event);
  }

  // From nothing, through a part, to the whole, each report further on.
  ASSERT_GE(downloads.size(), 3u) << run.stdout_text;
  EXPECT_EQ(downloads.front()["downloadedBytes"], 0);
  EXPECT_EQ(downloads.back()["downloadedBytes"], size);
  for (size_t i = 1; i < downloads.size(); ++i) {
    EXPECT_GT(downloads[i]["downloadedBytes"], downloads[i - 1]["downloadedBytes"]);
    EXPECT_GE(downloads[i]["percent"], downloads[i - 1]["percent"]);
  }
  const auto part_way = std::count_if(downloads.begin(), downloads.end(), [&](const json& event) {
    return event["downloadedBytes"] > 0 && event["downloadedBytes"] < size;
  });
  EXPECT_GE(part_way, 1) << run.stdout_text;
  for (const json& event : downloads) {
    EXPECT_EQ(event["totalBytes"], size);
    EXPECT_LE(event["percent"], 99);
    EXPECT_TRUE(event["message"].get<std::string>().starts_with("ReShade: ")) << event;
    EXPECT_TRUE(event["message"].get<std::string>().ends_with(" / 2.0 MB")) << event;
  }

  // The progress lines follow the same reports, then say it is done.
  ASSERT_EQ(progress.size(), downloads.size() + 1) << run.stdout_text;
  for (size_t i = 1; i < progress.size(); ++i) EXPECT_GE(progress[i]["percent"], progress[i - 1]["percent"]);
  EXPECT_EQ(progress.back(), (json{{"event", "progress"}, {"message", "ReShade: downloaded"}, {"percent", 100}}));
}

}  // namespace
}  // namespace corvane
