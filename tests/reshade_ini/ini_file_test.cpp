/*
 * Checks the in-memory INI model. ini_parse turns text into an IniFile of ordered sections holding
 * key/value entries, and ini_text writes it back. ini_get, ini_set, ini_set_str, ini_set_default
 * and ini_section look up or edit it, and ini_load and ini_save move it between model and disk.
 * Section and key names match without regard to case while the stored spelling is kept; duplicates
 * keep their order and edits act on the first. Comments, blank lines and CRLF endings are not
 * kept, and loading refuses oversized or non-UTF-8 files rather than yielding an empty model.
 */
#include "reshade_ini/ini_file.h"

#include <gtest/gtest.h>

#include <string>

#include "support/temp_dir.h"

namespace corvane {
namespace {

using test::TempDir;

// Builds an expected IniFile from a brace list of sections so a test can compare the whole model
// in one check.
IniFile model(std::initializer_list<IniSection> sections) { return IniFile{std::vector<IniSection>(sections)}; }

TEST(IniParse, KeepsEntriesAndSectionsDropsCommentsAndBlankLines) {
  // Keys and values are trimmed, lines starting with ; or # and lines without "=" are dropped, and
  // only the first "=" splits, so "Define=A=1,B=2" keeps "A=1,B=2". A header missing its closing
  // bracket becomes an entry with key "[broken".
  const IniFile ini = ini_parse(
      "; comment\r\n"
      "Techniques=A@a.fx\r\n"
      "\n"
      "   # another comment\n"
      "[GENERAL]\n"
      "  EffectSearchPaths = .\\x\\**  \r\n"
      "NoEqualsHere\n"
      "[broken=1\n"
      "[ADDON]\n"
      "=empty key\n"
      "Define=A=1,B=2");
  // Entries seen before any header go into the nameless section, listed first here.
  EXPECT_EQ(ini, model({{"", {{"Techniques", "A@a.fx"}}},
                        {"GENERAL", {{"EffectSearchPaths", ".\\x\\**"}, {"[broken", "1"}}},
                        {"ADDON", {{"", "empty key"}, {"Define", "A=1,B=2"}}}}));
}

TEST(IniParse, RepeatedHeadersContinueTheFirstSectionOfThatName) {
  // [GENERAL] continues [General], the empty header [] returns to the nameless section, and blanks
  // inside brackets are part of the name, so " spaced " is a section of its own.
  const IniFile ini = ini_parse("[General]\na=1\n[ADDON]\nb=2\n[GENERAL]\nc=3\na=4\n[]\nd=5\n[ spaced ]\ne=6\n");
  // The nameless section holds the first slot even though the text starts with a header, and d=5
  // from [] lands in it.
  EXPECT_EQ(ini, model({{"", {{"d", "5"}}},
                        {"General", {{"a", "1"}, {"c", "3"}, {"a", "4"}}},
                        {"ADDON", {{"b", "2"}}},
                        {" spaced ", {{"e", "6"}}}}));
  // Lookups and updates act on the first of duplicate keys.
  EXPECT_EQ(ini_get(ini, "general", "A"), "1");
}

TEST(IniParse, UnreadableTextGivesNoSectionsAndEmptyTextTheNamelessOne) {
  // Bytes that are not UTF-8 give a model with no sections at all, which differs from the single
  // nameless section that empty text gives.
  EXPECT_TRUE(ini_parse("a=1\n\xff\xfe").sections.empty());
  EXPECT_EQ(ini_parse(""), model({{"", {}}}));
}

// Windows editors save INI files with a UTF-8 byte-order mark: one in front of
// the first line is read as absent, so a header there opens its section and a
// key there is found by its name. Only that one mark is special.
TEST(IniParse, OneLeadingByteOrderMarkIsReadAsAbsent) {
  const std::string mark = "\xef\xbb\xbf";
  struct Case {
    const char* name;
    std::string bytes;
    IniFile ini;
  };
  const Case cases[] = {
      {"a header first", mark + "[GENERAL]\r\nPresetPath=.\\MyPreset.ini\r\n",
       model({{"", {}}, {"GENERAL", {{"PresetPath", ".\\MyPreset.ini"}}}})},
      {"a key first", mark + "Techniques=A@a.fx\n", model({{"", {{"Techniques", "A@a.fx"}}}})},
      {"a comment first", mark + "; note\na=1\n", model({{"", {{"a", "1"}}}})},
      {"the mark alone", mark, model({{"", {}}})},
      {"blanks before the header", mark + "  [S]\nb=2\n", model({{"", {}}, {"S", {{"b", "2"}}}})},
      // A second mark is text of the first line, and a mark further on is text of its line.
      {"two marks", mark + mark + "a=1\n", model({{"", {{mark + "a", "1"}}}})},
      {"a mark on a later line", "a=1\n" + mark + "b=2\n", model({{"", {{"a", "1"}, {mark + "b", "2"}}}})},
  };
  for (const Case& c : cases) EXPECT_EQ(ini_parse(c.bytes), c.ini) << c.name;
}

TEST(IniText, NamelessEntriesFirstAndOneEmptyLineBeforeEveryLaterHeader) {
  struct Case {
    const char* label;
    IniFile ini;
    const char* text;
  };
  // Rows show the nameless section written first wherever it sits in the model, an empty nameless
  // section writing nothing, and one blank line before every header that is not the first output
  // line.
  const Case cases[] = {
      {"empty nameless then sections", model({{"", {}}, {"A", {{"k", "v"}}}, {"B", {}}}), "[A]\nk=v\n\n[B]\n"},
      {"nameless entries", model({{"", {{"T", "x"}}}, {"A", {{"k", "v"}}}}), "T=x\n\n[A]\nk=v\n"},
      {"nameless appended last", model({{"A", {{"k", "v"}}}, {"", {{"T", "x"}}}}), "T=x\n\n[A]\nk=v\n"},
      {"no sections", IniFile{}, ""},
      {"empty named section first", model({{"A", {}}, {"B", {{"k", ""}}}}), "[A]\n\n[B]\nk=\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(ini_text(c.ini), c.text) << c.label;
}

TEST(IniText, ReloadingASavedModelGivesItBack) {
  // Only the first "=" splits, so "k = v = w" becomes key k with value "v = w", and [a] merges
  // into [A], so m=2 follows k in the output.
  const IniFile ini = ini_parse("x=1\n[A]\nk = v = w\n[B]\n[a]\nm=2\n");
  EXPECT_EQ(ini_text(ini), "x=1\n\n[A]\nk=v = w\nm=2\n\n[B]\n");
  // Parsing the written text gives the same model, so loading and saving an already normalized
  // file changes nothing.
  EXPECT_EQ(ini_parse(ini_text(ini)), ini);
}

TEST(IniEdit, SetKeepsStoredKeyCaseAndAppendsNewKeysAndSections) {
  IniFile ini = ini_parse("[GENERAL]\nPresetPath=old\nPresetPath=second\n");
  // Lookup ignores case, so "general" and "PRESETPATH" find the stored PresetPath; only its first
  // occurrence is replaced and the stored key spelling stays.
  ini_set_str(ini, "general", "PRESETPATH", "new");
  // A missing key is appended at the end of its section, and a missing section at the end of the
  // model.
  ini_set(ini, "GENERAL", "Added", std::string("1"));
  ini_set_str(ini, "ADDON", "DisabledAddons", "x");
  EXPECT_EQ(ini_text(ini), "[GENERAL]\nPresetPath=new\nPresetPath=second\nAdded=1\n\n[ADDON]\nDisabledAddons=x\n");
}

TEST(IniEdit, SetDefaultLeavesAnyExistingEntryEvenAnEmptyOne) {
  IniFile ini = ini_parse("[S]\nEmpty=\nSet=user\n");
  // An entry with an empty value counts as present and is left alone; only New and the whole T
  // section are added.
  ini_set_default(ini, "s", "empty", "1");
  ini_set_default(ini, "S", "SET", "1");
  ini_set_default(ini, "S", "New", "1");
  ini_set_default(ini, "T", "Other", "2");
  EXPECT_EQ(ini_text(ini), "[S]\nEmpty=\nSet=user\nNew=1\n\n[T]\nOther=2\n");
}

TEST(IniEdit, GetReadsWithoutAddingSections) {
  const IniFile ini = ini_parse("[S]\nk=v\n");
  EXPECT_EQ(ini_get(ini, "S", "K"), "v");
  EXPECT_EQ(ini_get(ini, "S", "missing"), std::nullopt);
  EXPECT_EQ(ini_get(ini, "Missing", "k"), std::nullopt);
  // Two sections remain, the nameless one from the parse and [S]; the lookup in Missing added
  // nothing.
  EXPECT_EQ(ini.sections.size(), 2U);
}

TEST(IniEdit, SectionLookupAppendsOnlyWhenMissing) {
  IniFile ini;
  // ini_section returns an index and adds a section only when none of that name, ignoring case,
  // exists: GENERAL lands at 0, "general" finds it again, and the nameless one is added at 1.
  EXPECT_EQ(ini_section(ini, "GENERAL"), 0U);
  EXPECT_EQ(ini_section(ini, "general"), 0U);
  EXPECT_EQ(ini_section(ini, ""), 1U);
  EXPECT_EQ(ini.sections.size(), 2U);
}

TEST(IniFiles, LoadSaveRoundTripReplacesTheFileWhole) {
  TempDir dir;
  // The hand-written comment, the CRLF endings and the run of blank lines all disappear in the
  // saved text.
  const auto path = dir.write("ReShade.ini", "; made by hand\r\n[GENERAL]\r\nA=1\r\n\r\n\r\n[ADDON]\r\nB=2\r\n");
  auto ini = ini_load(path);
  ASSERT_TRUE(ini) << ini.error().chain_text();
  ini_set_str(*ini, "GENERAL", "C", "3");
  ASSERT_TRUE(ini_save(*ini, path));
  EXPECT_EQ(test::read_file(path), "[GENERAL]\nA=1\nC=3\n\n[ADDON]\nB=2\n");
  // A successful save leaves no ReShade.ini.part file in the folder.
  EXPECT_FALSE(std::filesystem::exists(dir / "ReShade.ini.part"));
}

// A file saved with a byte-order mark is read without it and written back
// whole without it.
TEST(IniFiles, AByteOrderMarkIsReadAsAbsentAndNotWrittenBack) {
  TempDir dir;
  const auto path = dir.write("ReShade.ini", "\xef\xbb\xbf[GENERAL]\r\nPresetPath=.\\MyPreset.ini\r\n");
  auto ini = ini_load(path);
  ASSERT_TRUE(ini) << ini.error().chain_text();
  EXPECT_EQ(ini_get(*ini, "GENERAL", "PresetPath"), ".\\MyPreset.ini");
  ini_set_str(*ini, "GENERAL", "C", "3");
  ASSERT_TRUE(ini_save(*ini, path));
  // The saved text starts directly with the header, so the mark skipped on load is not written
  // back.
  EXPECT_EQ(test::read_file(path), "[GENERAL]\nPresetPath=.\\MyPreset.ini\nC=3\n");
}

TEST(IniFiles, AMissingFileLoadsWithoutSections) {
  TempDir dir;
  auto ini = ini_load(dir / "absent.ini");
  ASSERT_TRUE(ini) << ini.error().chain_text();
  // A missing file is not an error: it loads as a model with no sections.
  EXPECT_TRUE(ini->sections.empty());
}

// A file that is there but cannot be read whole must not load as an empty
// model: saved back, that model would wipe the user's file.
TEST(IniFiles, AFileThatCannotBeReadWholeFailsToLoad) {
  TempDir dir;
  // "a=" plus kIniMaxBytes - 2 characters is exactly kIniMaxBytes bytes and still loads, so the
  // bound is inclusive.
  const auto at_bound = dir.write("at-bound.ini", "a=" + std::string(kIniMaxBytes - 2, 'x'));
  ASSERT_TRUE(ini_load(at_bound));

  struct Case {
    const char* name;
    std::filesystem::path path;
    std::string message;
  };
  // "a=" plus kIniMaxBytes - 1 characters is kIniMaxBytes + 1 bytes, one past the bound.
  const auto over = dir.write("ReShade.ini", "a=" + std::string(kIniMaxBytes - 1, 'x'));
  const auto latin1 = dir.write("latin1.ini", "[S]\nname=caf\xe9\n");
  const Case cases[] = {
      {"one byte over the bound", over,
       over.string() +
           " is larger than 512 KiB, more than the engine reads of a configuration file, so it was left as it is. "
           "Make it smaller or move it out of the game folder, then Install again"},
      {"not UTF-8", latin1,
       latin1.string() +
           " is not UTF-8 text, the only kind the engine reads of a configuration file, so it was left as it is. "
           "Save it as UTF-8 or move it out of the game folder, then Install again"},
  };
  for (const Case& c : cases) {
    const auto ini = ini_load(c.path);
    ASSERT_FALSE(ini) << c.name;
    // Each message names the file, gives the reason, says the file was left as it is and tells the
    // user what to do.
    EXPECT_EQ(ini.error().chain_text(), c.message) << c.name;
  }
  const auto folder = ini_load(dir.path());
  ASSERT_FALSE(folder);
  // Reading a folder as a file fails with "reading <path>: " followed by the system's message.
  EXPECT_TRUE(folder.error().chain_text().starts_with("reading " + dir.path().string() + ": "))
      << folder.error().chain_text();
}

TEST(IniFiles, SaveFailureReturnsTheOsErrorAndLeavesNoPartialFile) {
  TempDir dir;
  const auto blocker = dir.write("not-a-folder", "x");
  IniFile ini = ini_parse("a=1\n");
  // A plain file stands where the parent folder should be, so the target cannot be created and the
  // save fails.
  const auto saved = ini_save(ini, blocker / "ReShade.ini");
  ASSERT_FALSE(saved);
  // The failure is a single error carrying the system message with no wrapped cause, and the
  // blocking file keeps its contents.
  EXPECT_EQ(saved.error().cause(), nullptr);
  EXPECT_NE(saved.error().message().find("os error"), std::string::npos) << saved.error().message();
  EXPECT_EQ(test::read_file(blocker), "x");
}

}  // namespace
}  // namespace corvane
