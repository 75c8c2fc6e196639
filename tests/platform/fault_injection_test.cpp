// The fault seam: its environment syntax, which calls it counts and matches,
// the OS texts its failures carry, and the guard that arms it for a scope.
#include "platform/fault_injection.h"

#include <gtest/gtest.h>

#include "platform/files.h"
#include "platform/output_file.h"
#include "support/temp_dir.h"

namespace corvane::platform {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// One plan text and the fields parse_fault_plan should produce from it. An empty op stands for
// "any" kind, and nth is 0 when the plan is keyed by path.
struct PlanCase {
  const char* text;
  std::optional<FaultOp> op;
  uint64_t nth;
  const char* pattern;
  InjectedError error;
};

// Only the first two colons split the text, so a pattern after "path=" may itself hold colons, as
// "C:/Games/x:y" does.
constexpr PlanCase kPlans[] = {
    {"rename:disk-full:1", FaultOp::Rename, 1, "", InjectedError::DiskFull},
    {"any:access-denied:12", std::nullopt, 12, "", InjectedError::AccessDenied},
    {"write:in-use:path=*/dxgi.dll.part", FaultOp::Write, 0, "*/dxgi.dll.part", InjectedError::FileInUse},
    {"remove:disk-full:path=C:/Games/x:y", FaultOp::Remove, 0, "C:/Games/x:y", InjectedError::DiskFull},
    {"mkdir:access-denied:path=edited-configs", FaultOp::Mkdir, 0, "edited-configs", InjectedError::AccessDenied},
};

TEST(FaultPlan, ReadsKindErrorAndWhen) {
  for (const PlanCase& c : kPlans) {
    auto plan = parse_fault_plan(c.text);
    ASSERT_TRUE(plan) << c.text << ": " << plan.error().chain_text();
    EXPECT_EQ(plan->op, c.op) << c.text;
    EXPECT_EQ(plan->nth, c.nth) << c.text;
    EXPECT_EQ(plan->path_pattern, c.pattern) << c.text;
    EXPECT_EQ(plan->error, c.error) << c.text;
  }
}

TEST(FaultPlan, RefusesWhatItCannotRead) {
  // Each message is compared as the whole chain_text. "0" is refused because call numbers count
  // from 1, and "2x" is refused because a trailing non-digit makes the number unreadable.
  const std::pair<const char*, const char*> bad[] = {
      {"rename:disk-full", "expected <kind>:<error>:<when>, got \"rename:disk-full\""},
      {"move:disk-full:1", "unknown kind \"move\""},
      {"rename:full:1", "unknown error \"full\""},
      {"rename:disk-full:0", "\"0\" is neither a call number from 1 nor path=<pattern>"},
      {"rename:disk-full:2x", "\"2x\" is neither a call number from 1 nor path=<pattern>"},
      {"rename:disk-full:path=", "empty path pattern"},
  };
  for (const auto& [text, message] : bad) {
    auto plan = parse_fault_plan(text);
    ASSERT_FALSE(plan) << text;
    EXPECT_EQ(plan.error().chain_text(), message) << text;
  }
}

TEST(FaultPlan, SeveralPlansAreSeparatedBySemicolons) {
  auto plans = parse_fault_plans("write:disk-full:path=*/journal.next;remove:in-use:2");
  ASSERT_TRUE(plans) << plans.error().chain_text();
  ASSERT_EQ(plans->size(), 2u);
  EXPECT_EQ((*plans)[0].path_pattern, "*/journal.next");
  EXPECT_EQ((*plans)[1].op, FaultOp::Remove);
  EXPECT_EQ((*plans)[1].nth, 2u);
  EXPECT_EQ((*plans)[1].error, InjectedError::FileInUse);

  // A bad plan anywhere in the list rejects the whole list with that plan's own message. A
  // trailing semicolon leaves an empty plan, which is refused too.
  auto bad = parse_fault_plans("write:disk-full:1;rename:full:1");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().chain_text(), "unknown error \"full\"");
  EXPECT_FALSE(parse_fault_plans("write:disk-full:1;"));
}

// The same words the OS gives for the real failure.
TEST(FaultSeam, InjectedErrorsReadAsTheOperatingSystemsOwn) {
  const std::pair<InjectedError, const char*> texts[] = {
      {InjectedError::AccessDenied, "Access is denied. (os error 13)"},
      {InjectedError::DiskFull, "No space left on device (os error 28)"},
      {InjectedError::FileInUse, "Device or resource busy (os error 16)"},
  };
  for (const auto& [error, text] : texts) {
    // Each pass arms a fresh guard, so the first rename call fires every time.
    ScopedFault fault(FaultPlan::at_call(FaultOp::Rename, 1, error));
    // injected_fault gives back the error to report when a plan fires, and nothing otherwise; a
    // rename passes both of its paths.
    auto failed = injected_fault(FaultOp::Rename, "/a", "/b");
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->chain_text(), text);
  }
}

