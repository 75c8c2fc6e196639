/*
 * Tests the Feeder's install and removal steps and two helpers they rely on: find_zip_member,
 * which picks an archive member by its last path part, and release_notes_digest, which reads a
 * SHA-256 from a release's notes. The install tests run install_feeder in a StepWorld whose fake
 * network serves a Feeder release, mostly through publish_feeder_road. They check the returned
 * StepFiles, every file left under the game folder, the version markers and the progress lines,
 * which change with the record's bitness and helper_mode. The digest from the notes is compared
 * with the download's SHA-256, and notes without one or VELMORA_NO_API skip that check. The
 * removal tests set native_dlss and check which Feeder files leave, how the Feeder's techniques
 * are cut out of ReShadePreset.ini, and that a preset the engine cannot read is left as it was.
 */
#include "installer/steps/feeder_steps.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include <fmt/format.h>

#include "game/probe_flags.h"
#include "installer/steps/step_world.h"
#include "support/feeder_road.h"
#include "support/zip_fixture.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using Files = std::map<std::string, std::string>;

// Every file under `root` by generic relative path.
Files files_under(const fs::path& root) {
  // Paths are generic, with '/' separators, so the expected maps compare the same on every
  // platform; only regular files are listed, never directories.
  Files files;
  // A missing root gives an empty map instead of an iterator error.
  if (!fs::exists(root)) return files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (entry.is_regular_file())
      files[fs::relative(entry.path(), root).generic_string()] = test::read_file(entry.path());
  }
  return files;
}

TEST(FeederZipMember, FindsAMemberByItsLastPathPartIgnoringCase) {
  // A folder entry, a same-named .txt in docs, a backslashed member and a bare member; the match
  // goes on the last path part, ignoring case.
  const std::vector<std::string> names = {"RUZA5-Feeder/", "RUZA5-Feeder/docs/ruza5-feed.addon64.txt",
                                          "RUZA5-Feeder\\bin\\RUZA5-FEED.ADDON64", "ruza5-feed.addon64",
                                          "top/Shaders/RUZA5_Feed.fx"};
  // Both the backslashed and the bare names match, and the one listed first is returned.
  EXPECT_EQ(find_zip_member(names, "ruza5-feed.addon64"), "RUZA5-Feeder\\bin\\RUZA5-FEED.ADDON64");
  EXPECT_EQ(find_zip_member(names, "RUZA5_Feed.fx"), "top/Shaders/RUZA5_Feed.fx");
  EXPECT_EQ(find_zip_member(names, "ruza5-feed-host64.exe"), std::nullopt);
  // The folder entry RUZA5-Feeder/ does not count as a member named RUZA5-Feeder.
  EXPECT_EQ(find_zip_member(names, "RUZA5-Feeder"), std::nullopt);
}

