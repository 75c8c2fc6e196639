/*
 * Tests the INI text helpers and apply_optiscaler_settings, which rewrites OptiScaler.ini in a
 * game folder from GameInfo and VELMORA_ environment variables. set_ini_text_value returns the
 * edited text, or nullopt when the key already holds the value. get_ini_text_value reads one key
 * from a section. The fixture starts with the five switches unset and a Dx11 RTX 4080 game, so
 * each test sets only what it examines. Throughout, lines the settings do not touch must come back
 * byte for byte.
 */
#include "installer/steps/optiscaler_ini.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/fault_injection.h"
#include "support/temp_dir.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using platform::FaultOp;
using platform::FaultPlan;
using platform::InjectedError;
using platform::ScopedFault;
using test::ScopedEnv;

// One edit: the input text, the section and key to set, the value, and the expected result.
struct SetCase {
  const char* name;
  std::string text;
  const char* section;
  const char* key;
  const char* value;
  std::optional<std::string> expected;  // nullopt: the text already holds the value
};

TEST(SetIniTextValue, ChangesOnlyTheKeyAndKeepsEveryOtherByte) {
  // The cases show the rules. Section headers match in any case, but keys match exactly. Blanks
  // around '=' and around headers are ignored. Every occurrence of the key in every matching
  // section is rewritten, and a trailing comment is dropped. A new key follows the section's last
  // key line, before trailing blanks and comments, and uses that line's ending. A missing section
  // is appended after a "\n". Lines starting with ';' or '#' are never keys.
  const SetCase cases[] = {
      {"empty text gets the section", "", "DlssNr", "Enabled", "true", "\n[DlssNr]\nEnabled=true\n"},
      {"missing section after a last line without a break", "[A]\r\nx=1", "DlssNr", "Enabled", "true",
       "[A]\r\nx=1\n\n[DlssNr]\nEnabled=true\n"},
      {"key added with the file's CRLF", "[DlssNr]\r\nWorkingScale=1.0\r\n", "DlssNr", "Enabled", "true",
       "[DlssNr]\r\nWorkingScale=1.0\r\nEnabled=true\r\n"},
      {"header in other case; key case differs", "[dlssnr]\nenabled=false\n", "DlssNr", "Enabled", "true",
       "[dlssnr]\nenabled=false\nEnabled=true\n"},
      {"blanks around = already hold the value", "[DlssNr]\nEnabled = true\n", "DlssNr", "Enabled", "true",
       std::nullopt},
      {"trailing comment is rewritten with its own line end", "[DlssNr]\r\nEnabled=true ; note\r\nX=1\r\n", "DlssNr",
       "Enabled", "true", "[DlssNr]\r\nEnabled=true\r\nX=1\r\n"},
      {"only the occurrence that has the key changes", "[DlssNr]\nA=1\n[Other]\n[DlssNr]\nEnabled=false\n", "DlssNr",
       "Enabled", "true", "[DlssNr]\nA=1\n[Other]\n[DlssNr]\nEnabled=true\n"},
      {"every occurrence of the key is brought in line", "[S]\nk=1\nk=2\n[s]\nk=v\n k = 3 \n", "S", "k", "v",
       "[S]\nk=v\nk=v\n[s]\nk=v\nk=v\n"},
      {"new key before trailing blanks and comments", "[DlssNr]\nA=1\n\n; later\n\n[Next]\nB=2\n", "DlssNr", "Enabled",
       "true", "[DlssNr]\nA=1\nEnabled=true\n\n; later\n\n[Next]\nB=2\n"},
      {"new key right after a bare header", "; top\n[DlssNr]\n; only a comment\n", "DlssNr", "Enabled", "true",
       "; top\n[DlssNr]\nEnabled=true\n; only a comment\n"},
      {"anchor is the last line without a break", "[S]\nx=1", "S", "k", "v", "[S]\nx=1\nk=v\n"},
      {"a key without = is rewritten", "[S]\nk\n", "S", "k", "v", "[S]\nk=v\n"},
      {"only the text up to a second = is compared", "[S]\nk=v=old\n", "S", "k", "v", std::nullopt},
      {"indented header and key", "  [S]  \n\tk = old\t\n", "S", "k", "v", "  [S]  \nk=v\n"},
      {"same key in another section stays", "[A]\nk=old\n[S]\n", "S", "k", "v", "[A]\nk=old\n[S]\nk=v\n"},
      {"commented key is another name", "[S]\n;k=old\n#k=old\n", "S", "k", "v", "[S]\n;k=old\n#k=old\nk=v\n"},
  };
  for (const SetCase& c : cases) {
    // The optionals are compared whole, so nullopt and an unchanged string are different results.
    EXPECT_EQ(set_ini_text_value(c.text, c.section, c.key, c.value), c.expected) << c.name;
  }
}

