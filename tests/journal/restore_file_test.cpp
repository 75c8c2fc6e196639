#include "journal/restore_file.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

TEST(RestoreFileStaged, RenamesAVerifiedStagedCopyOverTheTarget) {
  TempDir dir;
  const fs::path copy = dir.write("rollback/original/dxgi.dll", "original bytes");
  const fs::path target = dir.write("game/dxgi.dll", "installed bytes");
  // A leftover staged file from an earlier attempt is replaced.
  dir.write("rollback/original/dxgi.restore-part", "stale");

  ASSERT_TRUE(restore_file_staged(copy, target));
  EXPECT_EQ(test::read_file(target), "original bytes");
  EXPECT_EQ(test::read_file(copy), "original bytes");
  EXPECT_FALSE(fs::exists(dir / "rollback/original/dxgi.restore-part"));
}

TEST(RestoreFileStaged, MismatchLeavesTheStagedFileAndTheTarget) {
  TempDir dir;
  const fs::path copy = dir.write("original/ReShade.ini", "[GENERAL]\n");
  const fs::path target = dir.write("game/ReShade.ini", "user text");
  const FileCopier corrupting = [](const fs::path&, const fs::path& to) -> Result<void> {
    test::write_file(to, "[GENERAL]\r\n");
    return {};
  };

  auto restored = restore_file_staged(copy, target, corrupting);
  ASSERT_FALSE(restored);
  EXPECT_EQ(restored.error().chain_text(), "Staged restoration failed verification");
  EXPECT_EQ(test::read_file(target), "user text");
  EXPECT_EQ(test::read_file(dir / "original/ReShade.restore-part"), "[GENERAL]\r\n");
}

TEST(RestoreFileStaged, NeverWritesThroughALinkAtTheStagedPath) {
  TempDir dir;
  const fs::path outside = dir.write("outside/victim.txt", "keep me");
  const fs::path copy = dir.write("original/d3d12.dll", "copy");
  fs::create_symlink(outside, dir / "original/d3d12.restore-part");

  ASSERT_TRUE(restore_file_staged(copy, dir / "game-d3d12.dll"));
  EXPECT_EQ(test::read_file(outside), "keep me");
  EXPECT_EQ(test::read_file(dir / "game-d3d12.dll"), "copy");
}

TEST(RestoreFileStaged, ReportsTheIoErrorOfAMissingCopy) {
  TempDir dir;
  const fs::path target = dir.write("game/dxgi.dll", "installed");
  auto restored = restore_file_staged(dir / "original/dxgi.dll", target);
  ASSERT_FALSE(restored);
  EXPECT_EQ(restored.error().chain_text(), "No such file or directory (os error 2)");
  EXPECT_EQ(test::read_file(target), "installed");
  EXPECT_FALSE(fs::exists(dir / "original/dxgi.restore-part"));
}

TEST(CopyFileReplacing, ReplacesThroughATemporarySibling) {
  TempDir dir;
  const fs::path from = dir.write("from.ini", std::string(200'000, 'x'));
  const fs::path to = dir.write("aside/to.ini", "old");
  ASSERT_TRUE(copy_file_replacing(from, to));
  EXPECT_EQ(test::read_file(to), std::string(200'000, 'x'));
  EXPECT_FALSE(fs::exists(dir / "aside/to.ini.part"));

  // A failed copy leaves the former file and no temporary one.
  auto failed = copy_file_replacing(dir / "missing.ini", to);
  ASSERT_FALSE(failed);
  EXPECT_EQ(test::read_file(to), std::string(200'000, 'x'));
  EXPECT_FALSE(fs::exists(dir / "aside/to.ini.part"));
}

}  // namespace
}  // namespace corvane
