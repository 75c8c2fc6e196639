/*
 * Tests SHA-256 hashing. Feeding a hasher in pieces of any size must give the digest of the whole
 * input. sha256_regular_files_hex must return one result per path, in the order of its input,
 * however the work is shared among threads. A failure stays with its own entry. An entry after the
 * first failure is either hashed correctly or marked as not hashed, and never given a wrong
 * digest. Reference digests come from test::sha256_hex.
 */
#include "core/file_digest.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/fake_services.h"
#include "support/temp_dir.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

using test::sha256_hex;

// Content of a given size that differs from file to file.
std::string content(size_t size, int seed) {
  // Byte i is (i * 131 + seed * 7) mod 251, so seed 1 begins 7, 138, 18, and each seed shifts the
  // sequence.
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + static_cast<size_t>(seed) * 7) % 251);
  return bytes;
}

TEST(Sha256, PiecesGiveTheDigestOfTheWhole) {
  const std::string whole = content(200'000, 1);
  // The piece sizes 1, 63, 64 and 65 536 fall on both sides of the 64-byte SHA-256 block. substr
  // shortens the last piece instead of overrunning it.
  for (size_t piece : {size_t{1}, size_t{63}, size_t{64}, size_t{65'536}, whole.size()}) {
    auto sha = Sha256::start();
    ASSERT_TRUE(sha);
    for (size_t at = 0; at < whole.size(); at += piece) sha->update(std::string_view(whole).substr(at, piece));
    EXPECT_EQ(sha->finish_hex(), sha256_hex(whole)) << piece;
  }
  // A hasher finished with no update at all must still give the fixed digest of empty input.
  auto empty = Sha256::start();
  EXPECT_EQ(empty->finish_hex(), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

TEST(Sha256RegularFilesHex, EachFileKeepsItsOwnDigestInItsPlace) {
  // More files than threads, of sizes on both sides of a read.
  TempDir dir;
  std::vector<fs::path> paths;
  std::vector<std::string> expected;
  for (int i = 0; i < 64; ++i) {
    // The sizes are i * 9 001 mod 150 000, so file 0 is empty, file 16 has 144 016 bytes and file
    // 17 wraps to 3 017. The sizes fall on both sides of the 65 536-byte read.
    const std::string bytes = content(static_cast<size_t>(i) * 9'001 % 150'000, i);
    paths.push_back(dir.write("f" + std::to_string(i), bytes));
    expected.push_back(sha256_hex(bytes));
  }
  const auto digests = sha256_regular_files_hex(paths, 65'536);
  ASSERT_EQ(digests.size(), paths.size());
  for (size_t i = 0; i < paths.size(); ++i) {
    ASSERT_TRUE(digests[i]) << i << ": " << digests[i].error().chain_text();
    EXPECT_EQ(*digests[i], expected[i]) << i;
  }
  // An empty list of paths gives an empty list of results.
  EXPECT_TRUE(sha256_regular_files_hex({}, 65'536).empty());
}

TEST(Sha256RegularFilesHex, FailuresStayWithTheirFile) {
  TempDir dir;
  const fs::path a = dir.write("a", "a");
  const fs::path pipe = dir / "pipe";
  // mkfifo is POSIX. This entry only gets its "Not a regular file" error if the file type is
  // checked before any open.
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0644), 0);  // opening it would wait for a writer
  const fs::path b = dir.write("b", "b");
  const auto digests = sha256_regular_files_hex({a, pipe, b, dir / "missing"}, 65'536);
  ASSERT_EQ(digests.size(), 4u);
  ASSERT_TRUE(digests[0]);
  EXPECT_EQ(*digests[0], sha256_hex("a"));
  ASSERT_FALSE(digests[1]);
  EXPECT_EQ(digests[1].error().chain_text(), "Not a regular file: " + pipe.string());
  // After the first failure a file is hashed right or not at all.
  if (digests[2]) {
    EXPECT_EQ(*digests[2], sha256_hex("b"));
  } else {
    EXPECT_EQ(digests[2].error().chain_text(), kNotHashedMessage);
  }
  ASSERT_FALSE(digests[3]);
  // The missing file may be skipped after the earlier failure or may report the OS error, so
  // either text passes.
  EXPECT_TRUE(digests[3].error().chain_text() == kNotHashedMessage ||
              digests[3].error().chain_text() == "No such file or directory (os error 2)")
      << digests[3].error().chain_text();
}

}  // namespace
}  // namespace corvane
