// What a restore must never do whatever the journal and the folder hold:
// lose a file the user made, act on names setup never recorded, or stage a
// copy over another file of the rollback folder.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "journal/restore.h"
#include "journal/restore_fixture.h"
#include "journal/restore_paths.h"
#include "platform/fault_injection.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;

// Every file under `folder` with its content, by generic relative path.
std::map<std::string, std::string> files_in(const fs::path& folder) {
  std::map<std::string, std::string> files;
  // A missing folder gives an empty map, so a test can expect nothing set aside without the folder
  // existing. Only regular files are recorded.
  if (!fs::exists(folder)) return files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file())
      files[fs::relative(entry.path(), folder).generic_string()] = test::read_file(entry.path());
  }
  return files;
}

// Adds a scenario in which setup changed Game.ini and dxgi.dll and added ReShade.ini, after which
// the user edited Game.ini. It also adds the path where a finished restore keeps the edits it set
// aside.
class RestoreSafetyTest : public RestoreTest {
 protected:
  // Setup changed Game.ini, which the user then edited.
  void install_over_an_edited_config() {
    write("Game.ini", "pre-setup text");
    write("dxgi.dll", "system dxgi");
    setup_.back_up();
    write("Game.ini", "setup's text");
    write("dxgi.dll", "reshade dxgi");
    write("ReShade.ini", "[GENERAL]\n");
    setup_.record_after();
    write("Game.ini", "the user's edit");
  }
  // This is only valid when restored holds a value; edited-configs sits inside the folder the
  // rollback folder becomes after the restore.
  fs::path edited(const Result<RestoreOutcome>& restored) const { return restored->restored_folder / "edited-configs"; }
};

TEST_F(RestoreSafetyTest, ARunCutShortAfterAnEditWasSetAsideKeepsItOnTheRerun) {
  install_over_an_edited_config();
  // What a first run leaves when it is killed right after putting Game.ini
  // back: the journal marked, the edit set aside, the pre-setup text back.
  Journal marked = setup_.journal();
  marked.restoring = true;
  ASSERT_TRUE(write_journal(game_, marked));
  test::write_file(setup_.rollback() / "edited-configs/Game.ini", "the user's edit");
  write("Game.ini", "pre-setup text");

  auto restored = restore_from_rollback(game_);
  ASSERT_TRUE(restored) << restored.error().chain_text();
  EXPECT_EQ(files_in(edited(restored)), (std::map<std::string, std::string>{{"Game.ini", "the user's edit"}}));
  EXPECT_EQ(read("Game.ini"), "pre-setup text");
  EXPECT_EQ(read("dxgi.dll"), "system dxgi");
  EXPECT_FALSE(fs::exists(game_ / "ReShade.ini"));
}

TEST_F(RestoreSafetyTest, ARunThatFailedHalfWayKeepsTheEditOnTheRerun) {
  write("Game.ini", "pre-setup text");
  write("Settings.ini", "pre-setup settings");
  setup_.back_up();
  write("Game.ini", "setup's text");
  write("Settings.ini", "setup's settings");
  setup_.record_after();
  write("Game.ini", "the user's edit");
  // The disk fills up when Settings.ini comes back, after Game.ini.
  {
    // The fault fires only on a rename onto the game's Settings.ini. So Game.ini has already been
    // restored, and its edit set aside, when the run fails.
    platform::ScopedFault full(platform::FaultPlan::at_path(platform::FaultOp::Rename, "*/game/Settings.ini",
                                                            platform::InjectedError::DiskFull));
    auto failed = restore_from_rollback(game_);
    ASSERT_FALSE(failed);
    EXPECT_TRUE(full.fired());
  }
  EXPECT_EQ(read("Game.ini"), "pre-setup text");
  EXPECT_EQ(test::read_file(setup_.rollback() / "edited-configs/Game.ini"), "the user's edit");

  // The second run finds the edit already kept with the same bytes, so edited-configs still holds
  // one Game.ini and no numbered duplicate.
  auto restored = restore_from_rollback(game_);
  ASSERT_TRUE(restored) << restored.error().chain_text();
  EXPECT_EQ(files_in(edited(restored)), (std::map<std::string, std::string>{{"Game.ini", "the user's edit"}}));
  EXPECT_EQ(read("Game.ini"), "pre-setup text");
}

