/*
 * Tests for the Ferrow add-on install step and the removal steps around it. Each test runs against
 * a StepWorld, which supplies a game folder, a scripted network, environment switches and recorded
 * progress. The FerrowAddonStep fixture publishes a release list to the add-on builds repository.
 * Its tests run install_ferrow_addon through world.run and check four things: the returned
 * StepFiles, the files left in the game folder, the progress messages and the request or download
 * counts. Scoped fault plans make a chosen write or removal fail, so the tests can check the error
 * chain text and what stays on disk. The removal tests share expect_removal.
 */
#include "installer/steps/ferrow_steps.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>

#include <fmt/format.h>

#include "installer/steps/step_world.h"
#include "platform/fault_injection.h"
#include "support/zip_fixture.h"

namespace corvane {
namespace {

using platform::FaultOp;
using platform::FaultPlan;
using platform::InjectedError;
using platform::ScopedFault;
using test::FakeRelease;
using test::Reply;
using Files = std::map<std::string, std::string>;

// Each value is used as the add-on bytes inside a release zip, so reading the placed file shows
// which build was installed. Build 1.10 must beat 1.2 even though "1.2" sorts later as text.
const std::string kFerrow110 = "Ferrow 1.10";
const std::string kFerrow12 = "Ferrow 1.2";

// The zip holds a readme and the add-on under bin/. A correct install places only
// renodx-dlss.addon64 at the folder root, so neither the readme nor the bin/ prefix may appear in
// game_files.
std::string ferrow_zip(const std::string& bytes) {
  return test::assemble_zip({{"readme.txt", "read me"}, {"bin/renodx-dlss.addon64", bytes}});
}

// Every file of the game folder but the executable, with its content.
Files game_files(const test::StepWorld& world) {
  // Keys are paths relative to the game folder in generic form with forward slashes. This is why
  // host64 entries compare equal to the keys that expect_removal builds. Directories and Game.exe
  // are skipped, so an untouched folder yields an empty map.
  Files files;
  for (const auto& entry : fs::recursive_directory_iterator(world.game_dir)) {
    if (!entry.is_regular_file() || entry.path().filename() == "Game.exe") continue;
    files[fs::relative(entry.path(), world.game_dir).generic_string()] = test::read_file(entry.path());
  }
  return files;
}

// A fresh StepWorld is built for every test. publish must run before world.run, or the repository
// has no releases for the step to find.
class FerrowAddonStep : public ::testing::Test {
 protected:
  // The add-on repository as GitHub lists it, newest first: a pre-release, a
  // tag that is not a version, the newest stable build, and an older one
  // that sorts after it as text. The DLSS 5 add-on builds share it.
  void publish(test::StepWorld& w) {
    // The repository name comes from the fake network, so no test hard-codes an owner.
    const std::string repo = w.net.repository(Repo::AddonBuilds);
    // Of these five, only the two renodx-dlss-RQ- tags with purely numeric versions are stable.
    // The rc1 tag is a pre-release, "next" is no number and ruza5 has another prefix.
    w.net.add_release(repo, FakeRelease("renodx-dlss-RQ-2.0-rc1", {{"renodx-dlss-2.0.zip", ferrow_zip("rc")}}));
    w.net.add_release(repo, FakeRelease("renodx-dlss-RQ-next", {{"renodx-dlss-next.zip", ferrow_zip("next")}}));
    w.net.add_release(repo, FakeRelease("renodx-ruza5-8.1", {{"renodx-ruza5_8.1.zip", ferrow_zip("ruza5")}}));
    w.net.add_release(repo, FakeRelease("renodx-dlss-RQ-1.10", {{"renodx-dlss-1.10.zip", ferrow_zip(kFerrow110)}}));
    w.net.add_release(repo, FakeRelease("renodx-dlss-RQ-1.2", {{"renodx-dlss-1.2.zip", ferrow_zip(kFerrow12)}}));
  }
  // This is the exact API path the step is expected to request. The tests use it both to override
  // the reply and to count how often it was asked.
  std::string api_target(const test::StepWorld& w) const {
    return fmt::format("/repos/{}/releases?per_page=100", w.net.repository(Repo::AddonBuilds));
  }

