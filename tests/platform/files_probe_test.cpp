// The file services the PE readers and the folder scans use: exact reads,
// exclusive creation, bounded entry counts and path texts.
#include <gtest/gtest.h>

#include "platform/file_reader.h"
#include "platform/files.h"
#include "support/temp_dir.h"
#include "util/path_text.h"

namespace corvane::platform {
namespace {

using test::TempDir;

// read_exact fails with kUnexpectedEndOfFile instead of returning fewer bytes. From offset 8 only
// 2 of the 4 requested bytes remain.
TEST(FileReader, ExactReadsAtChosenOffsetsAndAShortFileError) {
  TempDir dir;
  auto reader = FileReader::open(dir.write("f.bin", "0123456789"));
  ASSERT_TRUE(reader);
  EXPECT_EQ(*reader->size(), 10u);
  char out[4] = {};
  ASSERT_TRUE(reader->seek(6));
  ASSERT_TRUE(reader->read_exact(out, 4));
  EXPECT_EQ(std::string(out, 4), "6789");
  ASSERT_TRUE(reader->seek(8));
  const auto short_read = reader->read_exact(out, 4);
  ASSERT_FALSE(short_read);
  EXPECT_EQ(short_read.error().message(), kUnexpectedEndOfFile);
  EXPECT_FALSE(FileReader::open(dir / "absent"));
}

TEST(CreateNewFile, TellsAnExistingNameFromAFailure) {
  TempDir dir;
  // create_new_file yields true when it made the file, false when the name is already taken, and
  // an error when the folder is missing.
  EXPECT_EQ(create_new_file(dir / "probe"), true);
  EXPECT_EQ(create_new_file(dir / "probe"), false);
  EXPECT_FALSE(create_new_file(dir / "missing" / "probe"));
  EXPECT_TRUE(remove_file(dir / "probe"));
  EXPECT_FALSE(fs::exists(dir / "probe"));
}

TEST(CountDirectoryEntries, StopsAtTheLimit) {
  TempDir dir;
  for (int i = 0; i < 5; ++i) dir.write("f" + std::to_string(i), "");
  // Counting stops at the limit, so 5 entries with a limit of 3 report 3.
  EXPECT_EQ(*count_directory_entries(dir.path(), 100), 5u);
  EXPECT_EQ(*count_directory_entries(dir.path(), 3), 3u);
  EXPECT_FALSE(count_directory_entries(dir / "absent", 3));
}

TEST(PathText, LossyAndExactForms) {
  const fs::path odd = fs::path(
      "/games/Odd\xFF"
      "Name");
  // The lossy form puts the replacement character in place of the invalid byte 0xFF. The exact
  // form refuses any path that is not valid UTF-8 and keeps one that is.
  EXPECT_EQ(util::path_text_lossy(odd), "/games/Odd\xEF\xBF\xBDName");
  EXPECT_EQ(util::path_text_exact(odd), std::nullopt);
  EXPECT_EQ(util::path_text_exact(fs::path("/games/Caf\xC3\xA9")), "/games/Caf\xC3\xA9");
}

}  // namespace
}  // namespace corvane::platform
