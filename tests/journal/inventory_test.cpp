/*
 * Tests the game-folder inventory. sha256_file_hex_64k hashes a file in 64 KiB reads.
 * inventory_game_folder walks a game folder and maps each tracked relative key to its digest.
 * is_tracked_key applies the same tracking rule to a key on its own, and copy_file_sha256 copies a
 * file while hashing it. Keys come back in sorted order with their original capitals, while
 * tracking is matched against a lower-cased name. A linked entry fails the whole walk, whereas
 * anything named like the rollback folder is silently skipped.
 */
#include "journal/inventory.h"

#include <gtest/gtest.h>

#include "support/fake_services.h"
#include "support/temp_dir.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

using test::sha256_hex;

// Keys are collected in the inventory's own iteration order, so comparing with a vector checks the
// order as well as the set.
std::vector<std::string> keys_of(const Inventory& inventory) {
  std::vector<std::string> keys;
  for (const auto& [key, digest] : inventory) keys.push_back(key);
  return keys;
}

TEST(Sha256File64k, HashesInPiecesAcrossReadBoundaries) {
  TempDir dir;
  EXPECT_EQ(*sha256_file_hex_64k(dir.write("empty", "")),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(*sha256_file_hex_64k(dir.write("abc", "abc")),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // Three full 64 KiB pieces plus 17 bytes make the last read short. The pattern i * 31 % 251 has
  // a period of 251, which does not divide 65536, so every piece differs and hashing one piece
  // twice would give the wrong digest.
  std::string big(65536 * 3 + 17, '\0');
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 31 % 251);
  EXPECT_EQ(*sha256_file_hex_64k(dir.write("big", big)), sha256_hex(big));
}

TEST(Sha256File64k, ReportsOpenAndReadErrors) {
  TempDir dir;
  auto missing = sha256_file_hex_64k(dir / "missing");
  ASSERT_FALSE(missing);
  // The message carries more text around the OS error, so only the error's presence is checked.
  EXPECT_NE(missing.error().message().find("(os error 2)"), std::string::npos);
  fs::create_directory(dir / "folder");  // opens, but cannot be read
  auto folder = sha256_file_hex_64k(dir / "folder");
  ASSERT_FALSE(folder);
  EXPECT_NE(folder.error().message().find("(os error 21)"), std::string::npos);
}

TEST(Inventory, TracksConfigFilesAndShaderFolderButNotTheGameOrSaves) {
  TempDir game;
  game.write("ReShade.ini", "[GENERAL]\n");
  game.write("d3d12.dll", "dll bytes");
  game.write("Game.exe", "MZ");
  game.write("saves/slot1.sav", "save");
  // A tracked-looking name inside an untracked folder is never reached, so untracked folders are
  // not descended into.
  game.write("saves/d3d11.dll", "not visited");
  game.write("reshade-shaders/Shaders/Bloom.fx", "shader");
  auto inventory = inventory_game_folder(game.path());
  ASSERT_TRUE(inventory) << inventory.error().chain_text();
  EXPECT_EQ(keys_of(*inventory),
            (std::vector<std::string>{"ReShade.ini", "d3d12.dll", "reshade-shaders/Shaders/Bloom.fx"}));
  EXPECT_EQ(inventory->at("d3d12.dll"), sha256_hex("dll bytes"));
  EXPECT_EQ(inventory->at("reshade-shaders/Shaders/Bloom.fx"), sha256_hex("shader"));
}

TEST(Inventory, TracksBySuffixPrefixAndFolderWithCapitalsKept) {
  TempDir game;
  // Suffixes match whatever their case ("D3D11.DLL"). Names starting ".velmora" match by prefix,
  // and ReFramework, LICENSES and host64 are tracked to any depth. readme.txt, a bare "dll",
  // ".velmora" in the middle of a name, and a shader folder nested under saves all stay out.
  for (const char* name :
       {"OptiScaler.ini.original", "dxgi.dll.velmora", ".velmora-optiscaler-manifest", "D3D11.DLL", "a.cfg", "b.conf",
        "x.addon64", "y.addon32", "ReFramework/plugins/Mod.lua", "LICENSES/ReShade.txt", "host64/helper.bin",
        "host64/deeper/more.txt", "readme.txt", "dll", "notes.velmora.txt", "saves/reshade-shaders/x.fx"}) {
    game.write(name, name);
  }
  // Folders are never keys themselves, and an empty untracked one adds nothing.
  fs::create_directory(game / "Shaders");  // an untracked empty folder
  auto inventory = inventory_game_folder(game.path());
  ASSERT_TRUE(inventory) << inventory.error().chain_text();
  // Expected order is plain byte order: '.' comes before capitals, and capitals before lower case.
  EXPECT_EQ(keys_of(*inventory), (std::vector<std::string>{
                                     ".velmora-optiscaler-manifest",
                                     "D3D11.DLL",
                                     "LICENSES/ReShade.txt",
                                     "OptiScaler.ini.original",
                                     "ReFramework/plugins/Mod.lua",
                                     "a.cfg",
                                     "b.conf",
                                     "dxgi.dll.velmora",
                                     "host64/deeper/more.txt",
                                     "host64/helper.bin",
                                     "x.addon64",
                                     "y.addon32",
                                 }));
}

TEST(Inventory, LowerCasesNamesBeyondAscii) {
  TempDir game;
  game.write("REFRAMEWOR\xE2\x84\xAA/a.txt", "kelvin sign");  // U+212A lowers to "k"
  // U+0130 lowers to "i" plus a combining dot, so this is not "licenses".
  game.write(
      "L\xC4\xB0"
      "CENSES/b.txt",
      "dotted capital I");
  auto inventory = inventory_game_folder(game.path());
  ASSERT_TRUE(inventory) << inventory.error().chain_text();
  // The key keeps the name's original bytes; only the match against the tracked folder uses the
  // lowered form.
  EXPECT_EQ(keys_of(*inventory), (std::vector<std::string>{"REFRAMEWOR\xE2\x84\xAA/a.txt"}));
}

TEST(Inventory, ReplacesUnconvertibleNameBytes) {
  TempDir game;
  game.write("bad\xFF.dll", "x");
  auto inventory = inventory_game_folder(game.path());
  ASSERT_TRUE(inventory) << inventory.error().chain_text();
  // The invalid byte becomes the UTF-8 replacement character, and the file is still tracked by its
  // ".dll" suffix.
  EXPECT_EQ(keys_of(*inventory), (std::vector<std::string>{"bad\xEF\xBF\xBD.dll"}));
}

TEST(Inventory, NeverListsTheRollbackFolder) {
  TempDir game;
  game.write(".corvane-ruza5-rollback/journal.json", "{}");
  game.write(".corvane-ruza5-rollback/original/d3d12.dll", "old");
  game.write("reshade-shaders/.corvane-ruza5-rollback/x.dll", "nested");
  // The rollback name is skipped at the top, when nested, and whatever its capitals, even when it
  // names a plain file.
  game.write("reshade-shaders/.Corvane-Ruza5-Rollback", "a file by that name");
  game.write("reshade-shaders/Shaders/a.fx", "a");
  // Even a link by that name is skipped rather than refused.
  fs::create_directory(game / "host64");
  fs::create_directory_symlink(game / "reshade-shaders", game / "host64" / ".corvane-ruza5-rollback");
  auto inventory = inventory_game_folder(game.path());
  ASSERT_TRUE(inventory) << inventory.error().chain_text();
  EXPECT_EQ(keys_of(*inventory), (std::vector<std::string>{"reshade-shaders/Shaders/a.fx"}));
}

TEST(Inventory, RefusesLinkedEntries) {
  TempDir game;
  game.write("elsewhere/Shaders/a.fx", "a");
  game.write("ReShade.ini", "x");
  // A linked tracked folder fails the whole inventory, and the error names the link's path.
  fs::create_directory_symlink(game / "elsewhere", game / "reshade-shaders");
  auto linked_folder = inventory_game_folder(game.path());
  ASSERT_FALSE(linked_folder);
  EXPECT_EQ(linked_folder.error().chain_text(),
            "Linked files cannot be edited by the prototype: " + (game / "reshade-shaders").string());

  // A linked file, even one the walk would not track, is refused as well.
  TempDir other;
  other.write("real.txt", "x");
  fs::create_symlink(other / "real.txt", other / "notes.txt");
  auto linked_file = inventory_game_folder(other.path());
  ASSERT_FALSE(linked_file);
  EXPECT_EQ(linked_file.error().chain_text(),
            "Linked files cannot be edited by the prototype: " + (other / "notes.txt").string());
}

// Backslashes count as separators: "mods\\a.dll" is untracked, whereas as a single top-level name
// it would match ".dll". A bare folder name is never a key. Only the exact rollback name, and the
// "restored-" folder form, are excluded, so "rollbacks" stays tracked. Among ".pak" files, only
// the one listed name is tracked.
TEST(TrackedKeys, FollowTheWalksOwnRule) {
  const std::pair<const char*, bool> cases[] = {
      {"ReShade.ini", true},
      {"d3d12.dll", true},
      {"dxgi.dll.velmora", true},
      {".velmora-optiscaler-manifest", true},
      {"TovikNrRuntime.pak", true},
      {"other.pak", false},
      {"ReFramework/plugins/x.bin", true},
      {"reshade-shaders/a.restore-part", true},
      {"Host64/deep/er/file", true},
      {"Game.exe", false},
      {"saves/slot1.sav", false},
      {"saves/settings.ini", false},
      {"reshade-shaders", false},
      {"licenses", false},
      {".corvane-ruza5-rollback/original/dxgi.dll", false},
      {".Corvane-RUZA5-Rollback/journal.json", false},
      {"reshade-shaders/.corvane-ruza5-rollback/x.fx", false},
      {"reshade-shaders/.corvane-ruza5-rollbac\xE2\x84\xAA/x.fx", false},  // KELVIN SIGN lower-cases to "k"
      {"reshade-shaders/.corvane-ruza5-rollbacks/x.fx", true},
      {".corvane-ruza5-restored-1700000000000000000/original/dxgi.dll", false},
      {"reshade-shaders\\Shaders\\a.fx", true},
      {"mods\\a.dll", false},
  };
  for (const auto& [key, tracked] : cases) EXPECT_EQ(is_tracked_key(key), tracked) << key;

  // Every key a walk lists passes the rule.
  TempDir game;
  for (const char* name : {"a.DLL", "b.Conf", "c.addon64", ".velmoraX", "RESHADE-shaders/x/y/z", "licenses/L",
                           "Game.exe", "saves/s.ini"}) {
    game.write(name, "x");
  }
  auto inventory = inventory_game_folder(game.path());
  ASSERT_TRUE(inventory);
  // Of the eight names, Game.exe and saves/s.ini drop out, leaving six.
  EXPECT_EQ(inventory->size(), 6u);
  for (const auto& [key, digest] : *inventory) EXPECT_TRUE(is_tracked_key(key)) << key;
}

TEST(Inventory, HashesOnlyTheKeysAskedForAndRefusesLinksAnywhere) {
  TempDir game;
  game.write("dxgi.dll", "proxy");
  game.write("ReShade.ini", "[GENERAL]\n");
  game.write("reshade-shaders/Shaders/A.fx", "shader");
  // The predicate only narrows which keys are hashed and listed; the walk itself still covers the
  // whole folder.
  const auto only_shaders = [](std::string_view key) { return key.starts_with("reshade-shaders/"); };
  auto shaders = inventory_game_folder(game.path(), only_shaders);
  ASSERT_TRUE(shaders) << shaders.error().chain_text();
  EXPECT_EQ(*shaders, (Inventory{{"reshade-shaders/Shaders/A.fx", sha256_hex("shader")}}));

  // The walk refuses a link whether or not its files would be hashed.
  fs::create_symlink(game / "dxgi.dll", game / "d3d11.dll");
  auto linked = inventory_game_folder(game.path(), only_shaders);
  ASSERT_FALSE(linked);
  EXPECT_EQ(linked.error().chain_text(),
            "Linked files cannot be edited by the prototype: " + (game / "d3d11.dll").string());
}

TEST(Inventory, ManyFilesEachKeepTheirOwnDigest) {
  TempDir game;
  Inventory expected;
  for (int i = 0; i < 40; ++i) {
    const std::string key = "reshade-shaders/Textures/t" + std::to_string(i) + ".png";
    // Each file differs in length (file 0 is empty, file 39 is 308,841 bytes) and in its fill
    // byte, so a digest paired with the wrong key would fail the comparison.
    const std::string bytes(static_cast<size_t>(i) * 7'919, static_cast<char>('a' + i % 26));
    game.write(key, bytes);
    expected[key] = sha256_hex(bytes);
  }
  auto inventory = inventory_game_folder(game.path());
  ASSERT_TRUE(inventory) << inventory.error().chain_text();
  EXPECT_EQ(*inventory, expected);
}

TEST(CopyFileSha256, GivesTheDigestOfTheBytesWrittenAndWritesOnlyANewFile) {
  TempDir dir;
  // 200,000 bytes are three full 64 KiB pieces plus 3,392 bytes, so the copy crosses several
  // reads.
  std::string bytes(200'000, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 31 % 253);
  const fs::path from = dir.write("game/d3d12.dll", bytes);
  auto digest = copy_file_sha256(from, dir / "copy.dll");
  ASSERT_TRUE(digest) << digest.error().chain_text();
  EXPECT_EQ(*digest, sha256_hex(bytes));
  EXPECT_EQ(test::read_file(dir / "copy.dll"), bytes);

  // Something already at the destination is never written through.
  const fs::path taken = dir.write("taken.dll", "already here");
  auto refused = copy_file_sha256(from, taken);
  ASSERT_FALSE(refused);
  // The destination is only ever opened as a new file; an existing one fails with os error 17 and
  // keeps its bytes.
  EXPECT_EQ(refused.error().chain_text(), "File exists (os error 17)");
  EXPECT_EQ(test::read_file(taken), "already here");

  auto missing = copy_file_sha256(dir / "game/gone.dll", dir / "gone-copy.dll");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().chain_text(), "No such file or directory (os error 2)");
  // When the source cannot be opened, no destination file is left behind.
  EXPECT_FALSE(fs::exists(dir / "gone-copy.dll"));
}

TEST(Inventory, EmptyFolderGivesEmptyInventoryAndMissingFolderFails) {
  TempDir game;
  // An empty folder is a valid, empty inventory, while a missing folder fails with os error 2.
  auto empty = inventory_game_folder(game.path());
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
  auto missing = inventory_game_folder(game / "gone");
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().message().find("(os error 2)"), std::string::npos);
}

}  // namespace
}  // namespace corvane