TEST_F(RestoreSafetyTest, ACopyChangedAfterItsCheckIsNeverPutBack) {
  install_over_an_edited_config();
  // The rollback copy passes the check made before any change, then changes
  // before it is staged: the bytes staged are compared with the journal.
  const CopyStarter tampering = [](const fs::path& from, const fs::path& to) {
    if (from.filename() == "Game.ini") test::write_file(from, "tampered text");
    return start_copy_file_sha256(from, to);
  };
  auto failed = restore_from_rollback(game_, tampering);
  ASSERT_FALSE(failed);
  // A failure part-way through names the key and the game folder, asks for a rerun, and ends with
  // the underlying error.
  EXPECT_EQ(failed.error().chain_text(), "Could not restore Game.ini in " + game_.string() +
                                             ". Run restore again to finish: Staged restoration failed verification");
  // Staged before the user's edit is set aside: neither is touched.
  EXPECT_EQ(read("Game.ini"), "the user's edit");
  EXPECT_FALSE(fs::exists(setup_.rollback() / "edited-configs"));
  EXPECT_TRUE(load_journal(game_)->restoring);

  // The re-run finds the copy no longer matches before it changes anything.
  const auto tree = tree_of(world_.path());
  auto rerun = restore_from_rollback(game_);
  ASSERT_FALSE(rerun);
  EXPECT_EQ(rerun.error().chain_text(), "Rollback copy failed verification: Game.ini");
  EXPECT_EQ(tree_of(world_.path()), tree);
}

TEST_F(RestoreSafetyTest, AStagedCopyThatDiffersFromTheJournalIsRedoneByTheRerun) {
  install_over_an_edited_config();
  // The bytes written into the staged file are not the copy's (a copy step
  // gone wrong): its digest, taken while writing, gives it away.
  TempDir elsewhere;
  const fs::path cut = elsewhere.write("cut", "pre-setup text, cut");
  // Only Game.ini's copy step reads a different file; every other file copies normally.
  const CopyStarter corrupting = [&](const fs::path& from, const fs::path& to) {
    return start_copy_file_sha256(from.filename() == "Game.ini" ? cut : from, to);
  };
  auto failed = restore_from_rollback(game_, corrupting);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().chain_text(), "Could not restore Game.ini in " + game_.string() +
                                             ". Run restore again to finish: Staged restoration failed verification");
  EXPECT_EQ(read("Game.ini"), "the user's edit");

  // With the normal copy step the rerun stages the right bytes, sets the edit aside and removes
  // the staging folder.
  auto restored = restore_from_rollback(game_);
  ASSERT_TRUE(restored) << restored.error().chain_text();
  EXPECT_EQ(read("Game.ini"), "pre-setup text");
  EXPECT_EQ(read("dxgi.dll"), "system dxgi");
  EXPECT_EQ(files_in(edited(restored)), (std::map<std::string, std::string>{{"Game.ini", "the user's edit"}}));
  EXPECT_FALSE(fs::exists(restored->restored_folder / "restore-staging"));
}

// Because edited-configs already holds a Game.ini with other bytes, the new edit is kept beside it
// as "Game (2).ini" instead of overwriting it.
TEST_F(RestoreSafetyTest, AnEditDifferentFromTheOneKeptGoesBesideIt) {
  install_over_an_edited_config();
  test::write_file(setup_.rollback() / "edited-configs/Game.ini", "an edit kept by an earlier run");
  auto restored = restore_from_rollback(game_);
  ASSERT_TRUE(restored) << restored.error().chain_text();
  EXPECT_EQ(files_in(edited(restored)), (std::map<std::string, std::string>{
                                            {"Game.ini", "an edit kept by an earlier run"},
                                            {"Game (2).ini", "the user's edit"},
                                        }));
}

