/*
 * Tests zip extraction. extract_zip_member writes one named member through a temporary file beside
 * the destination and then renames it into place. extract_named_member opens an archive by path
 * and picks a member by file name. member_matches_file compares sizes, and next_member_name walks
 * the member names. Archives are built either well formed by write_zip or byte by byte with chosen
 * sizes, CRCs and attributes by assemble_zip. Most checks list the folder afterwards, so a failure
 * has to leave the old destination, no temporary and no new folder; fault injection makes each
 * file system step fail in turn.
 */
#include "net/extract.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "platform/fault_injection.h"
#include "support/member_name_cases.h"
#include "support/temp_dir.h"
#include "support/zip_fixture.h"

namespace corvane {
namespace {

using platform::FaultOp;
using platform::FaultPlan;
using platform::InjectedError;
using platform::ScopedFault;

using test::RawMember;
using test::TempDir;

// Records a non-fatal failure with the reader's error text when the archive does not open.
ZipArchive open_archive(const fs::path& path) {
  auto archive = ZipArchive::open(path);
  EXPECT_TRUE(archive) << path << ": " << archive.error().error.chain_text();
  return std::move(*archive);
}

// Every entry left in `folder`, by file name.
std::set<std::string> entries_in(const fs::path& folder) {
  // Lists direct children only, so files inside subfolders are not included.
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

// Each name gets its own output folder. A safe name is written to the given destination whatever
// its own path, leaving only x.dll in folder/sub. An unsafe name is refused with the name in the
// message, and not even the output folder is created.
TEST(ExtractZipMember, ExtractsSafeNamesAndRefusesUnsafeOnesTouchingNothing) {
  TempDir dir;
  std::vector<test::FixtureMember> members;
  for (const auto& c : test::kMemberNames) members.emplace_back(c.name, std::string("content of ") + c.name);
  test::write_zip(dir / "names.zip", members);
  const ZipArchive archive = open_archive(dir / "names.zip");

  int index = 0;
  for (const auto& c : test::kMemberNames) {
    const fs::path folder = dir / ("out" + std::to_string(index++));
    const fs::path destination = folder / "sub" / "x.dll";
    auto extracted = extract_zip_member(archive, c.name, destination);
    if (c.safe) {
      ASSERT_TRUE(extracted) << c.name << ": " << extracted.error().chain_text();
      EXPECT_EQ(test::read_file(destination), std::string("content of ") + c.name);
      EXPECT_EQ(entries_in(folder / "sub"), std::set<std::string>{"x.dll"}) << c.name;
    } else {
      ASSERT_FALSE(extracted) << c.name;
      EXPECT_EQ(extracted.error().chain_text(), std::string("Unsafe archive member: ") + c.name);
      EXPECT_FALSE(fs::exists(folder)) << c.name;
    }
  }
}

// The two members differ only in separator. Asking for the backslash name returns the backslash
// member's bytes, so stored names are matched as they are.
TEST(ExtractZipMember, LooksBackslashNamesUpAsStored) {
  TempDir dir;
  test::write_zip(dir / "a.zip", {{"bin/x.dll", "slash"}, {"bin\\x.dll", "backslash"}});
  const ZipArchive archive = open_archive(dir / "a.zip");
  ASSERT_TRUE(extract_zip_member(archive, "bin\\x.dll", dir / "x.dll"));
  EXPECT_EQ(test::read_file(dir / "x.dll"), "backslash");
}

// The leftover file at the temporary name is replaced and gone afterwards. A destination three
// folders deep gets its missing folders created.
TEST(ExtractZipMember, ReplacesTheDestinationAndCreatesFolders) {
  TempDir dir;
  test::write_zip(dir / "a.zip", {{"dxgi.dll", std::string(20000, 'n')}});
  const ZipArchive archive = open_archive(dir / "a.zip");
  const fs::path existing = dir.write("game/dxgi.dll", "old bytes");
  dir.write("game/dxgi.dll.corvane-part", "left by a crash");
  ASSERT_TRUE(extract_zip_member(archive, "dxgi.dll", existing));
  EXPECT_EQ(test::read_file(existing), std::string(20000, 'n'));
  EXPECT_EQ(entries_in(dir / "game"), std::set<std::string>{"dxgi.dll"});

  const fs::path deep = dir / "game" / "reshade-shaders" / "Shaders" / "x.fx";
  ASSERT_TRUE(extract_zip_member(archive, "dxgi.dll", deep));
  EXPECT_EQ(fs::file_size(deep), 20000u);
}

// A symlink at the temporary name points outside the folder. The link's target keeps its bytes,
// and afterwards only x.dll is left in the folder.
TEST(ExtractZipMember, NeverWritesThroughALinkAtTheTemporaryName) {
  TempDir dir;
  test::write_zip(dir / "a.zip", {{"x.dll", "new"}});
  const ZipArchive archive = open_archive(dir / "a.zip");
  const fs::path outside = dir.write("outside.txt", "must stay");
  fs::create_directories(dir / "game");
  fs::create_symlink(outside, dir / "game" / "x.dll.corvane-part");
  ASSERT_TRUE(extract_zip_member(archive, "x.dll", dir / "game" / "x.dll"));
  EXPECT_EQ(test::read_file(outside), "must stay");
  EXPECT_EQ(test::read_file(dir / "game" / "x.dll"), "new");
  EXPECT_EQ(entries_in(dir / "game"), std::set<std::string>{"x.dll"});
}

// The Unix mode sits in the high 16 bits of the external attributes. 0120777 is a symlink and is
// refused, 0100644 is a regular file, and the socket mode 0140755 is still extracted as a regular
// file. 0x20 and 0xA1FF have nothing in the high bits and are extracted, even though 0xA1FF is the
// link mode 0120777 placed in the low bits.
TEST(ExtractZipMember, RefusesLinkMembersByTheirUnixMode) {
  TempDir dir;
  struct Case {
    const char* name;
    uint32_t external_attributes;
    bool refused;
  };
  const Case cases[] = {
      {"link.dll", 0120777u << 16, true},
      {"regular.dll", 0100644u << 16, false},
      {"dos.dll", 0x20, false},         // MS-DOS archive bit only
      {"low-bits.dll", 0xA1FF, false},  // link-like bits, but no Unix mode
      {"socket.dll", 0140755u << 16, false},
  };
  std::vector<RawMember> members;
  // The arguments are name, content, declared size, CRC and external attributes; the two nullopts
  // give no size or CRC override.
  for (const auto& c : cases)
    members.emplace_back(c.name, "target.dll", std::nullopt, std::nullopt, c.external_attributes);
  const fs::path path = dir.write("links.zip", test::assemble_zip(members));
  const ZipArchive archive = open_archive(path);
  for (const auto& c : cases) {
    const fs::path destination = dir / "out" / c.name;
    auto extracted = extract_zip_member(archive, c.name, destination);
    if (c.refused) {
      ASSERT_FALSE(extracted) << c.name;
      EXPECT_EQ(extracted.error().chain_text(), std::string("Unsupported archive member size or link: ") + c.name);
      EXPECT_FALSE(fs::exists(destination));
      EXPECT_FALSE(fs::exists(extraction_temp_path(destination)));
    } else {
      ASSERT_TRUE(extracted) << c.name;
      EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(destination))) << c.name;
    }
  }
}

TEST(ExtractZipMember, RefusesDeclaredSizesAboveTheLimitBeforeWriting) {
  TempDir dir;
  // The member declares one byte more than kMaxMemberSize while holding only four bytes, so any
  // refusal comes from the declared size.
  const fs::path path = dir.write("big.zip", test::assemble_zip({RawMember("over.dll", "tiny", kMaxMemberSize + 1)}));
  const ZipArchive archive = open_archive(path);
  const fs::path destination = dir.write("game/over.dll", "old");
  // A stale temporary proves the refusal comes before it is replaced.
  const fs::path stale = dir.write("game/over.dll.corvane-part", "stale");
  auto extracted = extract_zip_member(archive, "over.dll", destination);
  ASSERT_FALSE(extracted);
  EXPECT_EQ(extracted.error().chain_text(), "Unsupported archive member size or link: over.dll");
  EXPECT_EQ(test::read_file(destination), "old");
  EXPECT_EQ(test::read_file(stale), "stale");
}

TEST(ExtractZipMember, ExtractsAMemberOfExactlyTheLimit) {
  TempDir dir;
  test::write_zip_of_zeros(dir / "zeros.zip", "zeros.bin", kMaxMemberSize);
  // kMaxMemberSize zero bytes compress to under 4 MiB (4u << 20), which keeps the fixture small
  // while the member is still extracted in full.
  ASSERT_LT(fs::file_size(dir / "zeros.zip"), 4u << 20);
  const ZipArchive archive = open_archive(dir / "zeros.zip");
  ASSERT_EQ(archive.members().at(0).size, kMaxMemberSize);
  auto extracted = extract_zip_member(archive, "zeros.bin", dir / "out" / "zeros.bin");
  ASSERT_TRUE(extracted) << extracted.error().chain_text();
  EXPECT_EQ(fs::file_size(dir / "out" / "zeros.bin"), kMaxMemberSize);
  EXPECT_EQ(entries_in(dir / "out"), std::set<std::string>{"zeros.bin"});
}

TEST(ExtractZipMember, CorruptMemberLeavesTheOldDestinationAndNoTemporary) {
  TempDir dir;
  const std::string payload(30000, 'p');
  struct Case {
    const char* label;
    RawMember member;
  };
  // Three corruptions of a 30000-byte member: a CRC that does not match, a declared size one byte
  // short of the data, and one a byte over. Each fails and leaves only the old m.dll in the
  // folder.
  const Case cases[] = {
      {"bad crc", RawMember("m.dll", payload, std::nullopt, 0xDEADBEEFu)},
      {"longer than declared", RawMember("m.dll", payload, payload.size() - 1)},
      {"shorter than declared", RawMember("m.dll", payload, payload.size() + 1)},
  };
  for (const auto& c : cases) {
    const fs::path path = dir.write("corrupt.zip", test::assemble_zip({c.member}));
    const ZipArchive archive = open_archive(path);
    const fs::path destination = dir.write("game/m.dll", "old");
    auto extracted = extract_zip_member(archive, "m.dll", destination);
    ASSERT_FALSE(extracted) << c.label;
    EXPECT_EQ(test::read_file(destination), "old") << c.label;
    EXPECT_EQ(entries_in(dir / "game"), std::set<std::string>{"m.dll"}) << c.label;
  }
}

TEST(ExtractZipMember, TruncatedDeflateDataLeavesTheOldDestination) {
  TempDir dir;
  std::string text;
  for (int i = 0; i < 5000; ++i) text += std::to_string(i * 104729) + ";";
  test::write_zip(dir / "t.zip", {{"t.dll", text}});
  // Cut the compressed stream short by zeroing its second half.
  std::string bytes = test::read_file(dir / "t.zip");
  // The central directory signature follows the member data. Everything from half its offset up to
  // it is replaced by the same number of zero bytes, so the archive still opens but its compressed
  // stream is broken.
  const size_t central = bytes.find("PK\x01\x02");
  ASSERT_NE(central, std::string::npos);
  bytes.replace(central / 2, central - central / 2, central - central / 2, '\0');
  test::write_file(dir / "t.zip", bytes);
  const ZipArchive archive = open_archive(dir / "t.zip");
  const fs::path destination = dir.write("game/t.dll", "old");
  ASSERT_FALSE(extract_zip_member(archive, "t.dll", destination));
  EXPECT_EQ(test::read_file(destination), "old");
  EXPECT_EQ(entries_in(dir / "game"), std::set<std::string>{"t.dll"});
}

TEST(ExtractZipMember, FileSystemFailuresLeaveNoTemporary) {
  TempDir dir;
  test::write_zip(dir / "a.zip", {{"x.dll", "new"}});
  const ZipArchive archive = open_archive(dir / "a.zip");

  // The game holds the DLL open: the rename fails, the old bytes stay and
  // the temporary goes.
  const fs::path in_use = dir.write("game/x.dll", "old");
  {
    // Only rename calls whose path matches this pattern fail, so the temporary is still created
    // and written first.
    ScopedFault fault(FaultPlan::at_path(FaultOp::Rename, "*/game/x.dll", InjectedError::FileInUse));
    auto failed = extract_zip_member(archive, "x.dll", in_use);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().chain_text(), "Device or resource busy (os error 16)");
  }
  EXPECT_EQ(test::read_file(in_use), "old");
  EXPECT_EQ(entries_in(dir / "game"), std::set<std::string>{"x.dll"});

