// Every configuration file an install edits, saved by a Windows editor with a
// UTF-8 byte-order mark: the edit reads the text as if the mark were absent
// (the first line's header or key counts), ReShade's files are written back
// whole without it, and the files edited line by line keep it in front.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "core/config_file.h"
#include "game/game_info.h"
#include "installer/steps/dgvoodoo_conf.h"
#include "installer/steps/optiscaler_ini.h"
#include "reshade_ini/reshade_ini_edits.h"
#include "reshade_ini/reshade_preset_edits.h"
#include "support/temp_dir.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using test::ScopedEnv;

constexpr std::string_view kMark = "\xEF\xBB\xBF";

class ConfigByteOrderMark : public ::testing::Test {
 protected:
  ConfigByteOrderMark() {
    game.exe = dir / "Game.exe";
    game.api = GraphicsApi::Dx11;
    game.gpu = GpuInfo{"NVIDIA GeForce RTX 4080", GpuSeries::Rtx40};
  }

  test::TempDir dir;
  GameInfo game;
  ScopedEnv scale{"VELMORA_WORKING_SCALE", nullptr};
  ScopedEnv fg{"VELMORA_OPTI_FG", nullptr};
  ScopedEnv ada{"VELMORA_ADA_MFG", nullptr};
  ScopedEnv ampere{"VELMORA_AMPERE_MFG", nullptr};
  ScopedEnv source{"VELMORA_OPTI_SOURCE", nullptr};
};

struct MarkCase {
  const char* file;
  std::string text;    // without a mark
  std::string edited;  // the file after the edit of `text`
  bool keeps_mark;     // edited line by line rather than written whole
};

TEST_F(ConfigByteOrderMark, EachFileIsReadAsIfTheMarkWereAbsent) {
  const std::function<Result<void>()> edit_reshade = [&] { return edit_reshade_ini(dir.path()); };
  const std::function<Result<void>()> edit_preset = [&] {
    return edit_feeder_preset(dir.path(), false, {{"DETAIL_MASK", "1"}});
  };
  const std::function<Result<void>()> apply_optiscaler = [&] { return apply_optiscaler_settings(game, dir.path()); };
  const std::function<Result<void>()> merge_dgvoodoo = [&] { return write_dgvoodoo_conf(dir.path()); };
  struct Row {
    MarkCase c;
    const std::function<Result<void>()>& edit;
  };
  const Row rows[] = {
      // The user's preset path and shader folder stay; no second [GENERAL].
      {{"ReShade.ini", "[GENERAL]\r\nPresetPath=.\\MyPreset.ini\r\nEffectSearchPaths=.\\my-shaders\\**\r\n",
        "[GENERAL]\nPresetPath=.\\MyPreset.ini\n"
        "EffectSearchPaths=.\\reshade-shaders\\Shaders\\**,.\\my-shaders\\**\n"
        "TextureSearchPaths=.\\reshade-shaders\\Textures\\**\nPreprocessorDefinitions=RUZA5_MV_PROVIDER=3\n",
        false},
       edit_reshade},
      // The first line's key is Techniques, so the Feeder goes in front of the
      // user's technique rather than into a second Techniques entry.
      {{"ReShadePreset.ini", "Techniques=SMAA@SMAA.fx\n",
        "Techniques=RUZA5_Feed@RUZA5_Feed.fx,SMAA@SMAA.fx\nPreprocessorDefinitions=RUZA5_MV_PROVIDER=3\n\n"
        "[RUZA5_Feed.fx]\nDETAIL_MASK=1\n\n"
        "[lumenite_TRAA.fx]\nEDGE_MODE=1\nUI_PROTECT=1\nUI_PROTECT_STRENGTH=1.000000\nSHARP_STRENGTH=0.700000\n",
        false},
       edit_preset},
      // The first header opens [DlssNr]: its Enabled line is set in place,
      // no second [DlssNr] is appended.
      {{"OptiScaler.ini", "[DlssNr]\r\nEnabled=false\r\n\r\n[DLSSG]\r\nAdaMfgUnlock=false\r\n",
        "[DlssNr]\r\nEnabled=true\r\nWorkingScale=1.0\r\n\r\n[DLSSG]\r\nAdaMfgUnlock=false\r\n"
        "AmpereMfgUnlock=false\r\n",
        true},
       apply_optiscaler},
      // The first header opens [General]: its OutputAPI line is replaced, no
      // second [General] is appended.
      {{"dgVoodoo.conf", "[General]\nOutputAPI = d3d12_fl12_1\n[DirectX]\nVRAM = 8192\n",
        "[General]\nOutputAPI = d3d11_fl11_0\n[DirectX]\nVRAM = 8192\ndgVoodooWatermark = false\n", true},
       merge_dgvoodoo},
  };
  for (const Row& row : rows) {
    const MarkCase& c = row.c;
    for (const bool marked : {false, true}) {
      SCOPED_TRACE(std::string(c.file) + (marked ? " with a mark" : " without a mark"));
      const fs::path file = dir.write(c.file, (marked ? std::string(kMark) : std::string()) + c.text);
      const auto edited = row.edit();
      ASSERT_TRUE(edited) << edited.error().chain_text();
      const std::string mark = marked && c.keeps_mark ? std::string(kMark) : std::string();
      EXPECT_EQ(test::read_file(file), mark + c.edited);
      fs::remove(file);
    }
  }
  // The user's dgVoodoo.conf is kept as it was read, the mark included.
  EXPECT_EQ(test::read_file(dir / "dgVoodoo.conf.bak"),
            "[General]\nOutputAPI = d3d12_fl12_1\n[DirectX]\nVRAM = 8192\n");
}

