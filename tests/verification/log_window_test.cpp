/*
 * Checks the two steps that pick which part of a log belongs to a session. A LogMark holds a log's
 * size and its sha256_file_hex_64k digest, taken at setup. log_offset_after_mark returns the
 * marked size while the log still begins with exactly the marked bytes. It returns 0 when the log
 * is shorter or that prefix changed, and an error when the file is gone. read_log_window then
 * reads from that offset to the end. For a long log it reads only the first kLogHeadBytes after
 * the offset plus the last kLogTailBytes, never the same byte twice.
 */
#include "verification/log_window.h"

#include <gtest/gtest.h>

#include "journal/inventory.h"
#include "support/temp_dir.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// Takes a mark the way setup would. EXPECT_TRUE reports a failed digest, and value_or("") lets the
// test go on with an empty digest.
LogMark mark_of(const fs::path& log) {
  auto digest = sha256_file_hex_64k(log);
  EXPECT_TRUE(digest);
  return LogMark{fs::file_size(log), digest.value_or("")};
}

// Bytes that differ at every position, so a misplaced read shows.
std::string numbered_bytes(size_t size, char salt) {
  // Byte i is 'a' + (i * 7 + salt) % 26. With salt 1, bytes 0, 1 and 2 are 'b', 'i' and 'p'.
  // Because 7 and 26 share no factor, the pattern repeats only every 26 bytes.
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>('a' + (i * 7 + static_cast<size_t>(salt)) % 26);
  return bytes;
}

TEST(LogOffsetAfterMark, AnIntactPrefixStartsAfterTheMark) {
  TempDir dir;
  // Longer than one 64 KiB hashing piece, so the prefix hash spans pieces.
  const std::string setup = numbered_bytes(70000, 1);
  const fs::path log = dir.write("OptiScaler.log", setup);
  const LogMark mark = mark_of(log);
  test::write_file(log, setup + "appended after setup\n");
  // The offset is the marked size, 70000, so the appended line is the first byte after it.
  EXPECT_EQ(log_offset_after_mark(log, mark), 70000u);
}

TEST(LogOffsetAfterMark, AShorterOrChangedLogIsReadFromItsStart) {
  TempDir dir;
  const std::string setup = numbered_bytes(70000, 1);
  const fs::path log = dir.write("OptiScaler.log", setup);
  const LogMark mark = mark_of(log);

  // One byte shorter than the mark, so the prefix cannot match and reading restarts at 0.
  test::write_file(log, setup.substr(0, 69999));
  EXPECT_EQ(log_offset_after_mark(log, mark), 0u);

  std::string changed = setup + "more";
  // Index 65537 lies past the first 65536 bytes, so only the second piece's hash differs. That is
  // still enough to reject the prefix.
  changed[65537] ^= 1;  // inside the second hashing piece
  test::write_file(log, changed);
  EXPECT_EQ(log_offset_after_mark(log, mark), 0u);

  // An empty log also restarts at 0 rather than being an error.
  test::write_file(log, "");
  EXPECT_EQ(log_offset_after_mark(log, mark), 0u);
}

TEST(LogOffsetAfterMark, AMissingLogIsAnError) {
  TempDir dir;
  auto offset = log_offset_after_mark(dir / "ReShade.log", LogMark{1, "00"});
  ASSERT_FALSE(offset);
  // "(os error 2)" is the not-found error the system reports, carried in the error chain.
  EXPECT_NE(offset.error().chain_text().find("(os error 2)"), std::string::npos) << offset.error().chain_text();
}

TEST(ReadLogWindow, ReadsAShortLogFromTheOffsetToItsEnd) {
  TempDir dir;
  const fs::path log = dir.write("OptiScaler.log", "setup part|new part\n");
  // "setup part|" is 11 characters, so offset 11 starts at "new". An offset beyond the 20-byte
  // file yields an empty window, not an error.
  EXPECT_EQ(read_log_window(log, 11), "new part\n");
  EXPECT_EQ(read_log_window(log, 0), "setup part|new part\n");
  EXPECT_EQ(read_log_window(log, 100), "");
}

TEST(ReadLogWindow, JoinsTheFirst128KiBAfterTheOffsetAndTheLast4MiB) {
  TempDir dir;
  const size_t offset = 5000;
  const std::string bytes = numbered_bytes(offset + 10 * 1024 * 1024, 3);
  const fs::path log = dir.write("OptiScaler.log", bytes);
  auto window = read_log_window(log, offset);
  ASSERT_TRUE(window);
  // With 10 MiB after the offset, the window is exactly head plus tail, with the middle bytes left
  // out.
  ASSERT_EQ(window->size(), kLogHeadBytes + kLogTailBytes);
  EXPECT_TRUE(*window == bytes.substr(offset, kLogHeadBytes) + bytes.substr(bytes.size() - kLogTailBytes));
}

TEST(ReadLogWindow, TheTailNeverRepeatsTheHead) {
  TempDir dir;
  // 128 KiB + 1 MiB after the offset: the tail starts where the head ends.
  const size_t offset = 10;
  // The remainder after the offset is smaller than head plus tail, so it comes back whole and
  // once.
  const std::string bytes = numbered_bytes(offset + kLogHeadBytes + 1024 * 1024, 5);
  const fs::path log = dir.write("OptiScaler.log", bytes);
  auto window = read_log_window(log, offset);
  ASSERT_TRUE(window);
  EXPECT_TRUE(*window == bytes.substr(offset));
}

TEST(ReadLogWindow, AMissingLogIsAnError) {
  TempDir dir;
  // A missing file is an error here too, whatever the offset.
  EXPECT_FALSE(read_log_window(dir / "OptiScaler.log", 0));
}

}  // namespace
}  // namespace corvane
