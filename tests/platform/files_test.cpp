#include "platform/files.h"

#include <gtest/gtest.h>

#include "platform/fault_injection.h"
#include "platform/os_error.h"
#include "support/temp_dir.h"

namespace corvane::platform {
namespace {

using test::TempDir;

TEST(Files, EntryInfoDoesNotFollowLinks) {
  TempDir dir;
  dir.write("real/file.txt", "x");
  fs::create_directory_symlink(dir / "real", dir / "link");
  auto link = entry_info(dir / "link");
  ASSERT_TRUE(link);
  EXPECT_TRUE(link->is_reparse_point);
  EXPECT_TRUE(link->is_name_surrogate);
  EXPECT_EQ(link->kind, EntryKind::Directory);
  auto real = entry_info(dir / "real");
  ASSERT_TRUE(real);
  EXPECT_FALSE(real->is_reparse_point);
}

TEST(Files, ReplaceFileLeavesNoTemporaryAndOldContentOnFailure) {
  TempDir dir;
  const fs::path target = dir.write("a.txt", "old");
  ASSERT_TRUE(replace_file(target, "new"));
  EXPECT_EQ(test::read_file(target), "new");
  EXPECT_FALSE(fs::exists(dir / "a.txt.part"));

  // Each change replace_file makes fails in turn: the target keeps its
  // bytes and the temporary goes.
  const std::pair<FaultOp, uint64_t> faults[] = {
      {FaultOp::Write, 1}, {FaultOp::Write, 2}, {FaultOp::Write, 3}, {FaultOp::Rename, 1}};
  for (const auto& [op, nth] : faults) {
    ScopedFault fault(FaultPlan::at_call(op, nth, InjectedError::DiskFull));
    auto failed = replace_file(target, "lost");
    ASSERT_FALSE(failed) << nth;
    EXPECT_EQ(failed.error().chain_text(), "No space left on device (os error 28)");
    EXPECT_EQ(test::read_file(target), "new");
    EXPECT_FALSE(fs::exists(dir / "a.txt.part"));
  }
}

TEST(Files, ReadFileRangeIsBounded) {
  TempDir dir;
  const fs::path p = dir.write("f.bin", "0123456789");
  EXPECT_EQ(*read_file_range(p, 2, 3), "234");
  EXPECT_EQ(*read_file_range(p, 8, 100), "89");
  EXPECT_FALSE(read_file(p, 9));
  EXPECT_EQ(*read_file(p, 10), "0123456789");
}

TEST(OsError, PermissionFailuresReadAsAccessDenied) {
  EXPECT_EQ(os_error_text(13), "Access is denied. (os error 13)");
  EXPECT_EQ(os_error_text(1), "Access is denied. (os error 1)");
  EXPECT_NE(os_error_text(2).find("(os error 2)"), std::string::npos);
}

TEST(Files, FiletimeConversionRoundTrips) {
  EXPECT_EQ(unix_nanos_to_filetime(0), 116444736000000000ULL);
  EXPECT_EQ(filetime_to_unix_nanos(unix_nanos_to_filetime(1'500'000'000'000'000'000ULL)),
            1'500'000'000'000'000'000ULL);
}

}  // namespace
}  // namespace corvane::platform