  // The folder cannot be made.
  {
    ScopedFault fault(FaultPlan::at_call(FaultOp::Mkdir, 1, InjectedError::AccessDenied));
    auto blocked = extract_zip_member(archive, "x.dll", dir / "blocked" / "x.dll");
    ASSERT_FALSE(blocked);
    EXPECT_EQ(blocked.error().chain_text(), "Access is denied. (os error 13)");
  }
  EXPECT_FALSE(fs::exists(dir / "blocked"));

  // Something that is not ours sits at the temporary name: left alone.
  const fs::path destination = dir.write("other/x.dll", "old");
  // A folder holding a file sits at the temporary name. Extraction fails rather than remove it,
  // and the old destination stays.
  dir.write("other/x.dll.corvane-part/keep.txt", "keep");
  ASSERT_FALSE(extract_zip_member(archive, "x.dll", destination));
  EXPECT_EQ(test::read_file(destination), "old");
  EXPECT_EQ(test::read_file(dir / "other" / "x.dll.corvane-part" / "keep.txt"), "keep");
}

// Every tree entry under `root` with its content ("" for folders).
std::map<std::string, std::string> tree_of(const fs::path& root) {
  std::map<std::string, std::string> tree;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    // generic_string gives keys with '/' separators whatever the platform.
    tree[fs::relative(entry.path(), root).generic_string()] =
        entry.is_directory() ? std::string() : test::read_file(entry.path());
  }
  return tree;
}