// One read: the text and the value expected for key "Name" in section "P".
struct GetCase {
  const char* name;
  std::string text;
  std::optional<std::string> expected;
};

TEST(GetIniTextValue, ReadsTheFirstMatchingLineOfTheSection) {
  // Headers match in any case, and names match exactly. The value is everything after the first
  // '=', trimmed. The first line bearing the name ends the search even without '=', which gives
  // nullopt. A section appearing again is searched again.
  const GetCase cases[] = {
      {"trimmed, everything after the first =", "[P]\r\n  Name =  a=b  \r\n", "a=b"},
      {"header in any case", "[p]\nName=x\n", "x"},
      {"the first line with the name ends the search", "[P]\nName\nName=x\n", std::nullopt},
      {"outside the section", "Name=x\n[Q]\nName=y\n", std::nullopt},
      {"section left again", "[P]\n[Q]\nName=y\n", std::nullopt},
      {"second occurrence of the section", "[P]\nA=1\n[Q]\n[P]\nName=z", "z"},
      {"name compared exactly", "[P]\nname=x\n", std::nullopt},
      {"empty value", "[P]\nName=\n", ""},
  };
  for (const GetCase& c : cases) EXPECT_EQ(get_ini_text_value(c.text, "P", "Name"), c.expected) << c.name;
}

// Gives each test a temporary game folder with Game.exe as the executable, a Dx11 API and an RTX
// 40 GPU.
class OptiScalerSettings : public ::testing::Test {
 protected:
  OptiScalerSettings() {
    game.exe = dir / "Game.exe";
    game.api = GraphicsApi::Dx11;
    game.gpu = GpuInfo{"NVIDIA GeForce RTX 4080", GpuSeries::Rtx40};
  }
  fs::path ini() const { return dir / "OptiScaler.ini"; }
  // Writes the given text as OptiScaler.ini, applies the settings, and returns the file as it ends
  // up. The check is non-fatal, so the file is read back even after a failure.
  std::string apply(std::string_view before) {
    dir.write("OptiScaler.ini", before);
    auto applied = apply_optiscaler_settings(game, dir.path());
    EXPECT_TRUE(applied) << applied.error().chain_text();
    return test::read_file(ini());
  }

  test::TempDir dir;
  GameInfo game;
  // These switches start unset, matching the "nullptr: unset" convention used in these tests; a
  // test re-sets one with its own ScopedEnv.
  ScopedEnv scale{"VELMORA_WORKING_SCALE", nullptr};
  ScopedEnv fg{"VELMORA_OPTI_FG", nullptr};
  ScopedEnv ada{"VELMORA_ADA_MFG", nullptr};
  ScopedEnv ampere{"VELMORA_AMPERE_MFG", nullptr};
  ScopedEnv source{"VELMORA_OPTI_SOURCE", nullptr};
};

TEST_F(OptiScalerSettings, WithoutAReadableFileNothingIsWritten) {
  // With no OptiScaler.ini, applying succeeds and creates no file.
  ASSERT_TRUE(apply_optiscaler_settings(game, dir.path()));
  EXPECT_FALSE(fs::exists(ini()));
  // Text that is not valid UTF-8 because of the \xff byte is left exactly as it was.
  const std::string not_utf8 = "[DlssNr]\nEnabled=\xff\n";
  EXPECT_EQ(apply(not_utf8), not_utf8);
}

TEST_F(OptiScalerSettings, AnEmptyFileGetsTheDlssNrAndUnlockKeys) {
  // The defaults with every switch unset: DlssNr enabled at scale 1.0 and both MFG unlocks off,
  // each in a section appended after "\n".
  EXPECT_EQ(apply(""),
            "\n[DlssNr]\nEnabled=true\nWorkingScale=1.0\n\n[DLSSG]\nAdaMfgUnlock=false\nAmpereMfgUnlock=false\n");
}

