/*
 * Exercises the file layer. entry_info reports a link itself, and replace_file keeps the target's
 * bytes and leaves no ".part" temporary when any of its steps fails. Size limits are checked
 * before any byte is read, and scan_file hands over bounded pieces in order. Every reader accepts
 * only regular files, following links and failing on pipes, folders and devices. OS error texts
 * and the FILETIME conversion are also checked.
 */
#include "platform/files.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <vector>

#include "platform/fault_injection.h"
#include "platform/os_error.h"
#include "support/special_files.h"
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
  // The directory symlink is reported as a name-surrogate reparse point of directory kind rather
  // than as its target.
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
  // A range is cut at the file's end: offset 8 with length 100 gives "89". read_file refuses the
  // 10-byte file with a limit of 9 and accepts it with a limit of exactly 10.
  EXPECT_EQ(*read_file_range(p, 2, 3), "234");
  EXPECT_EQ(*read_file_range(p, 8, 100), "89");
  EXPECT_FALSE(read_file(p, 9));
  EXPECT_EQ(*read_file(p, 10), "0123456789");
}

// Each reader of the file layer, with what it makes of a small regular file.
struct Reader {
  // Shown in failure messages to tell the readers apart.
  const char* name;
  // Gives the contents the reader saw, or its error unchanged.
  std::function<Result<std::string>(const fs::path&)> read;
};

std::vector<Reader> readers() {
  return {
      {"read_file", [](const fs::path& p) { return read_file(p, 1024); }},
      {"read_file_range", [](const fs::path& p) { return read_file_range(p, 0, 1024); }},
      {"scan_file",
       [](const fs::path& p) -> Result<std::string> {
         std::string seen;
         auto done = scan_file(p, 1024, [&](std::string_view piece) {
           seen.append(piece);
           return true;
         });
         if (!done) return fail(std::move(done.error()));
         return seen;
       }},
      {"FileReader::open",
       [](const fs::path& p) -> Result<std::string> {
         auto file = FileReader::open(p);
         if (!file) return fail(std::move(file.error()));
         // A 64-byte buffer holds any small fixture here and is cut down to the count actually
         // read.
         std::string seen(64, '\0');
         auto n = file->read(seen.data(), seen.size());
         if (!n) return fail(std::move(n.error()));
         seen.resize(*n);
         return seen;
       }},
  };
}

TEST(Files, ReadersTakeRegularFilesOnlyAndNeverWaitOnAPipe) {
  TempDir dir;
  dir.write("plain.txt", "text");
  fs::create_symlink(dir / "plain.txt", dir / "link.txt");
  fs::create_directory(dir / "folder");
  test::make_fifo(dir / "pipe");
  struct Case {
    const char* entry;
    std::optional<std::string> text;  // nullopt: the failure below
    std::string error;
  };
  // The pipe is refused with a message naming its path, while the folder and the missing entry
  // carry the OS's own texts.
  const Case cases[] = {
      {"plain.txt", "text", ""},
      {"link.txt", "text", ""},  // a link is followed to the file
      {"pipe", std::nullopt, "Not a regular file: " + (dir / "pipe").string()},
      {"folder", std::nullopt, "Is a directory (os error 21)"},
      {"missing", std::nullopt, "No such file or directory (os error 2)"},
  };
  // Character devices are refused as not regular; reading /dev/zero without that check would never
  // reach an end.
  const fs::path devices[] = {"/dev/zero", "/dev/null"};
  for (const Reader& reader : readers()) {
    for (const Case& c : cases) {
      Result<std::string> got;
      test::returns_despite_fifos([&] { got = reader.read(dir / c.entry); }, {dir / "pipe"});
      if (c.text) {
        EXPECT_EQ(got.value_or("<failed>"), *c.text) << reader.name << " " << c.entry;
      } else {
        ASSERT_FALSE(got) << reader.name << " " << c.entry;
        EXPECT_EQ(got.error().chain_text(), c.error) << reader.name << " " << c.entry;
      }
    }
    for (const fs::path& device : devices) {
      const auto got = reader.read(device);
      ASSERT_FALSE(got) << reader.name << " " << device;
      EXPECT_EQ(got.error().chain_text(), "Not a regular file: " + device.string()) << reader.name;
    }
  }
}