// One fault point: the operation that fails, which call of it, and a label for failure messages.
struct FaultAt {
  FaultOp op;
  uint64_t nth;
  const char* what;
};

// Each change an extraction makes: the destination's folder, the stale
// temporary's removal, the temporary's creation, data and flush, the rename.
constexpr FaultAt kExtractionFaults[] = {
    {FaultOp::Mkdir, 1, "folder"},   {FaultOp::Remove, 1, "stale temporary"},
    {FaultOp::Write, 1, "creation"}, {FaultOp::Write, 2, "data"},
    {FaultOp::Write, 3, "flush"},    {FaultOp::Rename, 1, "rename"},
};

// Each injected error paired with the exact text extraction must return for it.
constexpr std::pair<InjectedError, const char*> kInjectedErrors[] = {
    {InjectedError::AccessDenied, "Access is denied. (os error 13)"},
    {InjectedError::DiskFull, "No space left on device (os error 28)"},
    {InjectedError::FileInUse, "Device or resource busy (os error 16)"},
};

TEST(ExtractZipMember, EveryInjectedFailureSurfacesAndLeavesTheFolderAsItWas) {
  TempDir dir;
  test::write_zip(dir / "a.zip", {{"x.dll", "new"}});
  const ZipArchive archive = open_archive(dir / "a.zip");
  // Every fault point is tried with every error, 6 × 3 runs, each in a fresh temporary world.
  for (const FaultAt& at : kExtractionFaults) {
    for (const auto& [error, text] : kInjectedErrors) {
      TempDir world;
      const fs::path destination = world / "game" / "new" / "x.dll";
      fs::create_directories(world / "game");
      // Only a stale temporary gives the extraction something to remove.
      if (at.op == FaultOp::Remove) world.write("game/new/x.dll.corvane-part", "stale");
      const auto before = tree_of(world.path());
      ScopedFault fault(FaultPlan::at_call(at.op, at.nth, error));
      auto failed = extract_zip_member(archive, "x.dll", destination);
      ASSERT_FALSE(failed) << at.what << " " << text;
      EXPECT_TRUE(fault.fired()) << at.what << " " << text;
      EXPECT_EQ(failed.error().chain_text(), text) << at.what;
      // A fault at the folder creation leaves the tree as it started. With Remove, the folder and
      // stale file already exist in `before` and must still be there. From the temporary's
      // creation onward, the new folder stays behind, empty.
      const bool folder_made = at.op != FaultOp::Mkdir && at.op != FaultOp::Remove;
      auto expected = before;
      if (folder_made) expected["game/new"] = "";
      EXPECT_EQ(tree_of(world.path()), expected) << at.what << " " << text;
    }
  }
}

