/*
 * Exercises game-executable discovery against small PE images written into temporary folders:
 * scoring single files, walking a folder for ranked candidates, resolving a file or folder target
 * to the executable to use, and the Store-copy fallback with its error text. The exe64 and exe32
 * helpers write a minimal 64-bit or 32-bit image followed by zero padding, so the padding sets the
 * file size that scoring adds on top of each band. resolve_target takes a folder predicate:
 * accept_any_folder lets every folder pass, while folder_is_writable is paired with
 * platform::ScopedFault to make chosen folders refuse writes for as long as the scope object
 * lives.
 */
#include "game/discovery.h"

#include <gtest/gtest.h>

#include "game/store_copy.h"
#include "game/write_probe.h"
#include "platform/fault_injection.h"
#include "support/pe_writer.h"
#include "support/temp_dir.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using test::PeWriter;
using test::TempDir;
using Paths = std::vector<fs::path>;

// Padding only grows the file and leaves the image unchanged, so it raises the size term of the
// score without touching the bitness read from the header.
fs::path exe64(const fs::path& path, size_t padding = 0) {
  test::write_file(path, PeWriter::pe32_plus().bytes() + std::string(padding, '\0'));
  return path;
}

fs::path exe32(const fs::path& path, size_t padding = 0) {
  test::write_file(path, PeWriter::pe32().bytes() + std::string(padding, '\0'));
  return path;
}

// Everything outside a-z and 0-9 is dropped after lowercasing, including each byte of a non-ASCII
// letter, so "Café 2" loses its é and text made only of punctuation becomes empty.
TEST(NormalizeName, KeepsLowercasedAsciiLettersAndDigits) {
  const std::pair<std::string, std::string> cases[] = {
      {"My Game: Remastered!", "mygameremastered"},
      {"GAME-Win64-Shipping", "gamewin64shipping"},
      {"Café 2", "caf2"},
      {"---", ""},
      {"", ""},
  };
  for (const auto& [text, normalized] : cases) EXPECT_EQ(normalize_name(text), normalized) << text;
}

// The last path component is compared whole and in any case: "engines" and "MyGame_Data2" pass, a
// name ending in _Data is skipped even when it is "_data" alone, and plain "data" is not skipped.
TEST(IsSkippedFolder, SkipsEngineRedistAndUnityDataNamesInAnyCase) {
  const std::pair<const char*, bool> cases[] = {
      {"Engine", true}, {"CONTENT", true}, {"Saved", true},       {"reshade-shaders", true}, {"_CommonRedist", true},
      {"Redist", true}, {"host64", true},  {"MyGame_Data", true}, {"_data", true},           {"Binaries", false},
      {"Win64", false}, {"data", false},   {"engines", false},    {"MyGame_Data2", false},
  };
  for (const auto& [name, skipped] : cases) EXPECT_EQ(is_skipped_folder(fs::path("/g") / name), skipped) << name;
}