// A file edited line by line that already holds every value the engine sets,
// its first header right behind the mark, is written back byte for byte, the
// mark included.
TEST_F(ConfigByteOrderMark, ALineEditedFileThatNeedsNothingKeepsItsMarkByteForByte) {
  const std::string optiscaler = std::string(kMark) +
                                 "[DlssNr]\r\n; mine\r\nEnabled=true\r\nWorkingScale=1.0\r\n\r\n[DLSSG]\r\n"
                                 "AdaMfgUnlock=false\r\nAmpereMfgUnlock=false\r\n";
  dir.write("OptiScaler.ini", optiscaler);
  ASSERT_TRUE(apply_optiscaler_settings(game, dir.path()));
  EXPECT_EQ(test::read_file(dir / "OptiScaler.ini"), optiscaler);

  const std::string dgvoodoo =
      std::string(kMark) +
      "[General]\n; mine\nOutputAPI = d3d11_fl11_0\n[DirectX]\nVRAM = 4096\ndgVoodooWatermark = false\n";
  dir.write("dgVoodoo.conf", dgvoodoo);
  ASSERT_TRUE(write_dgvoodoo_conf(dir.path()));
  EXPECT_EQ(test::read_file(dir / "dgVoodoo.conf"), dgvoodoo);
  EXPECT_EQ(test::read_file(dir / "dgVoodoo.conf.bak"), dgvoodoo);
}

// Only one leading mark is special: a second one is text of the first line,
// so a header behind it is no header, as for any other odd first character.
TEST_F(ConfigByteOrderMark, ASecondMarkIsTextOfTheFirstLine) {
  const std::string two = std::string(kMark) + std::string(kMark) + "[DlssNr]\nEnabled=true\n";
  dir.write("OptiScaler.ini", two);
  ASSERT_TRUE(apply_optiscaler_settings(game, dir.path()));
  EXPECT_EQ(test::read_file(dir / "OptiScaler.ini"),
            two + "\n[DlssNr]\nEnabled=true\nWorkingScale=1.0\n\n[DLSSG]\nAdaMfgUnlock=false\nAmpereMfgUnlock=false\n");
}

TEST(ConfigText, SplitByteOrderMarkCutsOneLeadingMark) {
  struct Case {
    std::string text;
    std::string mark;
    std::string body;
  };
  const Case cases[] = {
      {"", "", ""},
      {"a=1", "", "a=1"},
      {"\xEF\xBB\xBF", "\xEF\xBB\xBF", ""},
      {"\xEF\xBB\xBF[S]", "\xEF\xBB\xBF", "[S]"},
      {"\xEF\xBB\xBF\xEF\xBB\xBFx", "\xEF\xBB\xBF", "\xEF\xBB\xBFx"},
      // Part of a mark, or a mark further on, is text.
      {"\xEF\xBB", "", "\xEF\xBB"},
      {" \xEF\xBB\xBF", "", " \xEF\xBB\xBF"},
      // The UTF-16 marks are not UTF-8 ones.
      {"\xFF\xFE[", "", "\xFF\xFE["},
  };
  for (const Case& c : cases) {
    const ConfigText split = split_byte_order_mark(c.text);
    EXPECT_EQ(split.mark, c.mark) << c.text;
    EXPECT_EQ(split.body, c.body) << c.text;
  }
}

TEST(ConfigText, AFileThatIsNotUtf8IsRefusedSayingWhatToDo) {
  test::TempDir dir;
  const fs::path latin1 = dir.write("ReShade.ini", "[GENERAL]\nName=Caf\xe9\n");
  const auto read = read_config_text(latin1, 512 * 1024);
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().chain_text(),
            latin1.string() +
                " is not UTF-8 text, the only kind the engine reads of a configuration file, so it was left as it is. "
                "Save it as UTF-8 or move it out of the game folder, then Install again");

  const std::string marked = "\xEF\xBB\xBF[GENERAL]\n";
  const auto kept = read_config_text(dir.write("marked.ini", marked), 512 * 1024);
  ASSERT_TRUE(kept) << kept.error().chain_text();
  EXPECT_EQ(*kept, marked);
  const auto missing = read_config_text(dir / "absent.ini", 512 * 1024);
  ASSERT_TRUE(missing) << missing.error().chain_text();
  EXPECT_EQ(*missing, std::nullopt);
}

}  // namespace
}  // namespace corvane