// Setup removed three files. The user then recreated two of them with new text and one with
// exactly its pre-setup bytes. All three pre-setup files come back, and only the two that differ
// are set aside and listed in set_aside, in that order.
TEST_F(RestoreSafetyTest, KeepsAFileTheUserMadeWhereSetupRemovedOne) {
  write("d3d9.dll", "old wrapper");
  write("old-upscaler.cfg", "sharpness=1");
  write("licenses/reshade.txt", "old license");
  setup_.back_up();
  fs::remove(game_ / "d3d9.dll");
  fs::remove(game_ / "old-upscaler.cfg");
  fs::remove(game_ / "licenses/reshade.txt");
  setup_.record_after();
  write("d3d9.dll", "the user's own wrapper");
  write("old-upscaler.cfg", "sharpness=7");
  write("licenses/reshade.txt", "old license");  // the pre-setup content: nothing to keep

  auto restored = restore_from_rollback(game_);
  ASSERT_TRUE(restored) << restored.error().chain_text();
  EXPECT_EQ(read("d3d9.dll"), "old wrapper");
  EXPECT_EQ(read("old-upscaler.cfg"), "sharpness=1");
  EXPECT_EQ(read("licenses/reshade.txt"), "old license");
  EXPECT_EQ(files_in(edited(restored)), (std::map<std::string, std::string>{
                                            {"d3d9.dll", "the user's own wrapper"},
                                            {"old-upscaler.cfg", "sharpness=7"},
                                        }));
  EXPECT_EQ(restored->set_aside, (std::vector<std::string>{"d3d9.dll", "old-upscaler.cfg"}));
}

// Six keys are tried, each added to after alone and then to before as well. Any one of them makes
// the restore refuse with the untracked-file message; nothing changes and the journal is not
// marked restoring.
TEST_F(RestoreSafetyTest, RefusesKeysSetupNeverTracks) {
  install_reshade();
  write(".corvane-ruza5-restored-1700000000000000000/original/dxgi.dll", "an earlier restore's copy");
  write("reshade-shaders/.corvane-ruza5-rollback/x.fx", "not the game's");
  const std::string untracked[] = {
      "Game.exe",
      "saves/slot1.sav",
      ".corvane-ruza5-rollback/original/dxgi.dll",
      ".corvane-ruza5-rollback/journal.json",
      ".corvane-ruza5-restored-1700000000000000000/original/dxgi.dll",
      "reshade-shaders/.corvane-ruza5-rollback/x.fx",
  };
  for (const std::string& key : untracked) {
    for (bool in_before : {false, true}) {
      SCOPED_TRACE(key + (in_before ? " in before" : " in after"));
      Journal journal = setup_.journal();
      // As setup would record an added file (after only) or a changed one.
      const fs::path file = game_ / key_path(key);
      // An existing file gets its real digest, as setup would record it. A missing one gets 64 'a'
      // characters.
      const std::string digest = fs::exists(file) ? *sha256_file_hex_64k(file) : std::string(64, 'a');
      (*journal.after)[key] = digest;
      if (in_before) journal.before[key] = std::string(64, 'b');
      ASSERT_TRUE(write_journal(game_, journal));
      expect_refused("Rollback inventory names a file that setup never tracks: " + key +
                     ". The journal is not trustworthy; no files were changed.");
    }
  }
  // After all twelve refusals, the game's own files and the rollback copy of dxgi.dll are
  // unchanged.
  EXPECT_EQ(read("Game.exe"), "MZ game");
  EXPECT_EQ(read("saves/slot1.sav"), "progress");
  EXPECT_EQ(test::read_file(setup_.copy("dxgi.dll")), "system dxgi");
}