// A 64-bit image starts at 8,000,000,000 and a 32-bit one at 3,000,000,000; for 64-bit images a
// shipping stem with a name match adds 3,000,000,000, a shipping stem alone adds 2,000,000,000 and
// a name match alone adds 1,000,000,000. The size is added last and capped at 400,000,000, which
// is below the 1,000,000,000 gap, so no file size can lift a file into the next band.
TEST(ScoreExeCandidate, BandsNeverOverlap) {
  TempDir dir;
  struct Case {
    fs::path file;
    std::string reference;
    int64_t score;
  };
  // A name match is a prefix either way between the normalized stem and the reference. An empty
  // reference gives no bonus even to an empty stem (case g), while an empty stem against "mygame"
  // counts (case f). Case h gets neither the shipping nor the name bonus because it is 32-bit.
  const Case cases[] = {
      {exe64(dir / "a" / "MyGame-Win64-Shipping.exe"), "mygame", 8'000'000'000 + 3'000'000'000},
      {exe64(dir / "b" / "Other-Shipping.exe"), "mygame", 8'000'000'000 + 2'000'000'000},
      {exe64(dir / "c" / "MyGame.exe"), "mygame", 8'000'000'000 + 1'000'000'000},
      {exe64(dir / "d" / "MyGameLauncher.exe"), "mygame", 8'000'000'000 + 1'000'000'000},  // prefix match
      {exe64(dir / "e" / "My.exe"), "mygame", 8'000'000'000 + 1'000'000'000},              // the other way round
      {exe64(dir / "f" / "!!!.exe"), "mygame", 8'000'000'000 + 1'000'000'000},             // empty stem matches all
      {exe64(dir / "g" / "!!!.exe"), "", 8'000'000'000},
      {exe32(dir / "h" / "MyGame-Win32-Shipping.exe"), "mygame", 3'000'000'000},
      {exe64(dir / "i" / "Tool.exe"), "mygame", 8'000'000'000},
  };
  for (const Case& c : cases) {
    const auto candidate = score_exe_candidate(c.file, c.reference);
    ASSERT_TRUE(candidate) << c.file;
    // Each expected score adds the real file size, since these small images stay under the cap.
    EXPECT_EQ(candidate->score, c.score + static_cast<int64_t>(fs::file_size(c.file))) << c.file;
    EXPECT_EQ(candidate->path, c.file);
  }
  EXPECT_EQ(score_exe_candidate(dir / "h" / "MyGame-Win32-Shipping.exe", "")->bitness, 32);

  // Size counts up to 400,000,000 bytes.
  const fs::path huge = exe64(dir / "j" / "Huge.exe");
  fs::resize_file(huge, 900'000'000);
  // The 900,000,000 bytes are capped at 400,000,000, and the empty reference gives "huge" no name
  // bonus: 8,000,000,000 + 400,000,000.
  EXPECT_EQ(score_exe_candidate(huge, "")->score, 8'400'000'000);
}

TEST(ScoreExeCandidate, RejectsHelpersInstallersAndNonPeFiles) {
  TempDir dir;
  for (const char* name :
       {"UnityCrashHandler64.exe", "setup.exe", "unins000.exe", "EasyAntiCheat_EOS_Setup.exe", "7z.exe", "7za.exe",
        "CrashReporter.exe", "CrashReportClient.exe", "REDprelauncher.exe", "VC_redist.x64.exe",
        "UE4PrereqSetup_x64.exe", "GameLaunchHelper.exe", "DXSETUP.exe", "InstallerTool.exe", "PlayGTAIV.exe"}) {
    // The stem alone rejects the file, so even a valid 64-bit image with one of these names yields
    // no candidate at all rather than a low score.
    EXPECT_FALSE(score_exe_candidate(exe64(dir / name), "")) << name;
  }
  // Exact stems only for these: a longer name containing them stays.
  EXPECT_TRUE(score_exe_candidate(exe64(dir / "7zip-game.exe"), ""));
  dir.write("notes.exe", "not a program");
  // A file that is not a PE image, or a PE32+ image with another machine value, is rejected
  // outright.
  EXPECT_FALSE(score_exe_candidate(dir / "notes.exe", ""));
  test::write_file(dir / "arm.exe", PeWriter::pe32_plus().machine(0xAA64).bytes());
  EXPECT_FALSE(score_exe_candidate(dir / "arm.exe", ""));
}

// A folder named MyGame laid out like an Unreal Engine game.
struct UnrealGame {
  // Members initialize in declaration order, so dir exists before root, and each file is written
  // as its member is built.
  TempDir dir;
  fs::path root = dir / "MyGame";
  fs::path launcher = exe32(root / "MyGame.exe", 100000);
  fs::path shipping = exe64(root / "MyGame" / "Binaries" / "Win64" / "MyGame-Win64-Shipping.exe");
  fs::path engine_tool = exe64(root / "Engine" / "Binaries" / "Win64" / "EpicWebHelper.exe");
  fs::path crash = exe64(root / "Engine" / "Binaries" / "Win64" / "CrashReportClient.exe");
  fs::path prereq = exe64(root / "Engine" / "Extras" / "Redist" / "en-us" / "UEPrereqSetup_x64.exe");
};

TEST(FindGameExecutables, UnrealShippingExecutableRanksFirst) {
  UnrealGame game;
  // The shipping build leads through its bonus, EpicWebHelper follows with a bare 64-bit score,
  // and the 32-bit launcher comes last despite its 100,000 bytes of padding. The crash reporter
  // and the prerequisite installer are not listed.
  EXPECT_EQ(find_game_executables(game.root), (Paths{game.shipping, game.engine_tool, game.launcher}));
}

TEST(FindGameExecutables, NameMatchUsesTheFolderNameHoweverTheFolderIsSpelled) {
  TempDir dir;
  const fs::path game = exe64(dir / "Dark Tide" / "DarkTide.exe");
  const fs::path tool = exe64(dir / "Dark Tide" / "Tool.exe", 50000);
  // The reference is the normalized target folder name, "darktide", found however many trailing
  // separators or "." components follow it. It matches DarkTide.exe, which then outranks the
  // larger Tool.exe.
  for (const std::string& spelling : {(dir / "Dark Tide").string(), (dir / "Dark Tide").string() + "/",
                                      (dir / "Dark Tide").string() + "/.", (dir / "Dark Tide").string() + "/./"}) {
    const Paths found = find_game_executables(spelling);
    ASSERT_EQ(found.size(), 2u) << spelling;
    EXPECT_EQ(found[0].filename(), "DarkTide.exe") << spelling;
  }
  // No folder name to match: the larger file wins.
  fs::create_directories(dir / "Dark Tide" / "sub");
  // A path ending in ".." yields no folder name, so no file gets a name bonus and the 50,000 bytes
  // of padding decide the order.
  const Paths unnamed = find_game_executables(dir / "Dark Tide" / "sub" / "..");
  ASSERT_EQ(unnamed.size(), 2u);
  EXPECT_EQ(unnamed[0].filename(), "Tool.exe");
}

TEST(ResolveTarget, LauncherStubTargetMovesToTheShippingExecutable) {
  UnrealGame game;
  const auto resolved = resolve_target(game.launcher, accept_any_folder);
  ASSERT_TRUE(resolved) << resolved.error().chain_text();
  EXPECT_EQ(resolved->exe, game.shipping);
  // The 32-bit launcher is replaced by the 64-bit shipping build. executables lists the shipping
  // build first and the original target after it, without the other folder candidates.
  EXPECT_EQ(resolved->executables, (Paths{game.shipping, game.launcher}));
}

TEST(ResolveTarget, FileTargetWithoutShippingSiblingStaysItself) {
  TempDir dir;
  const fs::path game = exe64(dir / "Game" / "Game.exe");
  exe64(dir / "Game" / "Tool.exe", 5000);
  const auto resolved = resolve_target(game, accept_any_folder);
  ASSERT_TRUE(resolved);
  EXPECT_EQ(resolved->exe, game);
  // When the target is kept, executables stays empty, even though Tool.exe is a 64-bit candidate
  // beside it.
  EXPECT_TRUE(resolved->executables.empty());

  // The target itself is never its own replacement, even when it is a
  // shipping build named with a doubled separator.
  exe64(dir / "Solo" / "Solo-Win64-Shipping.exe");
  const fs::path spelled = (dir / "Solo").string() + "//Solo-Win64-Shipping.exe";
  const auto alone = resolve_target(spelled, accept_any_folder);
  ASSERT_TRUE(alone);
  // Comparing native strings shows that the result is the target exactly as it was spelled,
  // doubled separator included.
  EXPECT_EQ(alone->exe.native(), spelled.native());
  EXPECT_TRUE(alone->executables.empty());
}

TEST(ResolveTarget, FolderTargetRanksEveryCandidate) {
  TempDir dir;
  const fs::path small = exe64(dir / "Pack" / "Alpha.exe", 10);
  const fs::path large = exe64(dir / "Pack" / "bin" / "Beta.bin", 2000);
  const fs::path old = exe32(dir / "Pack" / "Gamma.EXE", 9000);
  const auto resolved = resolve_target(dir / "Pack", accept_any_folder);
  ASSERT_TRUE(resolved);
  // Beta.bin counts as a candidate although it sits in a subfolder and has no .exe extension, and
  // Gamma.EXE counts despite its case. With no name matching "pack", Beta.bin wins as the largest
  // 64-bit file, Alpha.exe follows, and the 32-bit Gamma.EXE comes last even though it is the
  // largest file.
  EXPECT_EQ(resolved->exe, large);
  EXPECT_EQ(resolved->executables, (Paths{large, small, old}));
}

TEST(FindGameExecutables, SizesFrom400MillionBytesTieAndKeepCollectionOrder) {
  TempDir dir;
  const fs::path first = exe64(dir / "Pack" / "First.exe");
  const fs::path second = exe64(dir / "Pack" / "sub" / "Second.exe");
  const fs::path third = exe64(dir / "Pack" / "sub" / "deeper" / "Third.exe");
  fs::resize_file(first, 400'000'000);
  fs::resize_file(second, 700'000'000);
  fs::resize_file(third, 400'000'001);
  // All three sizes reach the 400,000,000 cap, so the scores tie and the walk's collection order
  // remains: the root file first, then sub, then sub/deeper.
  EXPECT_EQ(find_game_executables(dir / "Pack"), (Paths{first, second, third}));
}

TEST(FindGameExecutables, SkipsHelpersFeederHostAndSkippedFolders) {
  TempDir dir;
  const fs::path root = dir / "Quest";
  const fs::path game = exe64(root / "Quest.exe");
  exe64(root / "UnityCrashHandler64.exe");
  // The feeder host name is dropped whatever its letter case.
  exe64(root / "ruza5-feed-host64.exe");
  exe64(root / "RUZA5-Feed-Host64.EXE");
  exe64(root / "Quest_Data" / "Plugins" / "Helper.exe");
  exe64(root / "redist" / "Helper.exe");
  exe64(root / "Tools" / "ENGINE" / "Helper.exe");
  exe64(root / "host64" / "Helper.exe");
  exe64(root / "_CommonRedist" / "DirectX" / "Helper.exe");
  dir.write("Quest/readme.exe", "text");
  // Neither a text file named .exe nor a PE image with a .dll extension is listed.
  dir.write("Quest/Quest.dll", PeWriter::pe32_plus().bytes());
  EXPECT_EQ(find_game_executables(root), Paths{game});
}

TEST(FindGameExecutables, WalksFourLevelsDown) {
  TempDir dir;
  const fs::path level4 = exe64(dir / "G" / "a" / "b" / "c" / "d" / "Four.exe");
  exe64(dir / "G" / "a" / "b" / "c" / "d" / "e" / "Five.exe");
  // Four.exe lies four folders below G and is found; Five.exe, one level deeper, is not reached.
  EXPECT_EQ(find_game_executables(dir / "G"), Paths{level4});
}

TEST(FindGameExecutables, DoesNotEnterFoldersOfMoreThan2000Entries) {
  TempDir dir;
  const fs::path crowded = dir / "G" / "crowded";
  const fs::path full = dir / "G" / "full";
  exe64(crowded / "Hidden.exe");
  const fs::path visible = exe64(full / "Visible.exe");
  for (int i = 0; i < 2500; ++i) test::write_file(crowded / ("f" + std::to_string(i)), "");
  // crowded ends with 2,501 entries, and full ends with 2,000: Visible.exe plus f1 to f1999.
  for (int i = 1; i < 2000; ++i) test::write_file(full / ("f" + std::to_string(i)), "");
  EXPECT_TRUE(has_too_many_entries(crowded));
  EXPECT_FALSE(has_too_many_entries(full));  // exactly 2,000 entries
  test::write_file(full / "one-more", "");
  EXPECT_TRUE(has_too_many_entries(full));
  fs::remove(full / "one-more");
  // A folder that cannot be listed does not count as crowded.
  EXPECT_FALSE(has_too_many_entries(dir / "absent"));
  // Hidden.exe is never seen because crowded is not entered, while full, at exactly the limit, is
  // walked.
  EXPECT_EQ(find_game_executables(dir / "G"), Paths{visible});
}

TEST(FindGameExecutables, LinksToFoldersAreNotEntered) {
  TempDir dir;
  const fs::path game = exe64(dir / "G" / "Game.exe");
  exe64(dir / "elsewhere" / "Other.exe");
  fs::create_directory_symlink(dir / "elsewhere", dir / "G" / "linked");
  // The loop link points back at G itself, so not following links also keeps the walk from
  // revisiting G.
  fs::create_directory_symlink(dir / "G", dir / "G" / "loop");
  EXPECT_EQ(find_game_executables(dir / "G"), Paths{game});
}

TEST(ResolveTarget, MissingTargetAndEmptyFolderErrors) {
  TempDir dir;
  const auto missing = resolve_target(dir / "nope", accept_any_folder);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "not found: " + (dir / "nope").string());

  fs::create_directories(dir / "Empty");
  // setup.exe is a rejected stem and is 32-bit as well, so the folder holds no candidate and the
  // error names the folder.
  exe32(dir / "Empty" / "setup.exe");
  const auto empty = resolve_target(dir / "Empty", accept_any_folder);
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().message(), "no 64-bit game executable found in " + (dir / "Empty").string());
}

// The Store error joins kStorePrefix, the Store root, kStoreMiddle, and then kNoDlss or kShipsDlss
// depending on whether the DLL they name is found below the root.
const std::string kStorePrefix = "Game Pass / Microsoft Store copy (";
const std::string kStoreMiddle =
    "): Windows protects this install \u2014 the executable is locked or the folder refuses writes \u2014 so DLSS 5 "
    "cannot be installed on this copy. Some Store games are installed unprotected and work; this one is not. The "
    "same game from Steam, Epic or GOG works. ";
const std::string kNoDlss = "No nvngx_dlss.dll anywhere in its folder, so this game has no DLSS of its own either.";
const std::string kShipsDlss =
    "The game itself ships DLSS (nvngx_dlss.dll is in its folder), so it supports DLSS natively; only this install "
    "cannot be modified.";

// A Store copy: MicrosoftGame.config at the root, the target two levels down.
struct StoreCopy {
  TempDir dir;
  fs::path root = dir / "Store";
  fs::path target = root / "Content" / "Game";
  StoreCopy() {
    dir.write("Store/MicrosoftGame.config", "<Game/>");
    fs::create_directories(target);
    // Rejected by name, this file leaves the target with nothing of its own to resolve, which
    // forces the Store fallback.
    exe64(target / "setup.exe");  // no candidate
  }
};

TEST(ResolveTarget, StoreCopyFallsBackToTheLaunchHelperWhereTheFolderIsAccepted) {
  StoreCopy store;
  // gamelaunchhelper.exe is rejected by ordinary scoring, so it is reached only through this
  // fallback.
  const fs::path root_helper = exe64(store.root / "gamelaunchhelper.exe");
  auto resolved = resolve_target(store.target, accept_any_folder);
  ASSERT_TRUE(resolved) << resolved.error().chain_text();
  EXPECT_EQ(resolved->exe, root_helper);
  EXPECT_EQ(resolved->executables, Paths{root_helper});

  const fs::path target_helper = exe64(store.target / "gamelaunchhelper.exe");
  resolved = resolve_target(store.target, accept_any_folder);
  ASSERT_TRUE(resolved);
  // When the predicate accepts both folders, a helper in the target folder is preferred to the one
  // at the Store root.
  EXPECT_EQ(resolved->exe, target_helper);

  // The target folder refuses writes: the root's helper is taken.
  {
    // The fault matches only files starting with .tmp in the target folder, which is where
    // folder_is_writable places its probe, so the root still passes.
    platform::ScopedFault refusal(platform::FaultPlan::at_every_path(
        platform::FaultOp::Write, (store.target / ".tmp*").generic_string(), platform::InjectedError::AccessDenied));
    resolved = resolve_target(store.target, folder_is_writable);
    ASSERT_TRUE(resolved);
    EXPECT_EQ(resolved->exe, root_helper);
  }
  // Both refuse: the Store text.
  platform::ScopedFault refusal(
      platform::FaultPlan::at_every_path(platform::FaultOp::Write, "*", platform::InjectedError::AccessDenied));
  // The first fault ended with its block. This one uses "*" to fail every write, so neither helper
  // folder is accepted and resolution fails with the Store text.
  resolved = resolve_target(store.target, folder_is_writable);
  ASSERT_FALSE(resolved);
  EXPECT_EQ(resolved.error().message(), kStorePrefix + store.root.string() + kStoreMiddle + kNoDlss);
}

TEST(StoreCopyMessage, LastSentenceDependsOnDlssUpToFourLevelsBelowTheRoot) {
  StoreCopy store;
  const auto without_helper = resolve_target(store.target, accept_any_folder);
  ASSERT_FALSE(without_helper);
  // With no helper at all, resolve_target returns the same message even under accept_any_folder.
  EXPECT_EQ(without_helper.error().message(), kStorePrefix + store.root.string() + kStoreMiddle + kNoDlss);

  store.dir.write("Store/a/b/c/d/e/nvngx_dlss.dll", "five levels down");
  EXPECT_EQ(store_copy_message(store.root), kStorePrefix + store.root.string() + kStoreMiddle + kNoDlss);
  store.dir.write("Store/a/b/c/d/NVNGX_DLSS.DLL", "four levels down");
  // The search covers four levels below the root: a/b/c/d/e is five levels down and is missed,
  // while a/b/c/d is four and is found, with the upper-case file name still matched.
  EXPECT_EQ(store_copy_message(store.root), kStorePrefix + store.root.string() + kStoreMiddle + kShipsDlss);
  EXPECT_TRUE(has_nvngx_dlss_below(store.root / "a", 3));
  // Depth counts from the folder given: from a, the file is three levels down, so a depth of 2
  // misses it.
  EXPECT_FALSE(has_nvngx_dlss_below(store.root / "a", 2));
}

TEST(FindStoreRoot, LooksAtTheFolderAndThreeAncestors) {
  TempDir dir;
  const fs::path deep = dir / "R" / "a" / "b" / "c" / "d";
  fs::create_directories(deep);
  EXPECT_EQ(find_store_root(deep), std::nullopt);
  dir.write("R/MicrosoftGame.config", "");
  // deep is R/a/b/c/d, so R is its fourth ancestor, beyond the three checked; from c, one level
  // up, R is only the third ancestor and is found.
  EXPECT_EQ(find_store_root(deep), std::nullopt);  // four levels up
  EXPECT_EQ(find_store_root(deep.parent_path()), dir / "R");
  dir.write("R/a/b/MicrosoftGame.config", "");
  // The nearest config wins: R/a/b, two levels above deep, is returned instead of R.
  EXPECT_EQ(find_store_root(deep), dir / "R" / "a" / "b");
  fs::create_directories(dir / "S" / "MicrosoftGame.config");  // a folder does not count
  EXPECT_EQ(find_store_root(dir / "S"), std::nullopt);
}

TEST(FolderIsWritable, ProbesWithANewFileAndRemovesIt) {
  TempDir dir;
  EXPECT_TRUE(folder_is_writable(dir.path()));
  // The folder is empty again afterwards, which shows the probe file is removed after a successful
  // write.
  EXPECT_TRUE(fs::is_empty(dir.path()));
  EXPECT_FALSE(folder_is_writable(dir / "absent"));
  // dir.write returns the new file's path, and a regular file is not a writable folder.
  EXPECT_FALSE(folder_is_writable(dir.write("file", "x")));
  {
    platform::ScopedFault refusal(platform::FaultPlan::at_every_path(
        platform::FaultOp::Write, (dir / ".tmp*").generic_string(), platform::InjectedError::AccessDenied));
    EXPECT_FALSE(folder_is_writable(dir.path()));
  }
  // The refusal lasts only while the scope object lives; after that the same folder probes
  // writable again.
  EXPECT_TRUE(folder_is_writable(dir.path()));
  // accept_any_folder accepts even a folder that does not exist.
  EXPECT_TRUE(accept_any_folder(dir / "absent"));
}

}  // namespace
}  // namespace corvane
