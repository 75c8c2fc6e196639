#include "net/zip_archive.h"

#include <gtest/gtest.h>

#include <array>

#include "net/zip_locator.h"
#include "support/temp_dir.h"
#include "support/zip_fixture.h"

namespace corvane {
namespace {

using test::RawArchiveOptions;
using test::RawMember;
using test::TempDir;

// Reads the whole member, or the reader's error text.
std::string read_member(const ZipArchive& archive, const ZipMember& member) {
  auto reader = archive.open_member(member);
  if (!reader) return "error: " + reader.error().chain_text();
  std::string out;
  std::array<char, 7> buffer;  // small on purpose: many reads per member
  for (;;) {
    auto got = reader->read(buffer);
    if (!got) return "error: " + got.error().chain_text();
    if (*got == 0) return out;
    out.append(buffer.data(), *got);
  }
}

TEST(ZipArchive, ListsMembersInCentralDirectoryOrderWithSizesAndAttributes) {
  TempDir dir;
  const fs::path path = dir / "a.zip";
  test::write_zip(path, {{"z-last-name.txt", "zzz", true, 0100644},
                         {"bin/", "", false, 040755},
                         {"a.dll", std::string(5000, 'a'), true, 0100755}});
  auto archive = ZipArchive::open(path);
  ASSERT_TRUE(archive) << archive.error().error.chain_text();
  const auto& members = archive->members();
  ASSERT_EQ(members.size(), 3u);
  EXPECT_EQ(members[0].name, "z-last-name.txt");
  EXPECT_EQ(members[1].name, "bin/");
  EXPECT_EQ(members[2].name, "a.dll");
  EXPECT_EQ(members[2].size, 5000u);
  EXPECT_EQ(members[0].external_attributes >> 16, 0100644u);
  EXPECT_EQ(members[1].external_attributes >> 16, 040755u);
  EXPECT_EQ(read_member(*archive, members[2]), std::string(5000, 'a'));
  EXPECT_EQ(read_member(*archive, members[0]), "zzz");
}

TEST(ZipArchive, FindsNamesByExactStoredBytes) {
  TempDir dir;
  const fs::path path = dir / "a.zip";
  // Not UTF-8 and without the UTF-8 flag: libzip would show it converted from
  // CP437, the lookup must still see the stored bytes.
  const std::string cp437_name = "caf\x82.dll";
  test::write_zip(path, {{"Bin/X.dll", "upper"}, {"bin\\x.dll", "backslash"}, {cp437_name, "raw"}});
  auto archive = ZipArchive::open(path);
  ASSERT_TRUE(archive);
  EXPECT_FALSE(archive->find("bin/x.dll"));
  EXPECT_FALSE(archive->find("Bin\\X.dll"));
  EXPECT_EQ(archive->find("bin/x.dll").error().message(), "No such file");
  auto backslash = archive->find("bin\\x.dll");
  ASSERT_TRUE(backslash);
  EXPECT_EQ(read_member(*archive, **backslash), "backslash");
  auto raw = archive->find(cp437_name);
  ASSERT_TRUE(raw);
  EXPECT_EQ((*raw)->name, cp437_name);
  EXPECT_EQ(read_member(*archive, **raw), "raw");
}

// Where the archive sits in its file: alone, after an .exe stub with offsets
// counting from the archive or from the file, in plain and ZIP64 form.
struct PlacementCase {
  const char* label;
  bool zip64;
  bool with_stub;
  bool offsets_from_file_start;
};

constexpr PlacementCase kPlacements[] = {
    {"plain", false, false, false},
    {"after stub, offsets from archive", false, true, false},
    {"after stub, offsets from file", false, true, true},
    {"zip64", true, false, false},
    {"zip64 after stub, offsets from archive", true, true, false},
    {"zip64 after stub, offsets from file", true, true, true},
};

TEST(ZipArchive, OpensArchivesAppendedToExecutablesAndZip64) {
  TempDir dir;
  for (const auto& c : kPlacements) {
    RawArchiveOptions options;
    options.zip64 = c.zip64;
    options.prefix = c.with_stub ? test::exe_stub() : "";
    options.offsets_from_file_start = c.offsets_from_file_start;
    const fs::path path =
        dir.write("placed.exe", test::assemble_zip({{"first.txt", "one"}, {"dir/second.dll", "two"}}, options));
    auto archive = ZipArchive::open(path);
    ASSERT_TRUE(archive) << c.label << ": " << archive.error().error.chain_text();
    ASSERT_EQ(archive->members().size(), 2u) << c.label;
    EXPECT_EQ(archive->members()[1].name, "dir/second.dll") << c.label;
    EXPECT_EQ(archive->members()[1].size, 3u) << c.label;
    EXPECT_EQ(read_member(*archive, archive->members()[0]), "one") << c.label;
    EXPECT_EQ(read_member(*archive, archive->members()[1]), "two") << c.label;
  }
}

TEST(ZipArchive, OpensLibzipArchiveAppendedToStub) {
  TempDir dir;
  test::write_zip(dir / "plain.zip", {{"OptiScaler.dll", std::string(3000, 'o')}});
  const fs::path exe = dir.write("setup.exe", test::exe_stub() + test::read_file(dir / "plain.zip"));
  auto archive = ZipArchive::open(exe);
  ASSERT_TRUE(archive) << archive.error().error.chain_text();
  ASSERT_EQ(archive->members().size(), 1u);
  EXPECT_EQ(read_member(*archive, archive->members()[0]), std::string(3000, 'o'));
}

TEST(ZipArchive, CommentHoldingAnEndRecordSignatureDoesNotMisplaceTheArchive) {
  TempDir dir;
  const std::string archive_bytes = test::assemble_zip({{"a.txt", "alpha"}});
  // A comment that itself looks like an end record, pointing nowhere useful.
  std::string comment("PK\x05\x06", 4);
  comment += std::string(18, '\x7f');
  std::string bytes = test::exe_stub() + archive_bytes;
  bytes[bytes.size() - 2] = static_cast<char>(comment.size());
  bytes += comment;
  const fs::path path = dir.write("c.exe", bytes);
  auto archive = ZipArchive::open(path);
  ASSERT_TRUE(archive) << archive.error().error.chain_text();
  ASSERT_EQ(archive->members().size(), 1u);
  EXPECT_EQ(read_member(*archive, archive->members()[0]), "alpha");
}

TEST(ZipArchive, OpenFailuresSayWhetherTheFileOrItsContentIsAtFault) {
  TempDir dir;
  dir.write("text.zip", "this is not an archive at all, just some text");
  dir.write("empty.zip", "");
  dir.write("folder.zip/inside", "x");
  std::string broken = test::assemble_zip({{"a.txt", "alpha"}});
  broken.replace(broken.find("PK\x01\x02"), 4, "XXXX");  // central directory entry unreadable
  dir.write("broken.zip", broken);

  struct Case {
    const char* file;
    ZipOpenFailure kind;
    const char* text;
  };
  const Case cases[] = {
      {"text.zip", ZipOpenFailure::NotZip, "Not a zip archive"},
      {"empty.zip", ZipOpenFailure::NotZip, "Not a zip archive"},
      {"missing.zip", ZipOpenFailure::File, "No such file or directory (os error 2)"},
      {"folder.zip", ZipOpenFailure::File, "Is a directory (os error 21)"},
      {"broken.zip", ZipOpenFailure::NotZip, nullptr},
  };
  for (const auto& c : cases) {
    auto archive = ZipArchive::open(dir / c.file);
    ASSERT_FALSE(archive) << c.file;
    EXPECT_EQ(archive.error().kind, c.kind) << c.file;
    if (c.text) {
      EXPECT_EQ(archive.error().error.chain_text(), c.text) << c.file;
    }
  }
}

TEST(ZipMemberReader, AcceptsDataOnlyAfterACleanEnd) {
  TempDir dir;
  struct Case {
    const char* label;
    RawMember member;
    const char* error;
  };
  const Case cases[] = {
      {"intact", {"m", "payload"}, nullptr},
      {"bad crc", {"m", "payload", std::nullopt, 0x12345678u}, "CRC error"},
      {"declared shorter", {"m", "payload", 3}, "The member's data is longer than its declared size"},
      {"declared longer", {"m", "payload", 9}, "Zip archive inconsistent"},
  };
  for (const auto& c : cases) {
    const fs::path path = dir.write("r.zip", test::assemble_zip({c.member}));
    auto archive = ZipArchive::open(path);
    ASSERT_TRUE(archive) << c.label;
    const std::string got = read_member(*archive, archive->members()[0]);
    EXPECT_EQ(got, c.error ? std::string("error: ") + c.error : "payload") << c.label;
  }
}

TEST(ZipMemberReader, CorruptDeflateDataIsAReaderError) {
  TempDir dir;
  const fs::path path = dir / "d.zip";
  std::string text;
  for (int i = 0; i < 2000; ++i) text += std::to_string(i * 7919) + ",";
  test::write_zip(path, {{"d.txt", text}});
  std::string bytes = test::read_file(path);
  const size_t data_start = 30 + 5 + 20;  // local header, name, libzip's ZIP64 extra
  for (size_t i = data_start + 10; i < data_start + 40; ++i) bytes[i] = static_cast<char>(bytes[i] ^ 0x5A);
  test::write_file(path, bytes);
  auto archive = ZipArchive::open(path);
  ASSERT_TRUE(archive);
  EXPECT_EQ(read_member(*archive, archive->members()[0]).rfind("error: ", 0), 0u);
}

TEST(ZipLocator, FindsTheStartOrNothing) {
  const std::string stub = test::exe_stub();
  const std::string plain = test::assemble_zip({{"a", "b"}});
  const auto start_of = [](const std::string& file) {
    const ByteRangeReader read = [&file](uint64_t offset, uint64_t length) -> Result<std::string> {
      return file.substr(std::min<uint64_t>(offset, file.size()), length);
    };
    return find_zip_archive_start(read, file.size());
  };
  EXPECT_EQ(*start_of(plain), 0u);
  EXPECT_EQ(*start_of(stub + plain), stub.size());
  EXPECT_EQ(*start_of(stub + test::assemble_zip({{"a", "b"}}, {true, stub, true}).substr(stub.size())), 0u);
  EXPECT_EQ(*start_of(test::assemble_zip({{"a", "b"}}, {true, stub, false})), stub.size());
  EXPECT_EQ(*start_of("no end record here, only text that goes on for a while"), std::nullopt);
  // An end record whose numbers point before the file: the reader decides.
  std::string bad = plain;
  bad.replace(bad.size() - 6, 4, "\xff\xff\x00\x00", 4);
  EXPECT_EQ(*start_of(bad), 0u);

  const ByteRangeReader failing = [](uint64_t, uint64_t) -> Result<std::string> { return fail("disk gone"); };
  auto failed = find_zip_archive_start(failing, 100);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message(), "disk gone");
}

}  // namespace
}  // namespace corvane