// A digest is a word of exactly 64 hex digits standing alone in the string body, returned in lower
// case; anything else, including a non-object release or a null or non-text body, gives nullopt.
TEST(FeederReleaseNotes, TheFirst64DigitWordIsTheDigest) {
  const std::string a(64, 'a');
  const std::string upper = "0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF";
  struct Case {
    const char* name;
    nlohmann::json release;
    std::optional<std::string> digest;
  };
  const Case cases[] = {
      {"upper case",
       {{"body", "SHA-256: " + upper + "\n"}},
       "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef"},
      {"two words: the first", {{"body", a + " and " + std::string(64, 'b')}}, a},
      {"65 digits is no word", {{"body", a + "a"}}, std::nullopt},
      {"inside a longer word", {{"body", "x" + a}}, std::nullopt},
      {"no digest", {{"body", "fixes"}}, std::nullopt},
      {"no body", {{"name", a}}, std::nullopt},
      {"body not text", {{"body", 5}}, std::nullopt},
      {"null body", {{"body", nullptr}}, std::nullopt},
      {"not an object", nlohmann::json::array({a}), std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(release_notes_digest(c.release), c.digest) << c.name;
}

class FeederStep : public ::testing::Test {
 protected:
  // FeederStep tests run on a Direct3D 11 record; the standalone tests below use a fresh
  // StepWorld's own record.
  void SetUp() override { world.game.api = GraphicsApi::Dx11; }

  test::StepWorld world;
};

// files is the StepFiles the step returns, placed the files expected in the game folder besides
// Game.exe.
struct LayoutCase {
  const char* name;
  uint8_t bitness;
  bool helper_mode;
  StepFiles files;
  Files placed;  // besides what the game folder held
};

TEST_F(FeederStep, PlacesTheAddonShaderAndHelperTheLayoutNeeds) {
  const test::FeederRoad road = test::publish_feeder_road(world.net);
  const std::string shader = "reshade-shaders/Shaders/RUZA5_Feed.fx";
  // A 64-bit game gets addon64, the marker and the shader; helper mode swaps in the helper add-on
  // and adds host64 with its own marker; a 32-bit game gets addon32 and the host64 helper even
  // without helper mode.
  const LayoutCase cases[] = {
      {"64-bit",
       64,
       false,
       {"ruza5-feed.addon64 (v1.19.0)", shader},
       {{"ruza5-feed.addon64", road.addon64}, {"ruza5-feed.velmora", "v1.19.0"}, {shader, road.feed_shader}}},
      {"64-bit in helper mode",
       64,
       true,
       {"ruza5-feed-helper.addon64 (v1.19.0)", "host64/ruza5-feed-host64.exe (v1.19.0)", shader},
       {{"ruza5-feed-helper.addon64", road.helper_addon},
        {"ruza5-feed.velmora", "v1.19.0"},
        {"host64/ruza5-feed-host64.exe", road.host64_exe},
        {"host64/ruza5-feed.velmora", "v1.19.0"},
        {shader, road.feed_shader}}},
      {"32-bit",
       32,
       false,
       {"ruza5-feed.addon32 (v1.19.0)", "host64/ruza5-feed-host64.exe (v1.19.0)", shader},
       {{"ruza5-feed.addon32", road.addon32},
        {"ruza5-feed.velmora", "v1.19.0"},
        {"host64/ruza5-feed-host64.exe", road.host64_exe},
        {"host64/ruza5-feed.velmora", "v1.19.0"},
        {shader, road.feed_shader}}},
  };
  for (const LayoutCase& c : cases) {
    SCOPED_TRACE(c.name);
    // remove_all also takes Game.exe, so it is written again to keep the folder matching the
    // record.
    fs::remove_all(world.game_dir);
    test::write_file(world.game.exe, "MZ");
    world.progress.calls.clear();
    world.game.bitness = c.bitness;
    world.game.helper_mode = c.helper_mode;
    auto files = world.run(install_feeder);
    ASSERT_TRUE(files) << files.error().chain_text();
    EXPECT_EQ(*files, c.files);
    Files expected = c.placed;
    expected["Game.exe"] = "MZ";
    // The whole folder is compared, so a file placed anywhere not listed fails the test.
    EXPECT_EQ(files_under(world.game_dir), expected);
    EXPECT_TRUE(world.progressed(0, "Looking up latest RUZA5-Feeder"));
    // The default road publishes notes whose digest matches, and the match is reported before
    // anything is placed.
    EXPECT_TRUE(world.progressed(0, "RUZA5-Feeder v1.19.0: SHA-256 matches the release page"));
  }
}

TEST_F(FeederStep, AFeederAlreadyInPlaceIsKeptOrReplacedByTheHelpersAddon) {
  const test::FeederRoad road = test::publish_feeder_road(world.net);
  world.put("ruza5-feed.addon64", road.addon64);
  // The marker's trailing newline does not stop v1.19.0 from counting as the latest version.
  world.put("ruza5-feed.velmora", "v1.19.0\n");
  world.put("reshade-shaders/Shaders/RUZA5_Feed.fx", "the user's edit of the shader");
  // has_feeder comes from the files on disk, so the flags are recomputed after putting them.
  set_presence_flags(world.game);
  ASSERT_TRUE(world.game.has_feeder);

  // Current: nothing is written, the shader is not compared.
  auto current = world.run(install_feeder);
  ASSERT_TRUE(current) << current.error().chain_text();
  EXPECT_EQ(*current, (StepFiles{"RUZA5-Feeder already current (v1.19.0)"}));
  // The user's edited shader stays, since a current Feeder writes nothing.
  EXPECT_EQ(world.read("reshade-shaders/Shaders/RUZA5_Feed.fx"), "the user's edit of the shader");

  // The same game in helper mode: the helper's add-on and host files come,
  // and the add-on of the earlier install goes.
  world.game.helper_mode = true;
  // The flags are set again so the record matches the helper mode it now has.
  set_presence_flags(world.game);
  auto helper = world.run(install_feeder);
  ASSERT_TRUE(helper) << helper.error().chain_text();
  EXPECT_EQ(*helper, (StepFiles{"ruza5-feed-helper.addon64 (v1.19.0)",
                                "ruza5-feed.addon64 removed (the helper add-on replaces it)",
                                "host64/ruza5-feed-host64.exe (v1.19.0)", "reshade-shaders/Shaders/RUZA5_Feed.fx"}));
  EXPECT_FALSE(world.exists("ruza5-feed.addon64"));
  EXPECT_EQ(world.read("host64/ruza5-feed.velmora"), "v1.19.0");
  // In this install the shader is written and replaces the user's edit.
  EXPECT_EQ(world.read("reshade-shaders/Shaders/RUZA5_Feed.fx"), road.feed_shader);
}

TEST_F(FeederStep, AnAddonWithoutAnEarlierInstallIsNotRemovedInHelperMode) {
  (void)test::publish_feeder_road(world.net);
  // addon64 without a marker is the user's build, not the engine's, so helper mode leaves it.
  world.put("ruza5-feed.addon64", "the user's own build");
  world.game.helper_mode = true;
  auto files = world.run(install_feeder);
  ASSERT_TRUE(files) << files.error().chain_text();
  // The three entries are the helper add-on, the host64 helper and the shader, with no removal
  // line.
  EXPECT_EQ(files->size(), 3u);
  EXPECT_EQ(world.read("ruza5-feed.addon64"), "the user's own build");
}

TEST_F(FeederStep, ADigestThatDiffersFromTheReleaseNotesFailsBeforeAnythingIsPlaced) {
  // The release notes print a digest other than the download's SHA-256.
  const test::FeederRoad road = test::publish_feeder_road(world.net, test::FeederNotes::OtherDigest);
  auto files = world.run(install_feeder);
  ASSERT_FALSE(files);
  EXPECT_EQ(files.error().chain_text(),
            fmt::format("RUZA5-Feeder v1.19.0: the downloaded zip's SHA-256 ({}) does not match the one printed on "
                        "its release page ({}). Nothing was installed. Try again; if it repeats, something between "
                        "you and github.com is altering the file.",
                        test::sha256_hex(road.feeder_zip), road.other_digest));
  // Only Game.exe remains: the check runs before any file is placed.
  EXPECT_EQ(files_under(world.game_dir), (Files{{"Game.exe", "MZ"}}));
  // The rejected zip is deleted from the work folder; the streamed text is the message shown if it
  // is still there.
  EXPECT_FALSE(fs::exists(world.work / "ruza5-feeder.zip")) << "the rejected download is kept";
}

// Notes without a digest, or an API turned off, mean no check at all.
TEST(FeederStepUnchecked, WithoutADigestToCompareTheFeederIsInstalledUnchecked) {
  // Null leaves VELMORA_NO_API unset with notes that carry no digest; "1" sets it with notes
  // carrying a wrong digest, which would fail the step if the check ran.
  for (const char* no_api : {static_cast<const char*>(nullptr), "1"}) {
    SCOPED_TRACE(no_api ? "VELMORA_NO_API set" : "notes without a digest");
    test::StepWorld world;
    const test::FeederRoad road =
        test::publish_feeder_road(world.net, no_api ? test::FeederNotes::OtherDigest : test::FeederNotes::NoDigest);
    const test::ScopedEnv api("VELMORA_NO_API", no_api);
    auto files = world.run(install_feeder);
    ASSERT_TRUE(files) << files.error().chain_text();
    EXPECT_EQ(world.read("ruza5-feed.addon64"), road.addon64);
    EXPECT_TRUE(world.progressed(100, "RUZA5-Feeder: downloaded"));
    // No message mentions SHA-256, so no check was reported in either case.
    for (const std::string& message : world.progress_messages()) EXPECT_EQ(message.find("SHA-256"), std::string::npos);
  }
}

TEST(FeederStepMembers, AMissingMemberFailsBeforeAnythingIsWritten) {
  struct Case {
    const char* name;
    bool helper_mode;
    std::vector<test::RawMember> members;
    std::string error;
  };
  // In helper mode a missing helper add-on fails even when the normal add-on is there, and the
  // error names the version that brought it; without helper mode the normal add-on and the shader
  // are both required.
  const Case cases[] = {
      {"no helper add-on",
       true,
       {test::RawMember("f/ruza5-feed.addon64", "a"), test::RawMember("f/RUZA5_Feed.fx", "s"),
        test::RawMember("f/ruza5-feed-host64.exe", "h")},
       "RUZA5-Feeder v1.19.0 has no ruza5-feed-helper.addon64: the 64-bit helper mode needs Feeder 1.18.0-beta.1 or "
       "newer"},
      {"no add-on", false, {test::RawMember("f/RUZA5_Feed.fx", "s")}, "RUZA5-Feeder v1.19.0 has no ruza5-feed.addon64"},
      {"no shader", false, {test::RawMember("f/ruza5-feed.addon64", "a")}, "RUZA5-Feeder v1.19.0 has no RUZA5_Feed.fx"},
      {"no host64 helper",
       true,
       {test::RawMember("f/ruza5-feed-helper.addon64", "a"), test::RawMember("f/RUZA5_Feed.fx", "s")},
       "RUZA5-Feeder v1.19.0 has no ruza5-feed-host64.exe"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::StepWorld fresh;
    fresh.game.helper_mode = c.helper_mode;
    const std::string zip = test::assemble_zip(c.members);
    fresh.net.add_release(fresh.net.repository(Repo::Feeder),
                          test::FakeRelease("v1.19.0", {test::FakeAsset("RUZA5-Feeder-1.19.0.zip", zip)}));
    // The checksum pin is set to this zip's SHA-256, so the checksum is not what fails and the
    // missing member is.
    fresh.net.edit_endpoints([&](nlohmann::json& e) { e["checksum_pins"]["feeder"] = test::sha256_hex(zip); });
    auto files = fresh.run(install_feeder);
    ASSERT_FALSE(files);
    EXPECT_EQ(files.error().chain_text(), c.error);
    // Every missing member fails before anything is written: only Game.exe remains.
    EXPECT_EQ(files_under(fresh.game_dir), (Files{{"Game.exe", "MZ"}}));
  }
}

// The helper mode's message and its replacement of the normal add-on go by
// the helper flag alone, whatever the bitness the record gives.
TEST_F(FeederStep, HelperModeDecidesWhateverTheBitness) {
  const test::FeederRoad road = test::publish_feeder_road(world.net);
  world.game.bitness = 32;
  world.game.helper_mode = true;
  world.put("ruza5-feed.addon64", road.addon64);
  // An older marker shows that the engine placed addon64, so helper mode removes it even on a
  // 32-bit record.
  world.put("ruza5-feed.velmora", "v1.18.2");
  auto files = world.run(install_feeder);
  ASSERT_TRUE(files) << files.error().chain_text();
  // A 32-bit record installs addon32, still removes addon64 and still gets the host64 helper.
  EXPECT_EQ(*files,
            (StepFiles{"ruza5-feed.addon32 (v1.19.0)", "ruza5-feed.addon64 removed (the helper add-on replaces it)",
                       "host64/ruza5-feed-host64.exe (v1.19.0)", "reshade-shaders/Shaders/RUZA5_Feed.fx"}));
  EXPECT_FALSE(world.exists("ruza5-feed.addon64"));

  test::StepWorld bare;
  bare.game.bitness = 32;
  bare.game.helper_mode = true;
  // An archive with only the shader: the error names addon32 and still gives the helper mode's
  // version note.
  const std::string zip = test::assemble_zip({test::RawMember("f/RUZA5_Feed.fx", "s")});
  bare.net.add_release(bare.net.repository(Repo::Feeder),
                       test::FakeRelease("v1.19.0", {test::FakeAsset("RUZA5-Feeder-1.19.0.zip", zip)}));
  bare.net.edit_endpoints([&](nlohmann::json& e) { e["checksum_pins"]["feeder"] = test::sha256_hex(zip); });
  auto missing = bare.run(install_feeder);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().chain_text(),
            "RUZA5-Feeder v1.19.0 has no ruza5-feed.addon32: the 64-bit helper mode needs Feeder 1.18.0-beta.1 or "
            "newer");
}

// ---- removal from a game that now has DLSS of its own ----

constexpr std::string_view kPreset =
    "Techniques=Lumenite_Kernel@lumenite_Kernel.fx,RUZA5_Feed@RUZA5_Feed.fx,SMAA@SMAA.fx,ruza5_feed@RUZA5_Feed.fx\n"
    "TechniqueSorting=RUZA5_Feed@RUZA5_Feed.fx,Lumenite_Kernel@lumenite_Kernel.fx\n"
    "PreprocessorDefinitions=RUZA5_MV_PROVIDER=3\n"
    "\n"
    "[RUZA5_Feed.fx]\n"
    "DETAIL_MASK=1\n";

TEST_F(FeederStep, RemovalTakesOutWhatTheEngineInstalledAndItsTechniques) {
  world.game.native_dlss = true;
  // Every Feeder file is put in place; only the two add-ons and the shader are taken out.
  for (const char* name : {"ruza5-feed.addon64", "ruza5-feed-helper.addon64", "reshade-shaders/Shaders/RUZA5_Feed.fx",
                           "host64/ruza5-feed-host64.exe", "host64/ruza5-feed.velmora", "ruza5-feed.cfg"}) {
    world.put(name, "placed");
  }
  world.put("ruza5-feed.velmora", "v1.18.2");
  world.put("ReShadePreset.ini", kPreset);
  auto files = world.run(remove_feeder);
  ASSERT_TRUE(files) << files.error().chain_text();
  // Only files that were there and were deleted are listed.
  EXPECT_EQ(*files,
            (StepFiles{"ruza5-feed.addon64", "ruza5-feed-helper.addon64", "reshade-shaders/Shaders/RUZA5_Feed.fx"}));
  // Techniques loses the RUZA5_Feed and Lumenite_Kernel entries but keeps lower-case ruza5_feed,
  // so names match with case; TechniqueSorting is emptied, and the other lines and the
  // [RUZA5_Feed.fx] section stay.
  EXPECT_EQ(world.read("ReShadePreset.ini"),
            "Techniques=SMAA@SMAA.fx,ruza5_feed@RUZA5_Feed.fx\n"
            "TechniqueSorting=\n"
            "PreprocessorDefinitions=RUZA5_MV_PROVIDER=3\n"
            "\n"
            "[RUZA5_Feed.fx]\n"
            "DETAIL_MASK=1\n");
  // The host64 files, ruza5-feed.cfg and the marker remain after removal.
  EXPECT_EQ(files_under(world.game_dir), (Files{{"Game.exe", "MZ"},
                                                {"ReShadePreset.ini", world.read("ReShadePreset.ini")},
                                                {"host64/ruza5-feed-host64.exe", "placed"},
                                                {"host64/ruza5-feed.velmora", "placed"},
                                                {"ruza5-feed.cfg", "placed"},
                                                {"ruza5-feed.velmora", "v1.18.2"}}));
  EXPECT_TRUE(world.progressed(100, "RUZA5-Feeder removed; the add-on hooks the game's own DLSS"));
}

// No marker asked: the Feeder's files go whoever placed them (the install's
// rollback folder holds them), and the progress line comes even when there
// was nothing to delete.
TEST_F(FeederStep, RemovalTakesOutAFeederTheEngineDidNotPlaceAndAlwaysSaysSo) {
  world.game.native_dlss = true;
  world.put("ruza5-feed.addon64", "the user's Feeder");
  world.put("reshade-shaders/Shaders/RUZA5_Feed.fx", "the user's shader");
  world.put("ReShadePreset.ini", "Techniques=RUZA5_Feed@RUZA5_Feed.fx,SMAA@SMAA.fx\n");
  auto files = world.run(remove_feeder);
  ASSERT_TRUE(files) << files.error().chain_text();
  // Files without a marker are removed all the same.
  EXPECT_EQ(*files, (StepFiles{"ruza5-feed.addon64", "reshade-shaders/Shaders/RUZA5_Feed.fx"}));
  EXPECT_EQ(files_under(world.game_dir),
            (Files{{"Game.exe", "MZ"}, {"ReShadePreset.ini", "Techniques=SMAA@SMAA.fx\n"}}));
  EXPECT_TRUE(world.progressed(100, "RUZA5-Feeder removed; the add-on hooks the game's own DLSS"));

  world.progress.calls.clear();
  // With nothing left, the run returns an empty list and still reports removal at 100.
  auto nothing = world.run(remove_feeder);
  ASSERT_TRUE(nothing) << nothing.error().chain_text();
  EXPECT_EQ(*nothing, StepFiles{});
  EXPECT_TRUE(world.progressed(100, "RUZA5-Feeder removed; the add-on hooks the game's own DLSS"));
}

// A preset saved with a byte-order mark: its first line is still the
// Techniques key, so the Feeder's technique leaves it with the Feeder's files.
TEST_F(FeederStep, RemovalReadsAPresetSavedWithAByteOrderMark) {
  world.game.native_dlss = true;
  world.put("ruza5-feed.addon64", "the user's Feeder");
  world.put("ReShadePreset.ini",
            "\xEF\xBB\xBFTechniques=RUZA5_Feed@RUZA5_Feed.fx,SMAA@SMAA.fx\r\n"
            "TechniqueSorting=SMAA@SMAA.fx,RUZA5_Feed@RUZA5_Feed.fx\r\n");
  auto files = world.run(remove_feeder);
  ASSERT_TRUE(files) << files.error().chain_text();
  EXPECT_EQ(*files, (StepFiles{"ruza5-feed.addon64"}));
  // The byte-order mark and the CRLF line ends are gone from the rewritten preset, which uses LF.
  EXPECT_EQ(world.read("ReShadePreset.ini"), "Techniques=SMAA@SMAA.fx\nTechniqueSorting=SMAA@SMAA.fx\n");
}

TEST_F(FeederStep, RemovalNeverWipesAPresetFileItCannotRead) {
  world.game.native_dlss = true;
  world.put("ruza5-feed.velmora", "v1.19.0");
  world.put("ruza5-feed.addon64", "placed");
  // The byte 0xE9 makes the preset invalid UTF-8; the oversize preset passes 512 KiB by the run of
  // x characters.
  const std::string latin1 = "Techniques=Caf\xe9@RUZA5_Feed.fx,RUZA5_Feed@RUZA5_Feed.fx\n";
  const std::string oversize = "Techniques=RUZA5_Feed@RUZA5_Feed.fx\n;" + std::string(512 * 1024, 'x') + "\n";
  const fs::path file = world.game_dir / "ReShadePreset.ini";
  const std::pair<std::string, std::string> cases[] = {
      {latin1, file.string() + " is not UTF-8 text, the only kind the engine reads of a configuration file, so it "
                               "was left as it is. "},
      {oversize, file.string() + " is larger than 512 KiB, "},
  };
  // Only the start of each message is compared; in every case the preset keeps its bytes.
  for (const auto& [preset, message] : cases) {
    world.put("ReShadePreset.ini", preset);
    auto files = world.run(remove_feeder);
    ASSERT_FALSE(files);
    EXPECT_TRUE(files.error().chain_text().starts_with(message)) << files.error().chain_text();
    EXPECT_EQ(world.read("ReShadePreset.ini"), preset);
  }
}

}  // namespace
}  // namespace corvane
