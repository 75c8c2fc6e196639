/*
 * Exercises restore_from_rollback on game folders that the RestoreTest fixture lays out and backs
 * up, with before and after digests recorded in a journal. Each test then changes the game folder
 * or the rollback folder and calls restore. A successful restore puts changed files back and
 * deletes the files setup added. It moves files edited after setup into edited-configs and gives
 * the rollback folder a timestamped name. Refusals are checked through expect_refused against the
 * error chain text, and several tests confirm afterwards that files outside the game folder kept
 * their content.
 */
#include "journal/restore.h"

#include <gtest/gtest.h>

#include "journal/restore_fixture.h"
#include "platform/clock.h"
#include "platform/fault_injection.h"

namespace corvane {
namespace {

using platform::FaultOp;
using platform::FaultPlan;
using platform::InjectedError;
using platform::ScopedFault;

namespace fs = std::filesystem;
using test::TempDir;

TEST_F(RestoreTest, PutsBackModifiedAndRemovedFilesAndDeletesAddedOnes) {
  install_reshade();
  // The clock is read before the restore so that the timestamp in the restored folder's name can
  // be bounded from below; the clock read after the restore bounds it from above.
  const uint64_t started = platform::now_unix_nanos();

  auto restored = restore_from_rollback(game_);
  ASSERT_TRUE(restored) << restored.error().chain_text();

  EXPECT_EQ(read("dxgi.dll"), "system dxgi");
  EXPECT_EQ(read("d3d9.dll"), "old wrapper");
  EXPECT_EQ(read("Settings.ini"), "[Video]\nWidth=1920\n");
  EXPECT_EQ(read("reshade-shaders/Shaders/Old.fx"), "old shader");
  EXPECT_FALSE(fs::exists(game_ / "ReShade.ini"));
  EXPECT_FALSE(fs::exists(game_ / "dxgi.dll.velmora"));
  EXPECT_FALSE(fs::exists(game_ / "reshade-shaders/Shaders/New.fx"));
  EXPECT_EQ(read("Game.exe"), "MZ game");
  EXPECT_EQ(read("steam_api64.dll"), "steam");
  EXPECT_EQ(read("saves/slot1.sav"), "progress");

  // Settings.ini, dxgi.dll and the shader follow byte order, since 'S' sorts before lowercase
  // letters, but d3d9.dll would sort before dxgi.dll and still comes last, so this order is what
  // restore reports rather than a plain sort.
  EXPECT_EQ(restored->restored,
            (std::vector<std::string>{"Settings.ini", "dxgi.dll", "reshade-shaders/Shaders/Old.fx", "d3d9.dll"}));
  EXPECT_EQ(restored->removed,
            (std::vector<std::string>{"ReShade.ini", "dxgi.dll.velmora", "reshade-shaders/Shaders/New.fx"}));
  EXPECT_TRUE(restored->set_aside.empty());

  // The rollback folder now has its restored name, with the journal marked.
  EXPECT_FALSE(rollback_exists(game_));
  // The restored folder must sit directly in the game folder and be named by the fixed prefix
  // followed by decimal digits only; those digits are read as Unix nanoseconds and must lie
  // between the two clock readings.
  const std::string name = restored->restored_folder.filename().string();
  ASSERT_EQ(restored->restored_folder.parent_path(), game_);
  ASSERT_TRUE(name.starts_with(".corvane-ruza5-restored-")) << name;
  const std::string digits = name.substr(std::string_view(".corvane-ruza5-restored-").size());
  ASSERT_FALSE(digits.empty());
  EXPECT_EQ(digits.find_first_not_of("0123456789"), std::string::npos) << name;
  const uint64_t nanos = std::stoull(digits);
  EXPECT_GE(nanos, started);
  EXPECT_LE(nanos, platform::now_unix_nanos());

  // The journal kept in the restored folder must be the setup journal with only restoring set to
  // true, byte for byte as format_journal writes it.
  Journal expected = setup_.journal();
  expected.restoring = true;
  EXPECT_EQ(test::read_file(restored->restored_folder / "journal.json"), format_journal(expected));
  EXPECT_EQ(test::read_file(restored->restored_folder / "original/dxgi.dll"), "system dxgi");
  // No file was edited after setup in this layout, so restore must not create an edited-configs
  // folder at all.
  EXPECT_FALSE(fs::exists(restored->restored_folder / "edited-configs"));
  // Once a restore succeeds, no temporary .restore-part file may be left anywhere in the restored
  // folder.
  for (const auto& entry : fs::recursive_directory_iterator(restored->restored_folder)) {
    EXPECT_NE(entry.path().extension(), ".restore-part") << entry.path();
  }
}

TEST_F(RestoreTest, SetsAsideFilesEditedAfterSetup) {
  write("Game.exe", "MZ game");
  write("dxgi.dll", "system dxgi");
  write("reframework/config/Old.ini", "before");
  write("Notes.ini", "untouched by setup");
  // back_up records the before state, the writes that follow play the part of setup, and
  // record_after stores the after state; the writes after that play a user working in the game.
  setup_.back_up();
  write("dxgi.dll", "reshade dxgi");
  write("ReShade.ini", "[GENERAL]\n");
  write("reframework/config/Old.ini", "setup");
  write("reframework/config/Added.ini", "setup added");
  write("Added.cfg", "setup added");
  setup_.record_after();

  write("ReShade.ini", "[GENERAL]\nuser edit\n");              // added by setup, edited
  write("reframework/config/Old.ini", "user edit");            // changed by setup, edited
  write("reframework/config/Added.ini", "user edit");          // added by setup, edited, in a subfolder
  fs::remove(game_ / "Added.cfg");                             // added by setup, deleted by the user
  write("Notes.ini", "user edit of a file setup left alone");  // not changed by setup
  write("dxgi.dll", "system dxgi");                            // replaced by setup, put back by the user

  auto restored = restore_from_rollback(game_);
  ASSERT_TRUE(restored) << restored.error().chain_text();
  const fs::path aside = restored->restored_folder / "edited-configs";
  EXPECT_EQ(test::read_file(aside / "ReShade.ini"), "[GENERAL]\nuser edit\n");
  EXPECT_EQ(test::read_file(aside / "reframework/config/Old.ini"), "user edit");
  EXPECT_EQ(test::read_file(aside / "reframework/config/Added.ini"), "user edit");
  EXPECT_EQ(test::read_file(aside / "dxgi.dll"), "system dxgi");
  // set_aside is in byte order, so ReShade.ini comes before dxgi.dll and Added.ini before Old.ini.
  // dxgi.dll is set aside even though its content is setup's before content again.
  EXPECT_EQ(restored->set_aside, (std::vector<std::string>{"ReShade.ini", "dxgi.dll", "reframework/config/Added.ini",
                                                           "reframework/config/Old.ini"}));
  // A file the user deleted leaves nothing to copy, and Notes.ini was never among setup's changes,
  // so neither of them appears in edited-configs.
  EXPECT_FALSE(fs::exists(aside / "Added.cfg"));
  EXPECT_FALSE(fs::exists(aside / "Notes.ini"));

  // Files that setup added are still removed once their copies are set aside, and Old.ini returns
  // to its before content. Notes.ini keeps the user's edit because restore leaves it alone.
  EXPECT_FALSE(fs::exists(game_ / "ReShade.ini"));
  EXPECT_FALSE(fs::exists(game_ / "reframework/config/Added.ini"));
  EXPECT_EQ(read("reframework/config/Old.ini"), "before");
  EXPECT_EQ(read("dxgi.dll"), "system dxgi");
  EXPECT_EQ(read("Notes.ini"), "user edit of a file setup left alone");
}

TEST_F(RestoreTest, RefusesWhenAFileOutsideTheConfigurationsChangedSinceSetup) {
  install_reshade();
  // In the previous test dxgi.dll went back to its before content and was only set aside, but here
  // new content in a file that is not a configuration key stops the whole restore.
  write("dxgi.dll", "another tool's dxgi");
  expect_refused(
      "dxgi.dll changed since setup. No files were restored or removed; keep the rollback folder for review.");
}

TEST_F(RestoreTest, RefusesWhenAFileSetupPlacedIsGone) {
  install_reshade();
  fs::remove(game_ / "reshade-shaders/Shaders/New.fx");
  fs::remove(game_ / "reshade-shaders/Shaders/Old.fx");
  // The first key in byte order is named; a deleted added file alone would be fine.
  expect_refused(
      "reshade-shaders/Shaders/Old.fx changed since setup. No files were restored or removed; keep the rollback "
      "folder for review.");
}

TEST_F(RestoreTest, RefusesATamperedOrMissingRollbackCopyBeforeAnyChange) {
  install_reshade();
  // The first refusal comes from a rollback copy whose content no longer matches the journal. The
  // copy is then put back and another copy removed, and the missing copy is reported with the
  // operating system's not-found text.
  test::write_file(setup_.copy("dxgi.dll"), "tampered dxgi");
  expect_refused("Rollback copy failed verification: dxgi.dll");

  test::write_file(setup_.copy("dxgi.dll"), "system dxgi");
  fs::remove(setup_.copy("d3d9.dll"));
  expect_refused("No such file or directory (os error 2)");
}

TEST_F(RestoreTest, RefusesAnInterruptedSetup) {
  write("dxgi.dll", "system dxgi");
  // Only back_up runs here, so the journal never receives the after inventory that record_after
  // would write.
  setup_.back_up();
  write("dxgi.dll", "reshade dxgi");
  expect_refused(
      "Setup was interrupted before its file inventory finished. Keep the rollback folder and use diagnostics "
      "before recovery.");
}

TEST_F(RestoreTest, RefusesJournalKeysThatLeaveTheGameFolder) {
  install_reshade();
  test::write_file(world_ / "x.dll", "outside the game");
  const std::string escaping[] = {"../x.dll", "/etc/x.dll", (world_ / "x.dll").string(),
                                  "C:/x.dll", "..\\x.dll",  "a\\..\\..\\x.dll",
                                  "",         "a/./x.dll",  "\\\\server\\share\\x.dll"};
  // Each escaping key is tried in both the before and the after inventory, with a 64-character
  // value. Every attempt must be refused, and at the end the file outside the game folder must
  // still hold its content.
  for (const std::string& key : escaping) {
    for (bool in_before : {true, false}) {
      SCOPED_TRACE(key + (in_before ? " in before" : " in after"));
      Journal journal = setup_.journal();
      (in_before ? journal.before : *journal.after)[key] = std::string(64, 'a');
      // write_journal replaces the journal on disk, so each round starts from the fixture's
      // journal plus one bad key rather than collecting keys from earlier rounds.
      ASSERT_TRUE(write_journal(game_, journal));
      expect_refused("Invalid path in rollback inventory. No files were changed.");
    }
  }
  EXPECT_EQ(test::read_file(world_ / "x.dll"), "outside the game");
}

TEST_F(RestoreTest, SecondRestoreFindsNoJournal) {
  install_reshade();
  // The first restore renames the rollback folder, so the second finds no journal and returns the
  // not-found error instead of restoring again.
  ASSERT_TRUE(restore_from_rollback(game_));
  auto again = restore_from_rollback(game_);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().chain_text(), "No such file or directory (os error 2)");
}

TEST_F(RestoreTest, RefusesASymlinkWhereARestoredFileGoes) {
  install_reshade();
  test::write_file(world_ / "outside/system.dll", "outside");
  fs::remove(game_ / "dxgi.dll");
  // A link in place of a file that restore would replace is refused by its game path, and the
  // target outside the game folder is left unchanged.
  fs::create_symlink(world_ / "outside/system.dll", game_ / "dxgi.dll");
  expect_refused("Linked files cannot be edited by the prototype: " + (game_ / "dxgi.dll").string());
  EXPECT_EQ(test::read_file(world_ / "outside/system.dll"), "outside");
}

TEST_F(RestoreTest, RefusesKeysOnPathsTheInventoryDoesNotVisit) {
  // A journal key through an untracked folder whose subfolder links outside:
  // setup never records such a key, so the journal is not trusted.
  write("dxgi.dll", "system dxgi");
  setup_.back_up();
  setup_.record_after();
  write("mods/readme.txt", "mods");
  fs::create_directory_symlink(world_ / "outside", game_ / "mods/sub");
  // The copy is written into the rollback folder and its own digest is added to before, so copy
  // verification would pass. Only the check of which paths setup's inventory visits can reject
  // this key.
  test::write_file(setup_.copy("mods/sub/x.dll"), "payload");
  Journal journal = setup_.journal();
  journal.before["mods/sub/x.dll"] = *sha256_file_hex_64k(setup_.copy("mods/sub/x.dll"));
  ASSERT_TRUE(write_journal(game_, journal));
  expect_refused(
      "Rollback inventory names a file that setup never tracks: mods/sub/x.dll. The journal is not trustworthy; no "
      "files were changed.");
  EXPECT_FALSE(fs::exists(world_ / "outside/x.dll"));
}

TEST_F(RestoreTest, RefusesLinksInsideTheRollbackFolder) {
  install_reshade();
  const fs::path rollback = setup_.rollback();

  // A copy that is a link, even to identical content.
  test::write_file(world_ / "outside/dxgi.dll", "system dxgi");
  // The real copy is moved out and brought back after the sub-case, so that each later sub-case
  // starts from a rollback folder whose copies verify.
  fs::rename(setup_.copy("dxgi.dll"), world_ / "saved-copy");
  fs::create_symlink(world_ / "outside/dxgi.dll", setup_.copy("dxgi.dll"));
  expect_refused("Rollback copy failed verification: dxgi.dll");
  fs::remove(setup_.copy("dxgi.dll"));
  fs::rename(world_ / "saved-copy", setup_.copy("dxgi.dll"));

  // edited-configs leading outside.
  fs::create_directory_symlink(world_ / "outside", rollback / "edited-configs");
  // A user edit to ReShade.ini makes restore need edited-configs, and that is how the link placed
  // there gets reached.
  write("ReShade.ini", "user edit");
  expect_refused("Linked files cannot be edited by the prototype: " + (rollback / "edited-configs").string());
  EXPECT_FALSE(fs::exists(world_ / "outside/ReShade.ini"));
  fs::remove(rollback / "edited-configs");

  // journal.next leading outside would be written through by the journal update.
  fs::create_symlink(world_ / "outside/journal-victim", rollback / "journal.next");
  expect_refused("Linked files cannot be edited by the prototype: " + (rollback / "journal.next").string());
  fs::remove(rollback / "journal.next");

  // The rollback folder itself.
  fs::rename(rollback, world_ / "outside/real-rollback");
  fs::create_directory_symlink(world_ / "outside/real-rollback", rollback);
  auto restored = restore_from_rollback(game_);
  ASSERT_FALSE(restored);
  EXPECT_EQ(restored.error().chain_text(), "Linked files cannot be edited by the prototype: " + rollback.string());
  EXPECT_EQ(read("dxgi.dll"), "reshade dxgi");
}

TEST_F(RestoreTest, AFailureHalfWayLeavesTheJournalMarkedAndARerunFinishes) {
  install_reshade();
  // A configuration file held open by another program cannot be replaced,
  // after the files before it in key order were restored.
  {
    const std::string settings = (game_ / "Settings.ini").generic_string();
    ScopedFault in_use(FaultPlan::at_path(FaultOp::Rename, settings, InjectedError::FileInUse));
    auto failed = restore_from_rollback(game_);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().chain_text(), "Could not restore Settings.ini in " + game_.string() +
                                               ". Run restore again to finish: Device or resource busy (os error 16)");
  }
  // Keys before Settings.ini were handled, since ReShade.ini is gone, while later keys were not,
  // since dxgi.dll still holds setup's content. The journal stays marked as restoring.
  EXPECT_FALSE(fs::exists(game_ / "ReShade.ini"));
  EXPECT_EQ(read("dxgi.dll"), "reshade dxgi");
  ASSERT_TRUE(rollback_exists(game_));
  EXPECT_TRUE(load_journal(game_)->restoring);

