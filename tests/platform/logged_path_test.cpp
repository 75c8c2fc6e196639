/*
 * host_path_text turns a logged Windows path into a host path by following the prefix's dosdevices
 * drive link for its letter. It leaves the text as written when there is no drive path or no
 * working link. wine_path_texts goes the other way, giving every drive-letter text that leads to a
 * host path.
 */
#include "platform/logged_path.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"
#include "support/wine_drives.h"
#include "support/wine_registry.h"

namespace corvane::platform {
namespace {

namespace fs = std::filesystem;

TEST(LoggedPath, DriveLettersLeadThroughThePrefixsDriveLinks) {
  test::ScopedWinePrefix prefix;
  test::make_wine_drives(prefix.path());
  // The "e:" link points nowhere, so E: paths must stay as written.
  fs::create_directory_symlink("/nonexistent/drive", prefix.path() / "dosdevices" / "e:");
  const std::string drive_c = fs::canonical(prefix.path() / "drive_c").string();
  struct Case {
    std::string logged;
    std::string host;
  };
  const Case cases[] = {
      {"C:\\Games\\Foo\\Foo.exe", drive_c + "/Games/Foo/Foo.exe"},
      {"c:/Games/Foo/Binaries/Win64/", drive_c + "/Games/Foo/Binaries/Win64/"},
      {"\\\\?\\C:\\Games\\Foo.exe", drive_c + "/Games/Foo.exe"},
      {"//?/C:/Games/Foo.exe", drive_c + "/Games/Foo.exe"},
      {"C:\\", drive_c},
      {"Z:\\home\\me\\Game\\Game.exe", "/home/me/Game/Game.exe"},
      {"z:/", "/"},
      // Not a drive path, or a drive without a working link: as written.
      {"Foo.exe", "Foo.exe"},
      {"C:Foo.exe", "C:Foo.exe"},
      {"/home/me/Game.exe", "/home/me/Game.exe"},
      {"D:\\Games\\Foo.exe", "D:\\Games\\Foo.exe"},
      {"E:\\Games\\Foo.exe", "E:\\Games\\Foo.exe"},
      {"\\\\server\\share\\Foo.exe", "\\\\server\\share\\Foo.exe"},
  };
  for (const Case& c : cases) EXPECT_EQ(host_path_text(c.logged), c.host) << c.logged;
}

TEST(LoggedPath, AHostPathHasTheTextOfEveryDriveLeadingToIt) {
  test::ScopedWinePrefix prefix;
  test::make_wine_drives(prefix.path());
  const fs::path games = prefix.path() / "drive_c" / "Games" / "Foo";
  fs::create_directories(games);
  const std::string drive_c = fs::canonical(prefix.path() / "drive_c").string();
  // The folder is reached both through c: and through z:, whose text carries the full host path.
  // Texts use a lower-case letter and forward slashes, and a path outside drive_c has only its z:
  // form.
  EXPECT_EQ(wine_path_texts(games), (std::vector<std::string>{"c:/Games/Foo", "z:" + drive_c + "/Games/Foo"}));
  EXPECT_EQ(wine_path_texts("/srv/Library/Game"), std::vector<std::string>{"z:/srv/Library/Game"});
  EXPECT_EQ(wine_path_texts("/"), std::vector<std::string>{"z:/"});
}

TEST(LoggedPath, WithoutDriveLinksNothingIsTranslated) {
  test::ScopedWinePrefix prefix;  // no dosdevices folder
  EXPECT_EQ(host_path_text("C:\\Games\\Foo.exe"), "C:\\Games\\Foo.exe");
  EXPECT_EQ(host_path_text("Z:\\tmp\\Foo.exe"), "Z:\\tmp\\Foo.exe");
  // With no drive links there is no drive text at all, so the list is empty.
  EXPECT_TRUE(wine_path_texts("/tmp").empty());
}

}  // namespace
}  // namespace corvane::platform