// A user's file as people write them: comments, blank lines, CRLF, odd
// spacing, a duplicated key and sections in an unusual order.
constexpr std::string_view kUserIni =
    "; OptiScaler settings\r\n"
    "\r\n"
    "[DLSSG]\r\n"
    "AdaMfgUnlock = false   \r\n"
    "   ; keep me\r\n"
    "\r\n"
    "[Hotfix]\r\n"
    "ManualInputPolling=auto\r\n"
    "\r\n"
    "[ProcessFilter]\r\n"
    "TargetProcessName = other.exe\r\n"
    "\r\n"
    "[DlssNr]\r\n"
    "Enabled=false\r\n"
    "WorkingScale=auto\r\n"
    "Enabled=auto\r\n"
    "\r\n"
    "; trailing comment\r\n";

TEST_F(OptiScalerSettings, EverySwitchReachesItsKeyAndUntouchedLinesStayByteForByte) {
  // The empty value still switches frame generation on for Dx12; a later test uses "0" with the
  // same effect.
  ScopedEnv scale_set{"VELMORA_WORKING_SCALE", "1.5"};
  ScopedEnv fg_set{"VELMORA_OPTI_FG", ""};
  ScopedEnv ada_set{"VELMORA_ADA_MFG", "1"};
  ScopedEnv ampere_set{"VELMORA_AMPERE_MFG", "1"};
  // Dx12 allows the FrameGen and OptiFG sections, and re_engine brings in the Hotfix keys seen
  // below.
  game.api = GraphicsApi::Dx12;
  game.re_engine = true;
  EXPECT_EQ(apply(kUserIni),
            "; OptiScaler settings\r\n"
            "\r\n"
            "[DLSSG]\r\n"
            "AdaMfgUnlock=true\r\n"
            "AmpereMfgUnlock=true\r\n"
            "   ; keep me\r\n"
            "\r\n"
            "[Hotfix]\r\n"
            "ManualInputPolling=true\r\n"
            "RestoreComputeSignature=true\r\n"
            "RestoreGraphicSignature=false\r\n"
            "ExtendedStateRestore=false\r\n"
            "\r\n"
            "[ProcessFilter]\r\n"
            "TargetProcessName=auto\r\n"
            "\r\n"
            "[DlssNr]\r\n"
            "Enabled=true\r\n"
            "WorkingScale=1.5\r\n"
            "Enabled=true\r\n"
            "\r\n"
            "; trailing comment\r\n"
            // Appended sections take "\n"; keys added to them later take the file's "\r\n".
            "\n[FrameGen]\nEnabled=true\nFGInput=upscaler\r\nFGOutput=fsrfg\r\n"
            "\n[OptiFG]\nHUDFix=true\n");
}

// Values from 0.25 to 2 that parse as decimals, including a leading '+', '.' or exponent, are
// written exactly as given. Blanks, NaN, inf, hex, negatives and out-of-range values fall back to
// "1.0". For example, "15e-1" is 1.5 and is kept, while "0.2" falls below the range.
TEST_F(OptiScalerSettings, WorkingScaleTakesOnlyDecimalsFromAQuarterToTwo) {
  const std::pair<const char*, const char*> cases[] = {
      {"0.25", "0.25"}, {"2", "2"},     {"1.5", "1.5"},  {".5", ".5"},    {"+1.25", "+1.25"}, {"15e-1", "15e-1"},
      {"0.2", "1.0"},   {"2.5", "1.0"}, {" 1.5", "1.0"}, {"1.5 ", "1.0"}, {"NaN", "1.0"},     {"inf", "1.0"},
      {"abc", "1.0"},   {"", "1.0"},    {"1e99", "1.0"}, {"1.", "1."},    {"-1", "1.0"},      {"0x1", "1.0"},
  };
  for (const auto& [value, written] : cases) {
    ScopedEnv set{"VELMORA_WORKING_SCALE", value};
    EXPECT_EQ(working_scale_setting(), written) << '"' << value << '"';
  }
  // Outside the loop the variable is back to the fixture's unset state, which also gives "1.0".
  EXPECT_EQ(working_scale_setting(), "1.0");
}

TEST_F(OptiScalerSettings, ProcessFilterNamingAnotherProgramGoesBackToAuto) {
  // The executable is renamed to lower case so that "Game.EXE" tests a case-blind match.
  game.exe = dir / "game.exe";
  // Only a name for another program becomes "auto". Empty, blank and " AUTO " values stay exactly
  // as they are.
  const std::pair<const char*, const char*> cases[] = {
      {"Game.EXE", "Game.EXE"}, {"other.exe", "auto"}, {"", ""}, {"   ", "   "}, {" AUTO ", " AUTO "},
  };
  for (const auto& [name, after] : cases) {
    const std::string text = apply(std::string("[ProcessFilter]\nTargetProcessName=") + name + "\n");
    // starts_with is used because the settings append other sections after this line.
    EXPECT_TRUE(text.starts_with(std::string("[ProcessFilter]\nTargetProcessName=") + after + "\n"))
        << '"' << name << "\": " << text;
  }
}

