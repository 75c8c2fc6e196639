/*
 * Tests restore_file_staged. It copies a rollback copy into a staging folder and checks the bytes
 * written against an expected SHA-256. Only when they match does it rename the staged file over
 * the target. A CopyStarter can replace the copy step; the tests use one to write other bytes and
 * show that a mismatch leaves the target untouched and the staged .restore-part file in place.
 */
#include "journal/restore_file.h"

#include <gtest/gtest.h>

#include "core/file_digest.h"
#include "support/temp_dir.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// Computes the hex SHA-256 of a byte string through Sha256's start, a single update, then
// finish_hex.
std::string sha256_of(std::string_view bytes) {
  auto sha = Sha256::start();
  sha->update(bytes);
  return sha->finish_hex();
}

// Names of the entries in `folder`.
std::vector<std::string> entries_of(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  // Sorted so that comparisons do not depend on directory iteration order.
  std::sort(names.begin(), names.end());
  return names;
}

TEST(RestoreFileStaged, RenamesAVerifiedStagedCopyOverTheTarget) {
  TempDir dir;
  const fs::path copy = dir.write("rollback/original/dxgi.dll", "original bytes");
  const fs::path target = dir.write("game/dxgi.dll", "installed bytes");
  fs::create_directories(dir / "rollback/restore-staging");

  // On success the target holds the copy's bytes and the copy stays in original. The staging
  // folder ends up empty because the staged file was renamed away.
  ASSERT_TRUE(restore_file_staged(copy, target, dir / "rollback/restore-staging", sha256_of("original bytes")));
  EXPECT_EQ(test::read_file(target), "original bytes");
  EXPECT_EQ(test::read_file(copy), "original bytes");
  EXPECT_TRUE(entries_of(dir / "rollback/restore-staging").empty());
  EXPECT_EQ(entries_of(dir / "rollback/original"), std::vector<std::string>{"dxgi.dll"});
}

TEST(RestoreFileStaged, MismatchLeavesTheStagedFileAndTheTarget) {
  TempDir dir;
  const fs::path copy = dir.write("original/ReShade.ini", "[GENERAL]\n");
  const fs::path target = dir.write("game/ReShade.ini", "user text");
  fs::create_directories(dir / "staging");
  // A copy step that writes other bytes than the copy's.
  const fs::path other = dir.write("other/ReShade.ini", "[GENERAL]\r\n");
  // The copy step ignores its source and copies other, whose bytes differ by a carriage return, so
  // the digest taken while writing cannot match the expected one.
  const CopyStarter corrupting = [&](const fs::path&, const fs::path& to) { return start_copy_file_sha256(other, to); };

  auto restored = restore_file_staged(copy, target, dir / "staging", sha256_of("[GENERAL]\n"), corrupting);
  ASSERT_FALSE(restored);
  EXPECT_EQ(restored.error().chain_text(), "Staged restoration failed verification");
  EXPECT_EQ(test::read_file(target), "user text");
  const auto staged = entries_of(dir / "staging");
  ASSERT_EQ(staged.size(), 1u);
  // Only the suffix is checked because the rest of the staged name is not fixed.
  EXPECT_TRUE(staged[0].ends_with(".restore-part")) << staged[0];
  EXPECT_EQ(test::read_file(dir / "staging" / staged[0]), "[GENERAL]\r\n");
}

// The staged file goes into the separate staging folder, never beside the copy, so a tracked file
// named a.restore-part in original keeps its bytes.
TEST(RestoreFileStaged, NeverStagesOverAnotherRollbackCopy) {
  // Inside a tracked folder any name is tracked, "a.restore-part" included:
  // its rollback copy sits where a staged name beside "a.fx" would go.
  TempDir dir;
  const fs::path copy = dir.write("original/reshade-shaders/a.fx", "shader");
  dir.write("original/reshade-shaders/a.restore-part", "the other file's backup");
  fs::create_directories(dir / "staging");
  const fs::path target = dir.write("game/reshade-shaders/a.fx", "installed");

  ASSERT_TRUE(restore_file_staged(copy, target, dir / "staging", sha256_of("shader")));
  EXPECT_EQ(test::read_file(target), "shader");
  EXPECT_EQ(test::read_file(dir / "original/reshade-shaders/a.restore-part"), "the other file's backup");
}

TEST(RestoreFileStaged, ReportsTheIoErrorOfAMissingCopy) {
  TempDir dir;
  const fs::path target = dir.write("game/dxgi.dll", "installed");
  fs::create_directories(dir / "staging");
  // A missing copy yields the OS not-found error before anything is staged, leaving the target and
  // the staging folder unchanged.
  auto restored = restore_file_staged(dir / "original/dxgi.dll", target, dir / "staging", sha256_of("dxgi"));
  ASSERT_FALSE(restored);
  EXPECT_EQ(restored.error().chain_text(), "No such file or directory (os error 2)");
  EXPECT_EQ(test::read_file(target), "installed");
  EXPECT_TRUE(entries_of(dir / "staging").empty());
}

}  // namespace
}  // namespace corvane