TEST(Files, AFileOverTheLimitFailsBeforeItIsRead) {
  TempDir dir;
  const fs::path huge = dir / "huge.bin";
  test::make_sparse_file(huge);
  // 64 << 20 is 67,108,864 bytes, which the sparse file exceeds. scan_file fails before calling
  // back even once, so pieces stays 0.
  const std::string too_large = "The file is larger than the engine reads: " + huge.string();
  const auto whole = read_file(huge, 64 << 20);
  ASSERT_FALSE(whole);
  EXPECT_EQ(whole.error().chain_text(), too_large);
  size_t pieces = 0;
  const auto scanned = scan_file(huge, 64 << 20, [&](std::string_view) { return ++pieces > 0; });
  ASSERT_FALSE(scanned);
  EXPECT_EQ(scanned.error().chain_text(), too_large);
  EXPECT_EQ(pieces, 0U);
  // A range read takes only what it asks for, wherever the file ends.
  const auto tail = read_file_range(huge, test::kHugeFileBytes - 3, 100);
  ASSERT_TRUE(tail);
  EXPECT_EQ(*tail, std::string(3, '\0'));
}

TEST(Files, ScanFileHandsOverPiecesInOrderAndStopsWhenAsked) {
  TempDir dir;
  // Two full pieces plus 10 bytes split into exactly 3 pieces. Every 997th byte is changed so that
  // pieces handed over out of order would show in the comparison.
  std::string bytes(kScanPieceBytes * 2 + 10, 'a');
  for (size_t i = 0; i < bytes.size(); i += 997) bytes[i] = static_cast<char>('b' + i % 20);
  const fs::path file = dir.write("big.bin", bytes);
  std::string seen;
  size_t pieces = 0;
  ASSERT_TRUE(scan_file(file, bytes.size(), [&](std::string_view piece) {
    EXPECT_LE(piece.size(), kScanPieceBytes);
    seen.append(piece);
    return ++pieces > 0;
  }));
  EXPECT_EQ(seen, bytes);
  EXPECT_EQ(pieces, 3U);
  pieces = 0;
  // A callback that returns false stops the scan, which still succeeds: the second piece makes 2 <
  // 2 false. A limit one byte below the size makes the scan fail.
  ASSERT_TRUE(scan_file(file, bytes.size(), [&](std::string_view) { return ++pieces < 2; }));
  EXPECT_EQ(pieces, 2U);
  EXPECT_FALSE(scan_file(file, bytes.size() - 1, [](std::string_view) { return true; }));
}

TEST(OsError, PermissionFailuresReadAsAccessDenied) {
  EXPECT_EQ(os_error_text(13), "Access is denied. (os error 13)");
  // Both 13 and 1 read as "Access is denied."; other numbers keep their own OS text with the
  // number appended.
  EXPECT_EQ(os_error_text(1), "Access is denied. (os error 1)");
  EXPECT_NE(os_error_text(2).find("(os error 2)"), std::string::npos);
}

TEST(Files, FiletimeConversionRoundTrips) {
  EXPECT_EQ(unix_nanos_to_filetime(0), 116444736000000000ULL);
  // FILETIME counts 100-nanosecond units, so a nanosecond count that is a multiple of 100, as this
  // one is, comes back exactly.
  EXPECT_EQ(filetime_to_unix_nanos(unix_nanos_to_filetime(1'500'000'000'000'000'000ULL)), 1'500'000'000'000'000'000ULL);
}

}  // namespace
}  // namespace corvane::platform