TEST_F(OptiScalerSettings, FrameGenerationOnlyForDx12OrAnUnknownApi) {
  // Even "0" turns frame generation on where the API allows it.
  ScopedEnv fg_set{"VELMORA_OPTI_FG", "0"};
  for (GraphicsApi api : {GraphicsApi::Dx12, GraphicsApi::Unknown, GraphicsApi::Vulkan, GraphicsApi::Dx11}) {
    game.api = api;
    const std::string text = apply("[FrameGen]\nEnabled=false\n");
    const bool wanted = api == GraphicsApi::Dx12 || api == GraphicsApi::Unknown;
    EXPECT_EQ(get_ini_text_value(text, "FrameGen", "Enabled"), wanted ? "true" : "false");
    // The OptiFG section appears only when frame generation is turned on.
    EXPECT_EQ(get_ini_text_value(text, "OptiFG", "HUDFix").has_value(), wanted);
  }
}

TEST_F(OptiScalerSettings, TheAmdNrBuildGetsOnlyTheRulesMeantForIt) {
  // With the AmdNr source, none of the DlssNr and DLSSG defaults apply.
  ScopedEnv amd{"VELMORA_OPTI_SOURCE", "AmdNr"};
  // Outside the one game layout, not RE Engine, no process filter: the file
  // is written back exactly as it was.
  const std::string plain = "[DlssNr]\r\nEnabled=false\r\n";
  EXPECT_EQ(apply(plain), plain);

  // Creates the one game layout the AmdNr rules look for inside the game folder.
  dir.write("FairlightConcept/Binaries/WinGDK/GoWEDay.exe", "MZ");
  // An existing intensity is kept, but a blank value, "Auto" with blanks around it, or no line at
  // all becomes 1.4.
  const std::pair<const char*, const char*> cases[] = {
      {"AmdResidualIntensity=0.8\n", "0.8"},
      {"AmdResidualIntensity= Auto \n", "1.4"},
      {"AmdResidualIntensity=\n", "1.4"},
      {"", "1.4"},
  };
  for (const auto& [line, intensity] : cases) {
    const std::string text = apply(std::string("[DlssNr]\n") + line);
    EXPECT_EQ(get_ini_text_value(text, "Spoofing", "Dxgi"), "false") << line;
    EXPECT_EQ(get_ini_text_value(text, "DlssNr", "AmdResidualIntensity"), intensity) << line;
    EXPECT_FALSE(get_ini_text_value(text, "DlssNr", "Enabled")) << line;
    EXPECT_FALSE(get_ini_text_value(text, "DLSSG", "AdaMfgUnlock")) << line;
  }
}

// The same layout without the AmdNr source adds neither the Dxgi spoofing key nor an intensity.
TEST_F(OptiScalerSettings, TheGameLayoutAloneChangesNothingForDlssNrBuilds) {
  dir.write("FairlightConcept/Binaries/WinGDK/GoWEDay.exe", "MZ");
  const std::string text = apply("[DlssNr]\n");
  EXPECT_FALSE(get_ini_text_value(text, "Spoofing", "Dxgi"));
  EXPECT_FALSE(get_ini_text_value(text, "DlssNr", "AmdResidualIntensity"));
}

TEST_F(OptiScalerSettings, AFailedWriteIsTheFileSystemsErrorAndLeavesTheFile) {
  dir.write("OptiScaler.ini", "[DlssNr]\n");
  // A rename fails as if the disk were full. Because the file then keeps its old bytes, the new
  // text evidently reaches OptiScaler.ini only through that rename.
  ScopedFault fault(FaultPlan::at_call(FaultOp::Rename, 1, InjectedError::DiskFull));
  auto applied = apply_optiscaler_settings(game, dir.path());
  ASSERT_FALSE(applied);
  // The error chain carries the operating system's own message and code.
  EXPECT_NE(applied.error().chain_text().find("No space left on device (os error 28)"), std::string::npos)
      << applied.error().chain_text();
  EXPECT_EQ(test::read_file(ini()), "[DlssNr]\n");
}

}  // namespace
}  // namespace corvane