TEST(FaultSeam, CountsOnlyItsKindAndFiresOnce) {
  TempDir dir;
  ScopedFault fault(FaultPlan::at_call(FaultOp::Write, 2, InjectedError::DiskFull));
  // Creating the temporary is the first write, its data the second; the
  // renames and folder creations around them are not counted.
  ASSERT_TRUE(create_folders(dir / "a" / "b"));
  auto failed = replace_file(dir / "a" / "b" / "t.txt", "bytes");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().chain_text(), "No space left on device (os error 28)");
  // A one-shot plan disarms itself once it fires, so the second replace_file succeeds even though
  // the guard is still in scope.
  EXPECT_TRUE(fault.fired());
  // The failed write leaves no ".part" temporary behind.
  EXPECT_FALSE(fs::exists(dir / "a" / "b" / "t.txt.part"));
  EXPECT_FALSE(fault_armed());
  EXPECT_TRUE(replace_file(dir / "a" / "b" / "t.txt", "bytes"));
}

TEST(FaultSeam, EveryKindCountsWithoutOne) {
  TempDir dir;
  const fs::path file = dir.write("f.txt", "x");
  // at_any_call counts calls of every kind together. The trailing comments give the running count
  // that reaches 3 at the remove.
  ScopedFault fault(FaultPlan::at_any_call(3, InjectedError::AccessDenied));
  EXPECT_TRUE(create_folders(dir / "new"));               // mkdir: 1
  EXPECT_TRUE(rename_over(file, dir / "new" / "f.txt"));  // rename: 2
  auto failed = remove_file(dir / "new" / "f.txt");       // remove: 3
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().chain_text(), "Access is denied. (os error 13)");
  // The injected refusal leaves the file where the rename put it.
  EXPECT_TRUE(fs::exists(dir / "new" / "f.txt"));
}

// Nothing to remove and a folder that exists ask nothing of the OS that
// could fail this way, so they are not counted.
TEST(FaultSeam, MissingEntriesAndExistingFoldersAreNotCounted) {
  TempDir dir;
  const fs::path file = dir.write("f.txt", "x");
  ScopedFault removal(FaultPlan::at_call(FaultOp::Remove, 1, InjectedError::FileInUse));
  // remove_entry takes a missing entry as success, while remove_file reports the OS's not-found
  // error. Neither call is counted as a remove for the plan.
  EXPECT_TRUE(remove_entry(dir / "missing"));
  EXPECT_FALSE(remove_file(dir / "missing"));  // the OS's own "not found"
  EXPECT_FALSE(removal.fired());
  // The existing file is the first counted removal, so the plan fires here.
  EXPECT_FALSE(remove_entry(file));
  EXPECT_TRUE(removal.fired());

  ScopedFault folder(FaultPlan::at_call(FaultOp::Mkdir, 1, InjectedError::DiskFull));
  // Neither the existing temporary folder nor the file's existing parent needs an mkdir, so the
  // plan stays unfired.
  EXPECT_TRUE(create_folders(dir.path()));
  EXPECT_TRUE(create_parent_folders(file));
  EXPECT_FALSE(folder.fired());
}

TEST(FaultSeam, FolderLevelsAreMadeOutermostFirstUpToTheFailure) {
  TempDir dir;
  // With the second mkdir failing, "a" is made first and "b" fails, so "c" is never tried.
  ScopedFault fault(FaultPlan::at_call(FaultOp::Mkdir, 2, InjectedError::AccessDenied));
  auto failed = create_parent_folders(dir / "a" / "b" / "c" / "file.txt");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().chain_text(), "Access is denied. (os error 13)");
  EXPECT_TRUE(fs::is_directory(dir / "a"));
  EXPECT_FALSE(fs::exists(dir / "a" / "b"));
}

// A plan with no kind and no call number, so only the pattern decides; fires tells whether a Write
// on path triggers it.
struct PatternCase {
  const char* pattern;
  const char* path;
  bool fires;
};

constexpr PatternCase kPatterns[] = {
    {"dxgi.dll", "/games/x/dxgi.dll.part", true},  // plain text: anywhere in the path
    {"dxgi.dll", "/games/x/d3d9.dll", false},
    {"*/dxgi.dll", "/games/x/dxgi.dll", true},  // a glob covers the whole path
    {"*/dxgi.dll", "/games/x/dxgi.dll.part", false},
    {"/games/*.part", "/games/x/y/z.part", true},  // '*' crosses folders
    {"/games/?/dxgi.dll", "/games/x/dxgi.dll", true},
    {"/games/?/dxgi.dll", "/games/xy/dxgi.dll", false},
    {"*restore-part*", "/g/.corvane-ruza5-rollback/original/a.dll.restore-part", true},
};

