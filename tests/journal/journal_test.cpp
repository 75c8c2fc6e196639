/*
 * Tests the journal, which records file digests from before and after setup, log sizes and
 * digests, and a restoring flag. It checks the journal's exact text layout, its round trip through
 * journal.json in the rollback folder, and how log marks are measured. The layout tests compare
 * format_journal with fixed strings and with nlohmann's ordered_json writer. The file tests show
 * that writes go through journal.next, which is then renamed over journal.json. Because of that, a
 * failed write, or an entry planted at journal.next, leaves the former journal in place and
 * changes nothing outside the rollback folder.
 */
#include "journal/journal.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "journal/rollback_folder.h"
#include "platform/fault_injection.h"
#include "support/temp_dir.h"

namespace corvane {
namespace {

using platform::FaultOp;
using platform::FaultPlan;
using platform::InjectedError;
using platform::ScopedFault;

namespace fs = std::filesystem;
using test::TempDir;

// Keys are given out of order and include a non-ASCII key, so the layout test shows byte-wise
// ordering: "ReShade.ini" sorts before "d3d12.dll" because uppercase 'R' precedes lowercase 'd',
// and the multibyte key comes last.
Journal sample_journal() {
  Journal journal;
  journal.before = {{"d3d12.dll", "bb"}, {"ReShade.ini", "aa"}, {"z\xC3\xA9.ini", "ff"}};
  journal.after = Inventory{{"d3d12.dll", "cc"}};
  // Each log mark is a size and then a hex SHA-256; a size of 0 is written like any other.
  journal.logs = {{"ReShade.log", {0, "ee"}}, {"OptiScaler.log", {123, "dd"}}};
  return journal;
}

// The expected layout has a two-space indent and keys in byte order. Each log mark is a
// two-element array of size then digest, restoring comes last, and there is no trailing newline.
TEST(JournalFormat, WritesTheExactLayout) {
  EXPECT_EQ(format_journal(sample_journal()),
            "{\n"
            "  \"before\": {\n"
            "    \"ReShade.ini\": \"aa\",\n"
            "    \"d3d12.dll\": \"bb\",\n"
            "    \"z\xC3\xA9.ini\": \"ff\"\n"
            "  },\n"
            "  \"after\": {\n"
            "    \"d3d12.dll\": \"cc\"\n"
            "  },\n"
            "  \"logs\": {\n"
            "    \"OptiScaler.log\": [\n"
            "      123,\n"
            "      \"dd\"\n"
            "    ],\n"
            "    \"ReShade.log\": [\n"
            "      0,\n"
            "      \"ee\"\n"
            "    ]\n"
            "  },\n"
            "  \"restoring\": false\n"
            "}");
}

TEST(JournalFormat, EmptyMapsAndAbsentAfter) {
  Journal journal;
  journal.before = {{"a\"b\\c\x01", "x"}};
  journal.restoring = true;
  EXPECT_EQ(format_journal(journal),
            "{\n"
            "  \"before\": {\n"
            "    \"a\\\"b\\\\c\\u0001\": \"x\"\n"
            "  },\n"
            "  \"after\": null,\n"
            "  \"logs\": {},\n"
            "  \"restoring\": true\n"
            "}");
  // A default Journal has empty before and logs, no after, and restoring false.
  EXPECT_EQ(format_journal(Journal{}),
            "{\n  \"before\": {},\n  \"after\": null,\n  \"logs\": {},\n  \"restoring\": false\n}");
}

// Keys with a tab, a multibyte sequence, a lone 0xFF byte and a control byte, plus the largest
// 64-bit size, must come out exactly as ordered_json's dump with indent 2 and
// error_handler_t::replace. So bytes that are not valid UTF-8 are replaced on write rather than
// rejected.
TEST(JournalFormat, MatchesTheGeneralJsonWriterByteForByte) {
  Journal journal = sample_journal();
  journal.before["tab\there \xE2\x82\xAC \xFF bad"] = "\x7F";
  journal.logs["\x1F"] = {UINT64_MAX, "\"quoted\""};
  nlohmann::ordered_json top = nlohmann::ordered_json::object();
  // ordered_json keeps insertion order, so filling it in map iteration order gives the reference
  // the same key order as format_journal.
  const auto inventory = [](const Inventory& map) {
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    for (const auto& [key, digest] : map) object[key] = digest;
    return object;
  };
  top["before"] = inventory(journal.before);
  // sample_journal sets after, so dereferencing it here is valid.
  top["after"] = inventory(*journal.after);
  nlohmann::ordered_json logs = nlohmann::ordered_json::object();
  for (const auto& [name, mark] : journal.logs) logs[name] = nlohmann::ordered_json::array({mark.size, mark.sha256});
  top["logs"] = logs;
  top["restoring"] = true;
  journal.restoring = true;
  EXPECT_EQ(format_journal(journal), top.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
}

TEST(JournalFile, WritesAndReadsBack) {
  TempDir game;
  fs::create_directory(rollback_folder(game.path()));
  const Journal journal = sample_journal();
  // write_journal needs the rollback folder to exist already, which is why it was created above.
  ASSERT_TRUE(write_journal(game.path(), journal));
  const fs::path file = rollback_folder(game.path()) / "journal.json";
  EXPECT_EQ(test::read_file(file), format_journal(journal));
  EXPECT_FALSE(fs::exists(rollback_folder(game.path()) / "journal.next"));
  auto loaded = load_journal(game.path());
  ASSERT_TRUE(loaded) << loaded.error().chain_text();
  EXPECT_EQ(*loaded, journal);

  // Rewriting replaces the whole file.
  Journal restoring = journal;
  // Setting restoring and clearing after, then loading, shows that a null after and a true flag
  // survive the round trip.
  restoring.restoring = true;
  restoring.after.reset();
  ASSERT_TRUE(write_journal(game.path(), restoring));
  EXPECT_EQ(*load_journal(game.path()), restoring);
}

TEST(JournalFile, FailedWriteKeepsTheFormerJournal) {
  TempDir game;
  const fs::path folder = rollback_folder(game.path());
  fs::create_directory(folder);
  ASSERT_TRUE(write_journal(game.path(), Journal{}));
  const std::string former = test::read_file(folder / "journal.json");

  // The disk fills up while journal.next is written, or the rename over the
  // journal fails: the former journal stays and journal.next goes.
  const std::pair<FaultOp, uint64_t> faults[] = {{FaultOp::Write, 2}, {FaultOp::Rename, 1}};
  // A disk-full error is injected at the second write call and then at the first rename call. In
  // each case write_journal reports the error-28 text, journal.json keeps the bytes of the empty
  // journal written first, and journal.next is removed.
  for (const auto& [op, nth] : faults) {
    ScopedFault fault(FaultPlan::at_call(op, nth, InjectedError::DiskFull));
    auto failed = write_journal(game.path(), sample_journal());
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().chain_text(), "No space left on device (os error 28)");
    EXPECT_EQ(test::read_file(folder / "journal.json"), former);
    EXPECT_FALSE(fs::exists(folder / "journal.next"));
  }

  // No rollback folder at all: the I/O error, nothing created.
  TempDir bare;
  // With no rollback folder, the not-found error (os error 2) comes back and the folder is not
  // created.
  auto missing = write_journal(bare.path(), Journal{});
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().message().find("(os error 2)"), std::string::npos);
  EXPECT_FALSE(fs::exists(rollback_folder(bare.path())));
}

// Each kind of entry left at journal.next is tried in turn: a hard link or symbolic link to a file
// outside the game folder, a link to a file that does not exist, and a plain leftover file. The
// entry must be replaced, not written through. The outside file keeps its text, the dangling
// target is never created, and afterwards nothing remains at journal.next; symlink_status checks
// the link itself.
TEST(JournalFile, NeverWritesThroughAnEntryPlantedAtTheTemporaryName) {
  enum class Planted { HardLink, SymbolicLink, DanglingLink, RegularFile };
  for (Planted planted : {Planted::HardLink, Planted::SymbolicLink, Planted::DanglingLink, Planted::RegularFile}) {
    SCOPED_TRACE(static_cast<int>(planted));
    TempDir world;
    const fs::path game = world / "game";
    const fs::path folder = rollback_folder(game);
    fs::create_directories(folder);
    const fs::path victim = world.write("outside/settings.txt", "outside the game folder");
    const fs::path next = folder / "journal.next";
    switch (planted) {
      case Planted::HardLink: fs::create_hard_link(victim, next); break;
      case Planted::SymbolicLink: fs::create_symlink(victim, next); break;
      case Planted::DanglingLink: fs::create_symlink(world / "outside/new.txt", next); break;
      case Planted::RegularFile: test::write_file(next, "a leftover of a killed write"); break;
    }

    ASSERT_TRUE(write_journal(game, sample_journal()));
    EXPECT_EQ(test::read_file(victim), "outside the game folder");
    EXPECT_FALSE(fs::exists(world / "outside/new.txt"));
    EXPECT_EQ(test::read_file(folder / "journal.json"), format_journal(sample_journal()));
    EXPECT_FALSE(fs::exists(fs::symlink_status(next)));
  }
}

// A missing journal reports os error 2. JSON without before names the missing field with its line
// and column. A key that is not valid UTF-8 is refused on load, even though format_journal writes
// such bytes replaced.
TEST(JournalFile, LoadReportsMissingAndMalformedFiles) {
  TempDir game;
  auto missing = load_journal(game.path());
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().message().find("(os error 2)"), std::string::npos);
  // The file is written by hand at the path rollback_folder gives for this game folder.
  game.write(".corvane-ruza5-rollback/journal.json", "{\"after\":null}");
  EXPECT_EQ(load_journal(game.path()).error().chain_text(), "missing field `before` at line 1 column 14");
  game.write(".corvane-ruza5-rollback/journal.json", "{\"before\":{\"\xFF\":\"x\"}}");
  EXPECT_EQ(load_journal(game.path()).error().chain_text(), "stream did not contain valid UTF-8");
}

TEST(LogMarks, MeasuresReadableLogsInListOrder) {
  TempDir game;
  game.write("ReShade.log", "abc");
  game.write("OptiScaler.log", "");
  fs::create_directory(game / "Locked.log");  // a folder in its place cannot be measured or read
  // Marks keep the order of the list passed in. A missing name and a name that is a folder are
  // skipped, and an empty file is recorded with size 0.
  auto marks = snapshot_log_marks(game.path(), {"ReShade.log", "Missing.log", "Locked.log", "OptiScaler.log"});
  ASSERT_EQ(marks.size(), 2u);
  EXPECT_EQ(marks[0].first, "ReShade.log");
  // The expected mark is 3 bytes with the SHA-256 of "abc".
  EXPECT_EQ(marks[0].second, (LogMark{3, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"}));
  EXPECT_EQ(marks[1].first, "OptiScaler.log");
  EXPECT_EQ(marks[1].second.size, 0u);
}

}  // namespace
}  // namespace corvane