// Here a.restore-part is a real game file. The restore must put both files back and keep
// a.restore-part's rollback copy under original in the restored folder.
TEST_F(RestoreSafetyTest, RestoresAShaderBesideAFileNamedLikeItsStagedCopy) {
  write("reshade-shaders/a.fx", "shader before");
  write("reshade-shaders/a.restore-part", "other file before");
  setup_.back_up();
  write("reshade-shaders/a.fx", "shader after");
  write("reshade-shaders/a.restore-part", "other file after");
  setup_.record_after();

  auto restored = restore_from_rollback(game_);
  ASSERT_TRUE(restored) << restored.error().chain_text();
  EXPECT_EQ(read("reshade-shaders/a.fx"), "shader before");
  EXPECT_EQ(read("reshade-shaders/a.restore-part"), "other file before");
  EXPECT_EQ(test::read_file(restored->restored_folder / "original/reshade-shaders/a.restore-part"),
            "other file before");
  // The staging folder goes once the restore is done.
  EXPECT_FALSE(fs::exists(restored->restored_folder / "restore-staging"));
}

TEST_F(RestoreSafetyTest, RefusesAStagingFolderThatLinksElsewhere) {
  install_reshade();
  // A restore-staging that is a directory link pointing outside the game is refused by its path
  // before anything is written through it.
  fs::create_directory_symlink(world_ / "outside", setup_.rollback() / "restore-staging");
  expect_refused("Linked files cannot be edited by the prototype: " + (setup_.rollback() / "restore-staging").string());
  EXPECT_TRUE(fs::is_empty(world_ / "outside"));
}

// A leftover .restore-part from a killed run does not block the rerun, and the staging folder is
// gone once the restore finishes.
TEST_F(RestoreSafetyTest, ClearsStagedCopiesLeftByAKilledRun) {
  install_reshade();
  Journal marked = setup_.journal();
  marked.restoring = true;
  ASSERT_TRUE(write_journal(game_, marked));
  test::write_file(setup_.rollback() / "restore-staging/Ab12.restore-part", "half a copy");
  auto restored = restore_from_rollback(game_);
  ASSERT_TRUE(restored) << restored.error().chain_text();
  EXPECT_FALSE(fs::exists(restored->restored_folder / "restore-staging"));
  EXPECT_EQ(read("dxgi.dll"), "system dxgi");
}

TEST_F(RestoreSafetyTest, RefusesARollbackCopyThatIsAPipe) {
  install_reshade();
  // Opening a pipe without a writer would wait for ever.
  fs::remove(setup_.copy("dxgi.dll"));
  // mkfifo puts a named pipe where the copy was. The restore refuses it as not a regular file
  // rather than opening it.
  ASSERT_EQ(::mkfifo(setup_.copy("dxgi.dll").c_str(), 0644), 0);
  expect_refused("Not a regular file: " + setup_.copy("dxgi.dll").string());
}

TEST_F(RestoreSafetyTest, RestoresAJournalOfAMillionUnchangedFiles) {
  // Linear in the journal's size: read, checked, marked and written again.
  write("dxgi.dll", "system dxgi");
  setup_.back_up();
  write("dxgi.dll", "reshade dxgi");
  setup_.record_after();
  Journal journal = setup_.journal();
  // Each added key has equal before and after digests. The restore has nothing to do for them but
  // must still read, check and rewrite the million-entry journal.
  for (int i = 0; i < 1'000'000; ++i) {
    const std::string key = "reshade-shaders/Shaders/effect" + std::to_string(i) + ".fx";
    journal.before.emplace_hint(journal.before.end(), key, std::string(64, 'c'));
    journal.after->emplace_hint(journal.after->end(), key, std::string(64, 'c'));
  }
  ASSERT_TRUE(write_journal(game_, journal));

  auto restored = restore_from_rollback(game_);
  ASSERT_TRUE(restored) << restored.error().chain_text();
  EXPECT_EQ(read("dxgi.dll"), "system dxgi");
  journal.restoring = true;
  // EXPECT_TRUE on == means a failure does not print both journal texts. The restored folder's
  // journal must equal the input with restoring set to true.
  EXPECT_TRUE(test::read_file(restored->restored_folder / "journal.json") == format_journal(journal));
}

}  // namespace
}  // namespace corvane