  test::StepWorld world;
};

// The install flow pins the DLSS 5 add-on build and leaves VELMORA_RENODX_STABLE
// unset; neither touches the Ferrow choice, which takes stable builds only.
TEST_F(FerrowAddonStep, FreshInstallTakesTheNewestStableBuildWhateverTheAddonPin) {
  publish(world);
  // The pin names a ruza5 tag, yet the expected result is still the 1.10 Ferrow build, which shows
  // the pin is not consulted. ScopedEnv unsets the variable when the test ends.
  test::ScopedEnv pin("VELMORA_RENODX_TAG", "renodx-ruza5-4.70");
  auto files = world.run(install_ferrow_addon);
  ASSERT_TRUE(files) << files.error().chain_text();
  EXPECT_EQ(*files, StepFiles{"renodx-dlss.addon64 (renodx-dlss-RQ-1.10)"});
  // Three files are expected: the add-on holding the 1.10 zip's bytes, a .velmora marker holding
  // the tag it came from, and an empty .chosen.velmora marker.
  EXPECT_EQ(game_files(world), (Files{{"renodx-dlss.addon64", kFerrow110},
                                      {"renodx-dlss.addon64.velmora", "renodx-dlss-RQ-1.10"},
                                      {"renodx-dlss.addon64.chosen.velmora", ""}}));
  EXPECT_EQ(world.progress_messages().front(), "Looking up Ferrow DLSS add-on releases");
  // The API answered; no release page was read.
  EXPECT_EQ(world.net.count(HostRole::GithubWeb, "/" + world.net.repository(Repo::AddonBuilds) + "/releases?page=1"),
            0u);
  // A successful run leaves no temporary download or staging files in the world's directory.
  EXPECT_TRUE(test::StepWorld::temporary_files(world.dir.path()).empty());
}

TEST_F(FerrowAddonStep, ReleasePagesAnswerWhenTheApiGivesNoStableBuild) {
  struct Case {
    const char* name;
    // Each case sets up the fake API to fail in its own way before the step runs. api_asked says
    // whether the step should still have made its one API request.
    std::function<void(test::StepWorld&)> break_api;
    bool api_asked;
  };
  const Case cases[] = {
      {"API refused",
       [this](test::StepWorld& w) { w.net.on(HostRole::GithubApi, api_target(w), Reply::with_status(403)); }, true},
      {"API answer not a list",
       [this](test::StepWorld& w) {
         // The reply is a JSON object rather than an array, so there is no release list to read
         // from it.
         w.net.on(HostRole::GithubApi, api_target(w), Reply::json({{"message", "rate limited"}}));
       },
       true},
      {"API lists a pre-release only",
       [this](test::StepWorld& w) {
         // The API's only release is a beta, so the API gives no stable build. Its asset URL is
         // never fetched, because the step falls back to the release pages instead.
         const nlohmann::json rc = {
             {"tag_name", "renodx-dlss-RQ-3.0-beta"},
             {"assets", {{{"name", "a.zip"}, {"browser_download_url", "https://example.invalid/a.zip"}}}}};
         w.net.on(HostRole::GithubApi, api_target(w), Reply::json(nlohmann::json::array({rc})));
       },
       true},
      {"VELMORA_NO_API", [](test::StepWorld&) {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new world per case keeps request counts from carrying over between cases.
    test::StepWorld w;
    publish(w);
    c.break_api(w);
    // The optional holds the ScopedEnv, so the variable is set only for the VELMORA_NO_API case
    // and is unset again at the end of each pass.
    std::optional<test::ScopedEnv> no_api;
    if (!c.api_asked) no_api.emplace("VELMORA_NO_API", "");
    auto files = w.run(install_ferrow_addon);
    ASSERT_TRUE(files) << files.error().chain_text();
    EXPECT_EQ(*files, StepFiles{"renodx-dlss.addon64 (renodx-dlss-RQ-1.10)"});
    EXPECT_EQ(w.read("renodx-dlss.addon64"), kFerrow110);
    // A broken API is asked exactly once before the release pages answer. With VELMORA_NO_API set,
    // it is asked zero times.
    EXPECT_EQ(w.net.count(HostRole::GithubApi, api_target(w)), c.api_asked ? 1u : 0u);
  }
}

TEST_F(FerrowAddonStep, NoStableBuildFailsNamingTheReleaseList) {
  const std::string repo = world.net.repository(Repo::AddonBuilds);
  // With a beta, a non-numbered tag and another prefix published, no stable Ferrow tag exists. The
  // step must fail before it downloads or writes anything.
  world.net.add_release(repo, FakeRelease("renodx-dlss-RQ-2.0-beta", {{"b.zip", ferrow_zip("beta")}}));
  world.net.add_release(repo, FakeRelease("renodx-dlss-RQ-latest", {{"l.zip", ferrow_zip("latest")}}));
  world.net.add_release(repo, FakeRelease("renodx-ruza5-8.1", {{"r.zip", ferrow_zip("ruza5")}}));
  auto files = world.run(install_ferrow_addon);
  ASSERT_FALSE(files);
  // The error names the web host's release list, not the API path.
  EXPECT_EQ(files.error().chain_text(), fmt::format("no stable renodx-dlss-RQ- release on {}/{}/releases",
                                                    world.net.host(HostRole::GithubWeb), repo));
  EXPECT_TRUE(game_files(world).empty());
  EXPECT_EQ(world.downloads(), 0u);
}

TEST_F(FerrowAddonStep, InstalledAddonIsJudgedByItsMarker) {
  publish(world);
  struct Case {
    const char* name;
    std::optional<std::string> marker;
    StepFiles expected;
    Files after;
    bool downloads;
  };
  // The .velmora marker decides ownership. Without it, the file counts as someone else's: nothing
  // is written and no chosen marker is added.
  const Case cases[] = {
      {"someone else's (no marker): nothing written",
       std::nullopt,
       {"renodx-dlss.addon64 present (not placed by this tool)"},
       {{"renodx-dlss.addon64", "theirs"}},
       false},
      {"current (trimmed marker)",
       " renodx-dlss-RQ-1.10\n",
       {"renodx-dlss.addon64 already current (renodx-dlss-RQ-1.10)"},
       {{"renodx-dlss.addon64", "theirs"},
        {"renodx-dlss.addon64.velmora", " renodx-dlss-RQ-1.10\n"},
        {"renodx-dlss.addon64.chosen.velmora", ""}},
       false},
      {"stale: refreshed",
       "renodx-dlss-RQ-1.2",
       {"renodx-dlss.addon64 (renodx-dlss-RQ-1.10)"},
       {{"renodx-dlss.addon64", kFerrow110},
        {"renodx-dlss.addon64.velmora", "renodx-dlss-RQ-1.10"},
        {"renodx-dlss.addon64.chosen.velmora", ""}},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from a cleared game folder, seeded only with the files it names.
    fs::remove_all(world.game_dir);
    world.put("renodx-dlss.addon64", "theirs");
    if (c.marker) world.put("renodx-dlss.addon64.velmora", *c.marker);
    // Clearing the recorded calls means the progress check below sees only this case's messages.
    world.progress.calls.clear();
    // The download counter keeps counting across runs of the same world. Comparing against its
    // value before the run tells whether this run downloaded.
    const size_t downloads = world.downloads();
    auto files = world.run(install_ferrow_addon);
    ASSERT_TRUE(files) << files.error().chain_text();
    EXPECT_EQ(*files, c.expected);
    EXPECT_EQ(game_files(world), c.after);
    EXPECT_EQ(world.downloads() > downloads, c.downloads);
    // The refresh message should appear exactly in the case that downloads.
    EXPECT_EQ(world.progressed(0, "renodx-dlss.addon64: renodx-dlss-RQ-1.10 is out, refreshing"), c.downloads);
  }
}

TEST_F(FerrowAddonStep, AChosenMarkerThatCannotBeWrittenEndsTheStep) {
  publish(world);
  world.put("renodx-dlss.addon64", "ours");
  world.put("renodx-dlss.addon64.velmora", "renodx-dlss-RQ-1.10");
  // The marker already matches the newest tag, so nothing is downloaded. The only write left is
  // the chosen marker, and its failure must fail the step with the OS message in the chain.
  ScopedFault fault(FaultPlan::at_path(FaultOp::Write, "*chosen.velmora*", InjectedError::DiskFull));
  auto files = world.run(install_ferrow_addon);
  ASSERT_FALSE(files);
  EXPECT_NE(files.error().chain_text().find("No space left on device"), std::string::npos)
      << files.error().chain_text();
}

TEST(FerrowStableTags, OnlyNumberedStableTagsOfThePrefixCount) {
  // The parsed key keeps the version as numbers, so {1, 10} compares above {1, 2}.
  const auto stable = next_stable_tag("renodx-dlss-RQ-1.10");
  ASSERT_TRUE(stable);
  EXPECT_EQ(stable->tag, "renodx-dlss-RQ-1.10");
  EXPECT_EQ(stable->key.numbers, (std::vector<uint64_t>{1, 10}));
  // Rejected in turn: a pre-release suffix, an upper-case one, a v before the number, an empty
  // version, and another prefix.
  for (const char* tag : {"renodx-dlss-RQ-2.0-rc1", "renodx-dlss-RQ-2.0-BETA", "renodx-dlss-RQ-v2.0", "renodx-dlss-RQ-",
                          "renodx-ruza5-8.1"}) {
    EXPECT_FALSE(next_stable_tag(tag)) << tag;
  }
}

// Describes one removal case: the files seeded before the run, the StepFiles the step returns, its
// one progress message, and the files left afterwards.
struct RemovalCase {
  const char* name;
  Files before;
  StepFiles expected;
  const char* progress;
  Files after;
};

// Runs `step` on a folder holding `before` (in the add-on folder `folder`)
// and compares what it returned, said and left.
void expect_removal(const std::function<Result<StepFiles>(const StepContext&)>& step, const RemovalCase& c,
                    const fs::path& folder = {}) {
  SCOPED_TRACE(c.name);
  test::StepWorld world;
  // A non-empty folder stands for a 32-bit game's add-on folder. Both the seeded paths and the
  // expected paths are prefixed with it.
  if (!folder.empty()) world.game.bitness = 32;
  for (const auto& [name, bytes] : c.before) world.put(folder / name, bytes);
  auto files = world.run(step);
  ASSERT_TRUE(files) << files.error().chain_text();
  EXPECT_EQ(*files, c.expected);
  // Every removal step is expected to report exactly one progress message.
  EXPECT_EQ(world.progress_messages(), std::vector<std::string>{c.progress});
  Files expected_after;
  for (const auto& [name, bytes] : c.after) expected_after[(folder / name).generic_string()] = bytes;
  EXPECT_EQ(game_files(world), expected_after);
  // Removal steps must make no network request at all.
  EXPECT_TRUE(world.net.requests().empty());
}

TEST(RemoveFerrowAddon, RemovesTheAddonAndItsMarkersFromTheAddonFolder) {
  const Files all = {{"renodx-dlss.addon64", "a"},
                     {"renodx-dlss.addon64.velmora", "renodx-dlss-RQ-1.10"},
                     {"renodx-dlss.addon64.chosen.velmora", ""},
                     {"other.addon64", "o"}};
  // The chosen marker is deleted with the rest but never appears in the returned list. A chosen
  // marker alone counts as nothing to remove.
  const RemovalCase cases[] = {
      {"all three",
       all,
       {"renodx-dlss.addon64", "renodx-dlss.addon64.velmora"},
       "Ferrow add-on removed",
       {{"other.addon64", "o"}}},
      {"a marker without its add-on",
       {{"renodx-dlss.addon64.velmora", "renodx-dlss-RQ-1.10"}},
       {"renodx-dlss.addon64.velmora"},
       "Ferrow add-on removed",
       {}},
      {"only the chosen marker, which is not listed",
       {{"renodx-dlss.addon64.chosen.velmora", ""}},
       {},
       "no Ferrow add-on to remove",
       {}},
      {"nothing", {{"other.addon64", "o"}}, {}, "no Ferrow add-on to remove", {{"other.addon64", "o"}}},
  };
  for (const RemovalCase& c : cases) expect_removal(remove_ferrow_addon, c);
  // A 32-bit game keeps its add-ons in host64.
  expect_removal(remove_ferrow_addon, cases[0], "host64");
}

TEST(RemoveFerrowAddon, AnAddonSomeoneElsePlacedRefusesAndStays) {
  // The add-on has a chosen marker but no .velmora marker, so the step refuses. It deletes
  // nothing, not even the chosen marker.
  test::StepWorld world;
  world.put("renodx-dlss.addon64", "theirs");
  world.put("renodx-dlss.addon64.chosen.velmora", "");
  auto files = world.run(remove_ferrow_addon);
  ASSERT_FALSE(files);
  EXPECT_EQ(files.error().chain_text(),
            "renodx-dlss.addon64 is in this game but was not placed by this tool, and two neural add-ons cannot run "
            "together. Remove it by hand, or choose Ferrow's add-on under Advanced.");
  EXPECT_EQ(game_files(world), (Files{{"renodx-dlss.addon64", "theirs"}, {"renodx-dlss.addon64.chosen.velmora", ""}}));
}

TEST(RemoveFerrowAddon, AFailedDeletionEndsTheStepAndAChosenMarkerThatStaysDoesNot) {
  test::StepWorld world;
  world.put("renodx-dlss.addon64", "ours");
  world.put("renodx-dlss.addon64.velmora", "renodx-dlss-RQ-1.10");
  world.put("renodx-dlss.addon64.chosen.velmora", "");
  {
    // The failed removal of the chosen marker is not reported as an error. The add-on and its
    // marker are still removed and listed.
    ScopedFault fault(
        FaultPlan::at_path(FaultOp::Remove, "*/renodx-dlss.addon64.chosen.velmora", InjectedError::FileInUse));
    auto files = world.run(remove_ferrow_addon);
    ASSERT_TRUE(files) << files.error().chain_text();
    EXPECT_EQ(*files, (StepFiles{"renodx-dlss.addon64", "renodx-dlss.addon64.velmora"}));
    EXPECT_TRUE(world.exists("renodx-dlss.addon64.chosen.velmora"));
  }
  // The run above removed both files, so they are seeded again for the second failure.
  world.put("renodx-dlss.addon64", "ours");
  world.put("renodx-dlss.addon64.velmora", "renodx-dlss-RQ-1.10");
  ScopedFault fault(FaultPlan::at_path(FaultOp::Remove, "*/renodx-dlss.addon64", InjectedError::AccessDenied));
  auto files = world.run(remove_ferrow_addon);
  ASSERT_FALSE(files);
  EXPECT_NE(files.error().chain_text().find("Access is denied"), std::string::npos) << files.error().chain_text();
  // After the add-on's deletion fails, its .velmora marker is still present. A later run therefore
  // still treats the add-on as this tool's.
  EXPECT_TRUE(world.exists("renodx-dlss.addon64.velmora"));
}

TEST(RemoveAddonsFerrowReplaces, RemovesEachWhoeverPlacedIt) {
  // These add-ons are removed whether or not a marker says this tool placed them. The Ferrow
  // add-on itself is left alone.
  const RemovalCase cases[] = {
      {"all three",
       {{"nvngx.dll.addon64", "n"},
        {"ruza5-dx11-bridge.addon64", "old"},
        {"ruza5-bridge.addon64", "b"},
        {"renodx-dlss.addon64", "kept"}},
       {"nvngx.dll.addon64", "ruza5-bridge.addon64", "ruza5-dx11-bridge.addon64"},
       "add-ons Ferrow's replaces removed",
       {{"renodx-dlss.addon64", "kept"}}},
      {"none of them", {}, {}, "nothing left over for Ferrow's add-on to replace", {}},
  };
  for (const RemovalCase& c : cases) expect_removal(remove_addons_ferrow_replaces, c);

  test::StepWorld world;
  world.put("ruza5-bridge.addon64", "b");
  // A removal that fails here fails the whole step, unlike the chosen marker's removal in the
  // Ferrow step.
  ScopedFault fault(FaultPlan::at_path(FaultOp::Remove, "*/ruza5-bridge.addon64", InjectedError::FileInUse));
  auto files = world.run(remove_addons_ferrow_replaces);
  ASSERT_FALSE(files);
  EXPECT_TRUE(world.exists("ruza5-bridge.addon64"));
}

TEST(RemoveRenodxRuza5Addon, RemovesTheAddonMarkedOrNotAndNeverListsItsMarkers) {
  // The markers are deleted along with the add-on but never listed. Even when no add-on exists,
  // the markers are cleared while the message reports nothing to remove. ReShade.ini is not
  // touched.
  const RemovalCase cases[] = {
      {"add-on without marker",
       {{"renodx-ruza5.addon64", "a"}, {"ReShade.ini", "[X]\n"}},
       {"renodx-ruza5.addon64"},
       "RenoDX DLSS 5 add-on removed; Neural Upstream replaces it",
       {{"ReShade.ini", "[X]\n"}}},
      {"add-on with both markers",
       {{"renodx-ruza5.addon64", "a"},
        {"renodx-ruza5.addon64.velmora", "renodx-ruza5-4.70"},
        {"renodx-ruza5.settings.velmora", ""}},
       {"renodx-ruza5.addon64"},
       "RenoDX DLSS 5 add-on removed; Neural Upstream replaces it",
       {}},
      {"markers without the add-on",
       {{"renodx-ruza5.addon64.velmora", "renodx-ruza5-4.70"}, {"renodx-ruza5.settings.velmora", ""}},
       {},
       "no RenoDX DLSS 5 add-on to remove",
       {}},
  };
  for (const RemovalCase& c : cases) expect_removal(remove_renodx_ruza5_addon, c);
}

}  // namespace
}  // namespace corvane