TEST(FaultSeam, PathPatternsMatchTextOrGlob) {
  for (const PatternCase& c : kPatterns) {
    // A fresh guard for each case, because a plan that fired is spent.
    ScopedFault fault(FaultPlan{std::nullopt, 0, c.pattern, InjectedError::DiskFull});
    EXPECT_EQ(injected_fault(FaultOp::Write, c.path).has_value(), c.fires) << c.pattern << " on " << c.path;
  }
}

TEST(FaultSeam, ARenameMatchesEitherPathAndFiresAtTheFirstMatchOnly) {
  ScopedFault fault(FaultPlan::at_path(FaultOp::Rename, "*/game.ini", InjectedError::FileInUse));
  EXPECT_FALSE(injected_fault(FaultOp::Write, "/g/game.ini"));  // another kind
  // Neither path matches the whole-path glob. The next call matches through its second path, and
  // the identical call after it is refused because the plan has already fired.
  EXPECT_FALSE(injected_fault(FaultOp::Rename, "/g/a.part", "/g/a.ini"));
  EXPECT_TRUE(injected_fault(FaultOp::Rename, "/g/game.ini.part", "/g/game.ini"));
  EXPECT_FALSE(injected_fault(FaultOp::Rename, "/g/game.ini.part", "/g/game.ini"));
}

TEST(FaultSeam, ARepeatingPlanFiresAtEveryMatch) {
  // at_every_path never spends itself, so the guard is still armed after firing twice.
  ScopedFault fault(FaultPlan::at_every_path(FaultOp::Write, "/g/*", InjectedError::AccessDenied));
  EXPECT_TRUE(injected_fault(FaultOp::Write, "/g/a"));
  EXPECT_TRUE(injected_fault(FaultOp::Write, "/g/b"));
  EXPECT_FALSE(injected_fault(FaultOp::Write, "/h/a"));
  EXPECT_TRUE(fault_armed());
}

TEST(FaultSeam, AGuardPutsBackThePlanItReplaced) {
  // The inner guard replaces the outer plan for its scope. The remove made under it is not counted
  // against the outer plan, so the outer first remove fires only after the inner guard is gone.
  ScopedFault outer(FaultPlan::at_call(FaultOp::Remove, 1, InjectedError::DiskFull));
  {
    ScopedFault inner(FaultPlan::at_call(FaultOp::Rename, 1, InjectedError::DiskFull));
    EXPECT_FALSE(injected_fault(FaultOp::Remove, "/x"));
    EXPECT_TRUE(injected_fault(FaultOp::Rename, "/x"));
  }
  EXPECT_FALSE(outer.fired());
  EXPECT_TRUE(injected_fault(FaultOp::Remove, "/x"));
}

// A failure and then a failure of its clean-up: each plan counts its own
// calls and fires once.
TEST(FaultSeam, SeveralPlansFireEachOnItsOwn) {
  // One guard holds both plans, and each keeps its own count. fired() turns true and fault_armed()
  // false only once every plan has fired.
  ScopedFault faults({FaultPlan::at_path(FaultOp::Write, "*/journal.next", InjectedError::DiskFull),
                      FaultPlan::at_call(FaultOp::Remove, 2, InjectedError::FileInUse)});
  EXPECT_FALSE(injected_fault(FaultOp::Remove, "/g/a"));
  EXPECT_FALSE(injected_fault(FaultOp::Write, "/g/journal.json"));
  auto full = injected_fault(FaultOp::Write, "/g/journal.next");
  ASSERT_TRUE(full);
  EXPECT_EQ(full->chain_text(), "No space left on device (os error 28)");
  EXPECT_FALSE(faults.fired());
  EXPECT_TRUE(fault_armed());
  // The second remove fires the remaining plan. After that neither plan fires again.
  auto busy = injected_fault(FaultOp::Remove, "/g/journal.next");
  ASSERT_TRUE(busy);
  EXPECT_EQ(busy->chain_text(), "Device or resource busy (os error 16)");
  EXPECT_TRUE(faults.fired());
  EXPECT_FALSE(fault_armed());
  EXPECT_FALSE(injected_fault(FaultOp::Write, "/g/journal.next"));
  EXPECT_FALSE(injected_fault(FaultOp::Remove, "/g/a"));
}

TEST(FaultSeam, AnOutputFilesWritesAndFlushAreWrites) {
  TempDir dir;
  // Creating the file is the first counted write and write("abc") the second, so flush_to_disk is
  // the third and fails. If creation were not counted, the flush would be only the second write
  // and would not fire.
  ScopedFault fault(FaultPlan::at_call(FaultOp::Write, 3, InjectedError::DiskFull));
  auto file = OutputFile::create_new(dir / "out.bin");
  ASSERT_TRUE(file);
  EXPECT_TRUE(file->write("abc"));
  auto flushed = file->flush_to_disk();
  ASSERT_FALSE(flushed);
  EXPECT_EQ(flushed.error().chain_text(), "No space left on device (os error 28)");
}

}  // namespace
}  // namespace corvane::platform