TEST(ExtractZipMember, MissingMemberNamesTheReaderError) {
  TempDir dir;
  test::write_zip(dir / "a.zip", {{"bin/OptiScaler.dll", "x"}});
  const ZipArchive archive = open_archive(dir / "a.zip");
  // The archive's name differs only in case, so lookup by full name is case-sensitive. The
  // reader's error text follows the requested name.
  auto extracted = extract_zip_member(archive, "bin/optiscaler.dll", dir / "o.dll");
  ASSERT_FALSE(extracted);
  EXPECT_EQ(extracted.error().chain_text(), "zip member missing: bin/optiscaler.dll: No such file");
  EXPECT_FALSE(fs::exists(dir / "o.dll"));
}

TEST(ExtractZipMember, TemporaryNameIsBesideTheDestination) {
  // The suffix is appended to the whole file name. A path ending in a separator has no file name,
  // so "file" is used in its place.
  EXPECT_EQ(extraction_temp_path("game/dxgi.dll"), fs::path("game/dxgi.dll.corvane-part"));
  EXPECT_EQ(extraction_temp_path("game/"), fs::path("game/file.corvane-part"));
  EXPECT_EQ(extraction_temp_path("x"), fs::path("x.corvane-part"));
}

// Only the part after the last '/' is compared, ignoring ASCII case, and the first listed member
// wins: x.dll finds a/x.dll before b/X.dll. "bin" does not match the folder member, whose file
// name is empty.
TEST(ExtractNamedMember, MatchesTheFileNameIgnoringAsciiCaseFirstListedWins) {
  TempDir dir;
  const fs::path path = dir / "pack.zip";
  test::write_zip(path, {{"bin/", "", false},
                         {"readme.txt", "r"},
                         {"bin/OptiScaler.dll", "opti"},
                         {"a/x.dll", "first"},
                         {"b/X.dll", "second"},
                         {"win\\y.dll", "backslash"}});
  struct Case {
    const char* file_name;
    const char* content;  // nullptr: not found
  };
  const Case cases[] = {
      {"OPTISCALER.DLL", "opti"},  {"x.dll", "first"}, {"X.DLL", "first"},
      {"README.TXT", "r"},         {"", nullptr},  // the folder member has an empty file name
      {"y.dll", nullptr},                          // a backslash does not separate here
      {"win\\y.dll", "backslash"}, {"bin", nullptr},
  };
  for (const auto& c : cases) {
    const fs::path destination = dir / "out" / "named.dll";
    // Removed before each case so a failing case cannot pass on an earlier case's file.
    fs::remove(destination);
    auto extracted = extract_named_member(path, c.file_name, destination);
    if (c.content) {
      ASSERT_TRUE(extracted) << c.file_name << ": " << extracted.error().chain_text();
      EXPECT_EQ(test::read_file(destination), c.content) << c.file_name;
    } else {
      ASSERT_FALSE(extracted) << c.file_name;
      EXPECT_EQ(extracted.error().chain_text(), path.string() + " does not contain " + c.file_name);
    }
  }
}