  // The rerun, without the fault, starts from the marked journal and finishes the keys that were
  // left.
  auto restored = restore_from_rollback(game_);
  ASSERT_TRUE(restored) << restored.error().chain_text();
  EXPECT_EQ(read("Settings.ini"), "[Video]\nWidth=1920\n");
  EXPECT_EQ(read("dxgi.dll"), "system dxgi");
  EXPECT_EQ(read("d3d9.dll"), "old wrapper");
  EXPECT_FALSE(fs::exists(game_ / "dxgi.dll.velmora"));
}

TEST_F(RestoreTest, MalformedJournalGivesTheReadersMessage) {
  install_reshade();
  test::write_file(setup_.rollback() / "journal.json", "{\"after\": null}");
  auto restored = restore_from_rollback(game_);
  ASSERT_FALSE(restored);
  // The journal reader's own message is passed through unchanged, and nothing in the game folder
  // is touched.
  EXPECT_EQ(restored.error().chain_text(), "missing field `before` at line 1 column 15");
  EXPECT_EQ(read("dxgi.dll"), "reshade dxgi");
}

TEST(ConfigKeys, MatchTheConfigurationExtensionsWithCase) {
  // Matching is case sensitive and looks only at the final extension, so .INI and .ini.original
  // are not configuration keys.
  EXPECT_TRUE(is_config_key("ReShade.ini"));
  EXPECT_TRUE(is_config_key("dxvk.conf"));
  EXPECT_TRUE(is_config_key("reframework/x.cfg"));
  EXPECT_FALSE(is_config_key("ReShade.INI"));
  EXPECT_FALSE(is_config_key("OptiScaler.ini.original"));
  EXPECT_FALSE(is_config_key("dxgi.dll"));
}

}  // namespace
}  // namespace corvane
