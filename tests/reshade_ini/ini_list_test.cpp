/*
 * Checks the comma-separated list values stored in INI entries and the edits built on them.
 * split_ini_list and join_ini_list read and write a list in which a doubled comma stands for a
 * literal comma. The search-path helpers normalize a path, derive a comparison key from it, and
 * merge a required path into a list. set_mv_provider rewrites one preprocessor definition inside a
 * list.
 */
#include "reshade_ini/ini_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvane {
namespace {

using Items = std::vector<std::string>;

TEST(IniList, SplitsAtSingleCommasAndReadsDoubledOnesAsText) {
  struct Case {
    const char* text;
    Items items;
  };
  // Splitting scans left to right: a comma pair yields a literal comma, a lone comma ends the
  // item, empty items are dropped, and nothing is trimmed. In ",a,,,b," the first comma ends an
  // empty item, ",," adds a comma to "a", the next comma ends "a,", and "b" is ended by the last
  // comma.
  const Case cases[] = {
      {"", {}},
      {"a", {"a"}},
      {"a,b", {"a", "b"}},
      {",a,,,b,", {"a,", "b"}},
      {",,,", {","}},
      {",,", {","}},
      {",", {}},
      {"a,,b", {"a,b"}},
      {"a, b ,", {"a", " b "}},
      {"C:\\x,,y\\**,.\\z", {"C:\\x,y\\**", ".\\z"}},
  };
  for (const Case& c : cases) EXPECT_EQ(split_ini_list(c.text), c.items) << c.text;
}

TEST(IniList, JoinDoublesCommasInsideItemsAndSplitReadsThemBack) {
  const Items items = {"C:\\Shaders,old\\**", "plain", "tail,"};
  EXPECT_EQ(join_ini_list(items), "C:\\Shaders,,old\\**,plain,tail,,");
  EXPECT_EQ(split_ini_list(join_ini_list(items)), items);
  EXPECT_EQ(join_ini_list({}), "");
  // The escape cannot tell where an item that begins with a comma starts:
  // the comma joins the item before it.
  EXPECT_EQ(split_ini_list(join_ini_list({"a", ",b"})), (Items{"a,", "b"}));
}

TEST(SearchPaths, NormaliseAndKey) {
  struct Case {
    const char* path;
    const char* normalized;
    const char* key;
  };
  // Normalizing trims blanks, turns slashes into backslashes and folds repeated trailing "\**"
  // into one. The key also lowers the case and drops trailing backslashes, so "x/" normalizes to
  // "x\" and keys as "x".
  const Case cases[] = {
      {" ./reshade-shaders/shaders/**/** ", ".\\reshade-shaders\\shaders\\**", ".\\reshade-shaders\\shaders\\**"},
      {"A\\**\\**\\**", "A\\**", "a\\**"},
      {"C:\\Games\\Shaders\\\\", "C:\\Games\\Shaders\\\\", "c:\\games\\shaders"},
      {"x/", "x\\", "x"},
      {"   ", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(normalize_search_path(c.path), c.normalized) << c.path;
    EXPECT_EQ(search_path_key(c.path), c.key) << c.path;
  }
}

TEST(SearchPaths, MergePutsTheRequiredPathFirstUnlessPresent) {
  constexpr const char* kShaders = ".\\reshade-shaders\\Shaders\\**";
  struct Case {
    const char* current;
    const char* merged;
  };
  // The current list is split, blank items are dropped and the rest normalized, and the required
  // path goes first unless an item has the same key. ".\reshade-shaders\Shaders" without "\**"
  // keys differently, so it does not count.
  const Case cases[] = {
      {"", ".\\reshade-shaders\\Shaders\\**"},
      // Same folder in another spelling: kept as written, normalised, nothing added.
      {"./reshade-shaders/shaders/**/**", ".\\reshade-shaders\\shaders\\**"},
      // The folder alone, without its subfolders, does not count.
      {".\\reshade-shaders\\Shaders", ".\\reshade-shaders\\Shaders\\**,.\\reshade-shaders\\Shaders"},
      {"D:\\fx, E:/more fx", ".\\reshade-shaders\\Shaders\\**,D:\\fx,E:\\more fx"},
      {"D:\\a,,b, ,", ".\\reshade-shaders\\Shaders\\**,D:\\a,,b"},
      {"D:\\x,.\\RESHADE-SHADERS\\SHADERS\\**\\", "D:\\x,.\\RESHADE-SHADERS\\SHADERS\\**\\"},
  };
  for (const Case& c : cases) EXPECT_EQ(merge_search_path(c.current, kShaders), c.merged) << c.current;
}

TEST(MvProvider, ReplacesEveryItemOfThatExactNameAndGoesLast) {
  struct Case {
    const char* current;
    const char* result;
  };
  // Every item named exactly RUZA5_MV_PROVIDER, with or without a value, is removed and one
  // RUZA5_MV_PROVIDER=3 is appended. A name in another case, with a leading blank, or longer is a
  // different item and stays.
  const Case cases[] = {
      {"", "RUZA5_MV_PROVIDER=3"},
      {"RUZA5_MV_PROVIDER=1", "RUZA5_MV_PROVIDER=3"},
      {"A=1,RUZA5_MV_PROVIDER,B=2,RUZA5_MV_PROVIDER=7", "A=1,B=2,RUZA5_MV_PROVIDER=3"},
      {"ruza5_mv_provider=2,X", "ruza5_mv_provider=2,X,RUZA5_MV_PROVIDER=3"},
      {" RUZA5_MV_PROVIDER=1,RUZA5_MV_PROVIDER_X=1", " RUZA5_MV_PROVIDER=1,RUZA5_MV_PROVIDER_X=1,RUZA5_MV_PROVIDER=3"},
      {"RUZA5_MV_PROVIDER=3", "RUZA5_MV_PROVIDER=3"},
  };
  for (const Case& c : cases) EXPECT_EQ(set_mv_provider(c.current), c.result) << c.current;
}

}  // namespace
}  // namespace corvane