// A file that is not a zip gets its path put before the reader's message. A missing file returns
// the OS error as it is. An unsafe member is refused with extract_zip_member's own text.
TEST(ExtractNamedMember, ArchiveFailuresKeepTheirKind) {
  TempDir dir;
  const fs::path text = dir.write("page.zip", "<html>rate limited</html>");
  auto not_zip = extract_named_member(text, "x.dll", dir / "x.dll");
  ASSERT_FALSE(not_zip);
  EXPECT_EQ(not_zip.error().chain_text(), text.string() + " is not a valid zip: Not a zip archive");

  auto missing = extract_named_member(dir / "gone.zip", "x.dll", dir / "x.dll");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().chain_text(), "No such file or directory (os error 2)");

  // Errors of the extraction itself pass through unchanged.
  const fs::path unsafe = dir.write("u.zip", test::assemble_zip({RawMember("../x.dll", "x")}));
  auto refused = extract_named_member(unsafe, "x.dll", dir / "x.dll");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().chain_text(), "Unsafe archive member: ../x.dll");
  EXPECT_FALSE(fs::exists(dir / "x.dll"));
}

// Only sizes are compared: "abcde" matches the five-byte member "12345", and a link to that file
// matches too. A six-byte file, a missing path, a folder and a name not in the archive all give
// false.
TEST(MemberMatchesFile, ComparesDeclaredSizeNotContent) {
  TempDir dir;
  test::write_zip(dir / "a.zip", {{"bin/addon.dll", "12345"}});
  const ZipArchive archive = open_archive(dir / "a.zip");
  const fs::path same = dir.write("same.dll", "abcde");
  const fs::path other = dir.write("other.dll", "abcdef");
  fs::create_symlink(same, dir / "link.dll");
  fs::create_directory(dir / "folder.dll");

  EXPECT_TRUE(member_matches_file(archive, "bin/addon.dll", same));
  EXPECT_TRUE(member_matches_file(archive, "bin/addon.dll", dir / "link.dll"));
  EXPECT_FALSE(member_matches_file(archive, "bin/addon.dll", other));
  EXPECT_FALSE(member_matches_file(archive, "bin/addon.dll", dir / "missing.dll"));
  EXPECT_FALSE(member_matches_file(archive, "bin/addon.dll", dir / "folder.dll"));
  EXPECT_FALSE(member_matches_file(archive, "addon.dll", same));
}

// The cursor returns every name as stored, in archive order, folder and backslash names included.
// Then it returns nullopt, and nullopt again on a later call.
TEST(NextMemberName, YieldsEveryNameInArchiveOrderThenStops) {
  TempDir dir;
  test::write_zip(dir / "a.zip", {{"z.txt", "1"}, {"bin/", "", false}, {"a\\b.dll", "2"}});
  const ZipArchive archive = open_archive(dir / "a.zip");
  MemberNameCursor cursor{&archive};
  std::vector<std::string> names;
  while (auto name = next_member_name(cursor)) names.push_back(*name);
  EXPECT_EQ(names, (std::vector<std::string>{"z.txt", "bin/", "a\\b.dll"}));
  EXPECT_EQ(next_member_name(cursor), std::nullopt);
}

}  // namespace
}  // namespace corvane
