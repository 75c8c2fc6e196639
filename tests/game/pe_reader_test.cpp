/*
 * Checks the PE readers against images that PeWriter builds in memory and writes to a temporary
 * folder. Most tests start from a valid image, then damage chosen header fields with put32 or cut
 * the bytes short. Each test then checks that the reader returns its usual result or falls back in
 * its set way: exe_bitness gives an error with a fixed message and optional cause, and
 * pe_imported_dlls gives an empty list. The layout offsets that PeWriter reports let a test patch
 * the exact field it targets instead of hard-coding header positions.
 */
#include "game/pe_reader.h"
#include "platform/file_reader.h"

#include <gtest/gtest.h>

#include <cstring>

#include "support/pe_writer.h"
#include "support/special_files.h"
#include "support/temp_dir.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using test::PeImport;
using test::PeWriter;
using test::TempDir;

// Writes value little-endian into the four bytes starting at `at`, overwriting them. For example,
// 0x7FFFFFF0 lands as F0 FF FF 7F. The caller keeps at + 4 within the string, since operator[]
// does no bounds check.
void put32(std::string& bytes, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

// Builds the default 64-bit image with only the machine field of its file header changed.
std::string pe_with_machine(uint16_t machine) { return PeWriter::pe32_plus().machine(machine).bytes(); }

std::string bad_signature() {
  std::string bytes = PeWriter::pe32_plus().bytes();
  // The row using this expects "has no PE header" with no cause, so byte 0x80 of the default image
  // must lie in its signature while the MZ header stays readable.
  bytes[0x80] = 'N';
  return bytes;
}

std::string lfanew_past_end() {
  std::string bytes = PeWriter::pe32_plus().bytes();
  // Offset 60 holds the 32-bit file offset of the PE header; 0x7FFFFFF0 points far past the end of
  // the small image, so reading the signature runs out of file.
  put32(bytes, 60, 0x7FFFFFF0);
  return bytes;
}

// One row of the exe_bitness table; its bytes are written to "<name>.exe", so names must differ
// between rows.
struct BitnessCase {
  const char* name;
  std::string bytes;
  int bitness;                 // 0: an error
  const char* error_template;  // "{}" stands for the path
  const char* cause;           // nullptr: no wrapped cause
};

TEST(ExeBitness, AnswersOrFailsWithItsTexts) {
  // A file too short to read wraps "unexpected end of file" as its cause; a readable but wrong
  // value (no MZ, bad signature, unsupported machine) carries no cause. The "short" row is one
  // byte under 64, and "padded" shows machine types print as four lowercase hex digits, 0x1C0 as
  // 0x01c0.
  const BitnessCase cases[] = {
      {"pe32plus", PeWriter::pe32_plus().bytes(), 64, nullptr, nullptr},
      {"pe32", PeWriter::pe32().bytes(), 32, nullptr, nullptr},
      {"short", std::string(63, 'M'), 0, "{} is not a Windows executable", "unexpected end of file"},
      {"nomz", std::string(200, 'x'), 0, "{} is not a Windows executable", nullptr},
      {"lfanew", lfanew_past_end(), 0, "{} has no PE header", "unexpected end of file"},
      {"signature", bad_signature(), 0, "{} has no PE header", nullptr},
      {"arm64", pe_with_machine(0xAA64), 0, "{}: unsupported machine type 0xaa64", nullptr},
      {"padded", pe_with_machine(0x1C0), 0, "{}: unsupported machine type 0x01c0", nullptr},
  };
  TempDir dir;
  for (const BitnessCase& c : cases) {
    const fs::path file = dir.write(std::string(c.name) + ".exe", c.bytes);
    const auto bitness = exe_bitness(file);
    if (c.bitness != 0) {
      // ASSERT ends the test at the first failing row, so *bitness is never read from an error;
      // chain_text shows the whole cause chain.
      ASSERT_TRUE(bitness) << c.name << ": " << bitness.error().chain_text();
      EXPECT_EQ(*bitness, c.bitness) << c.name;
      continue;
    }
    ASSERT_FALSE(bitness) << c.name;
    std::string expected = c.error_template;
    // Messages embed the full temp path, so the row's single {} is replaced by it before
    // comparing.
    expected.replace(expected.find("{}"), 2, file.string());
    EXPECT_EQ(bitness.error().message(), expected) << c.name;
    if (c.cause) {
      ASSERT_NE(bitness.error().cause(), nullptr) << c.name;
      EXPECT_EQ(bitness.error().cause()->message(), c.cause) << c.name;
    } else {
      // Content errors must not carry a cause, so a misclassified failure shows up even when its
      // message happens to match.
      EXPECT_EQ(bitness.error().cause(), nullptr) << c.name;
    }
  }
}

TEST(ExeBitness, MissingFileCannotOpenWithTheSystemError) {
  TempDir dir;
  const auto bitness = exe_bitness(dir / "absent.exe");
  ASSERT_FALSE(bitness);
  EXPECT_EQ(bitness.error().message(), "cannot open " + (dir / "absent.exe").string());
  ASSERT_NE(bitness.error().cause(), nullptr);
  // Only this suffix is checked because the system text before it varies; code 2 is the not-found
  // error on both POSIX and Windows.
  EXPECT_NE(bitness.error().cause()->message().find("(os error 2)"), std::string::npos);
}

TEST(PeImportedDlls, NamesEveryDescriptorLowercasedInOrder) {
  TempDir dir;
  // Names come back in descriptor order and lowercased, and a DLL imported twice is listed twice;
  // the KERNEL32 entry built through PeImport directly is listed like the others.
  const auto file = PeWriter::pe32_plus()
                        .import("dxgi.dll", {"CreateDXGIFactory1"})
                        .import("D3D11.DLL", {"D3D11CreateDevice"})
                        .import(PeImport{"KERNEL32.dll", {}, {5, 7}, true})
                        .import("dxgi.dll", {"CreateDXGIFactory2"})
                        .write(dir / "game.exe");
  EXPECT_EQ(pe_imported_dlls(file), (std::vector<std::string>{"dxgi.dll", "d3d11.dll", "kernel32.dll", "dxgi.dll"}));
  // A PE32 image goes through the same walk, so the 32-bit optional header layout is covered too.
  const auto pe32 = PeWriter::pe32().import("d3d9.dll", {"Direct3DCreate9"}).write(dir / "old.exe");
  EXPECT_EQ(pe_imported_dlls(pe32), std::vector<std::string>{"d3d9.dll"});
}

// Keeps the first `size` bytes; substr clamps when size exceeds the string.
std::string cut(std::string bytes, size_t size) { return bytes.substr(0, size); }

// Images whose import list must read as empty.
TEST(PeImportedDlls, DamagedOrImportlessFilesGiveAnEmptyList) {
  const auto writer = PeWriter::pe32_plus().import("d3d11.dll", {"D3D11CreateDevice"});
  const test::PeImage image = writer.build();
  const auto& layout = image.layout;

  std::string descriptor_past_head = writer.bytes();  // the directory starts 8 bytes before the section ends
  // Points the import directory at 8 bytes before the section's raw end, so the 20-byte descriptor
  // there cannot be read whole.
  put32(descriptor_past_head, layout.import_directory_entry, layout.import_rva + layout.import_raw_size - 8);
  std::string unmapped_directory = writer.bytes();
  // An RVA no section covers, so the directory cannot be turned into a file offset.
  put32(unmapped_directory, layout.import_directory_entry, 0x00900000);
  std::string section_table_cut = writer.bytes();  // NumberOfSections far beyond the head
  // Bytes 6 and 7 past the signature start hold NumberOfSections little-endian; 0x7FFF makes the
  // section table run far beyond the head.
  section_table_cut[layout.header_offset + 6] = static_cast<char>(0xFF);
  section_table_cut[layout.header_offset + 7] = static_cast<char>(0x7F);

  // pe_imported_dlls returns a plain list, so every failure here, from an empty file to a table
  // out of range, must surface as an empty result.
  const std::pair<const char*, std::string> cases[] = {
      {"empty", ""},
      {"63 bytes", cut(image.bytes, 63)},
      {"not mz", std::string(4096, 'x')},
      {"lfanew past end", lfanew_past_end()},
      {"cut in file header", cut(image.bytes, layout.header_offset + 20)},
      {"cut before directory entry", cut(image.bytes, layout.import_directory_entry + 2)},
      {"cut in import section", cut(image.bytes, layout.import_raw_pointer + 10)},
      {"bad magic", PeWriter::pe32_plus().optional_magic(0x10C).import("d3d11.dll").bytes()},
      {"no optional header", PeWriter::pe32_plus().no_optional_header().import("d3d11.dll").bytes()},
      {"no imports", PeWriter::pe32_plus().bytes()},
      {"unmapped directory", unmapped_directory},
      {"descriptor past head", descriptor_past_head},
      {"section table past head", section_table_cut},
  };
  TempDir dir;
  for (const auto& [name, bytes] : cases) {
    const fs::path file = dir.write("f.exe", bytes);
    EXPECT_TRUE(pe_imported_dlls(file).empty()) << name;
  }
  // A file that cannot be opened gives the same empty list.
  EXPECT_TRUE(pe_imported_dlls(dir / "absent.exe").empty());
}

TEST(PeImportedDlls, SkipsNamesThatMapNowhereOrBeyondTheHead) {
  const auto image = PeWriter::pe32_plus()
                         .section(".far", "far away")
                         .import("first.dll")
                         .import("second.dll")
                         .import("third.dll")
                         .build();
  std::string bytes = image.bytes;
  const uint32_t descriptors = image.layout.import_descriptors;
  // Offset 12 of a 20-byte import descriptor is its Name RVA; this name maps nowhere and must be
  // skipped without ending the walk.
  put32(bytes, descriptors + 12, 0x7FFFFFF0);  // no section holds this RVA
  // The second name points into a section whose raw data claims to lie far
  // past the end of the file.
  const uint32_t far_header = image.layout.section_table_offset + 40;
  // Offset 20 of a section header is PointerToRawData.
  put32(bytes, far_header + 20, 0x7FFF0000);
  put32(bytes, descriptors + 20 + 12, 0x2000);  // the .far section's RVA
  TempDir dir;
  // Only the intact third name survives, so bad names are dropped one by one.
  EXPECT_EQ(pe_imported_dlls(dir.write("g.exe", bytes)), std::vector<std::string>{"third.dll"});
}

TEST(PeImportedDlls, TableWithoutEndMarkerStopsAfter512Descriptors) {
  // Without the all-zero end descriptor the walk needs a cap; 600 descriptors exceed it, and
  // exactly the first 512 come back in order.
  auto writer = PeWriter::pe32_plus().no_import_terminator();
  for (int i = 0; i < 600; ++i) writer.import("lib" + std::to_string(i) + ".dll");
  TempDir dir;
  const auto names = pe_imported_dlls(writer.write(dir / "many.exe"));
  ASSERT_EQ(names.size(), 512u);
  EXPECT_EQ(names.front(), "lib0.dll");
  EXPECT_EQ(names.back(), "lib511.dll");
}

TEST(ReadPeHead, CutAtTheImportSectionEndBelow64KiB) {
  // The version resource sits after the import section, so a head that stops at the section's raw
  // end is shorter than the file.
  const auto image = PeWriter::pe32_plus().import("d3d11.dll").version_resource("040904B0", "1.0").build();
  TempDir dir;
  const auto head = read_pe_head(dir.write("a.exe", image.bytes));
  ASSERT_TRUE(head);
  EXPECT_EQ(head->size(), image.layout.import_raw_pointer + image.layout.import_raw_size);
  EXPECT_LT(head->size(), image.bytes.size());
  EXPECT_EQ(*head, image.bytes.substr(0, head->size()));

  // A virtual size beyond the raw data takes the head further.
  const auto wide = PeWriter::pe32_plus()
                        .import("d3d11.dll")
                        .import_section_virtual_size(0x300)
                        .version_resource("040904B0", "1.0")
                        .build();
  // A VirtualSize of 0x300, larger than the raw size, moves the end to the raw pointer plus 0x300.
  const auto wide_head = read_pe_head(dir.write("b.exe", wide.bytes));
  ASSERT_TRUE(wide_head);
  EXPECT_EQ(wide_head->size(), wide.layout.import_raw_pointer + 0x300u);
}

TEST(ReadPeHead, ReadsAnImportSectionEndingPast64KiBUpToItsEndButNotPastTheFile) {
  const auto image = PeWriter::pe32_plus()
                         .import("d3d12.dll")
                         .import_section_raw_size(100000)
                         .version_resource("040904B0", "1.0")
                         .build();
  const uint32_t section_end = image.layout.import_raw_pointer + image.layout.import_raw_size;
  // Guards the premise: the section must end past 64 KiB for this test to mean anything.
  ASSERT_GT(section_end, 65536u);
  TempDir dir;
  const auto head = read_pe_head(dir.write("big.exe", image.bytes));
  ASSERT_TRUE(head);
  EXPECT_EQ(head->size(), section_end);
  EXPECT_EQ(*head, image.bytes.substr(0, section_end));
  // The longer head still holds the import table that imported_dlls_in_head reads.
  EXPECT_EQ(imported_dlls_in_head(*head), std::vector<std::string>{"d3d12.dll"});

  // Cut at 80000 bytes, before the section ends, the file gives its whole content rather than an
  // error.
  const std::string truncated = image.bytes.substr(0, 80000);
  const auto short_head = read_pe_head(dir.write("short.exe", truncated));
  ASSERT_TRUE(short_head);
  EXPECT_EQ(*short_head, truncated);
}

TEST(ReadPeHead, ImportlessFileGivesItsFirst64KiB) {
  // The 70000-byte data section makes the file longer than 64 KiB, so the cut at 65536 is visible.
  const std::string bytes = PeWriter::pe32().section(".data", std::string(70000, 'd')).bytes();
  TempDir dir;
  const auto head = read_pe_head(dir.write("plain.exe", bytes));
  ASSERT_TRUE(head);
  EXPECT_EQ(*head, bytes.substr(0, 65536));
  // Both an unreadable image and a missing file give no head at all.
  EXPECT_FALSE(read_pe_head(dir.write("text.exe", std::string(100, 'M'))));
  EXPECT_FALSE(read_pe_head(dir / "absent.exe"));
}

TEST(PeImportedDlls, AnImportSectionOfGigabytesIsWalkedAPageAtATime) {
  // A damaged or hostile header stretches the import section to nearly
  // 4 GiB of a 6 GiB (sparse) file; the tables themselves lie at its start.
  auto image = PeWriter::pe32_plus()
                   .import("d3d12.dll", {"D3D12CreateDevice"})
                   .import("d3d9.dll", {"D3DPERF_BeginEvent"})
                   .build();
  std::string& bytes = image.bytes;
  // Scans the 40-byte section headers for the one whose PointerToRawData (offset 20) matches the
  // import section; the ASSERT ends the test if the scan would pass the image.
  for (uint32_t header = image.layout.section_table_offset;; header += 40) {
    ASSERT_LT(header + 40, bytes.size());
    uint32_t raw_pointer = 0;
    std::memcpy(&raw_pointer, bytes.data() + header + 20, 4);
    if (raw_pointer != image.layout.import_raw_pointer) continue;
    put32(bytes, header + 8, 0xF0000000);   // VirtualSize
    put32(bytes, header + 16, 0xF0000000);  // SizeOfRawData
    break;
  }
  TempDir dir;
  const fs::path file = dir.write("huge.exe", bytes);
  // Grows the file to kHugeFileBytes; the tables written at the section's start keep their
  // offsets.
  fs::resize_file(file, test::kHugeFileBytes);
  // 256ULL << 20 is 256 MiB, far below the 0xF0000000-byte section, so the reader must not take
  // the section in one piece.
  test::ScopedDataLimit limit(256ULL << 20);
  EXPECT_EQ(pe_imported_dlls(file), (std::vector<std::string>{"d3d12.dll", "d3d9.dll"}));
  // The same image also serves d3d9_function_names, which lowercases the function name.
  EXPECT_EQ(d3d9_function_names(file), std::vector<std::string>{"d3dperf_beginevent"});
}

TEST(ReadPeHead, InMemoryReaderAgreesWithTheFileReader) {
  const std::string images[] = {
      PeWriter::pe32_plus().import("d3d11.dll").bytes(),
      PeWriter::pe32_plus().import("d3d11.dll").import_section_raw_size(90000).bytes(),
      PeWriter::pe32_plus().import("d3d11.dll").import_section_raw_size(90000).bytes().substr(0, 70000),
      PeWriter::pe32().bytes(),
      "MZ",
  };
  TempDir dir;
  for (const std::string& bytes : images) {
    // Whole results are compared, so the two readers must agree on failure as well as on the
    // bytes, including the cut and the "MZ" inputs.
    EXPECT_EQ(pe_head_from_bytes(bytes), read_pe_head(dir.write("x.exe", bytes))) << bytes.size();
  }
}

TEST(RvaToOffset, FirstSectionHoldingTheRvaWins) {
  const SectionMap sections = {
      {0x1000, 0x200, 0x400},
      {0x1100, 0x1000, 0x9000},       // overlaps the first: never asked for 0x1100..0x11FF
      {0xFFFFF000, 0x2000, 0x10000},  // ends past 4 GiB: no 32-bit wrap
  };
  // Each entry reads as {start RVA, size, file offset}, and the end is exclusive. For example,
  // 0x11FF maps to 0x400 + 0x1FF = 0x5FF, 0x1200 falls to the second entry as 0x9000 + 0x100 =
  // 0x9100, and 0x2100 is that entry's end, so it maps nowhere. Past 4 GiB, 0x100000FFF gives
  // 0x10000 + 0x1FFF = 0x11FFF.
  const std::pair<uint64_t, std::optional<uint64_t>> cases[] = {
      {0x0FFF, std::nullopt}, {0x1000, 0x400},       {0x11FF, 0x5FF},        {0x1200, 0x9100},
      {0x2100, std::nullopt}, {0xFFFFFFFF, 0x10FFF}, {0x100000FFF, 0x11FFF}, {0x100001000, std::nullopt},
  };
  for (const auto& [rva, offset] : cases) EXPECT_EQ(rva_to_offset(sections, rva), offset) << std::hex << rva;
  // An empty map holds no RVA, not even 0.
  EXPECT_EQ(rva_to_offset({}, 0), std::nullopt);
}

TEST(ReadPeName, LowercasesTheTextUpToTheZeroByte) {
  // The explicit length 24 keeps the embedded zero bytes that a C string literal would end at.
  const std::string head = std::string("xxKERNEL32.dll\0Bad\xFF\0open", 24);
  EXPECT_EQ(read_pe_name(head, 2), "kernel32.dll");
  EXPECT_EQ(read_pe_name(head, 15), "bad\xEF\xBF\xBD");  // U+FFFD for the invalid byte
  // Offset 20 starts "open", which runs to the end with no zero byte.
  EXPECT_EQ(read_pe_name(head, 20), "");                 // no zero byte follows
  EXPECT_EQ(read_pe_name(head, 24), "");
  // Offsets at or past the end give an empty name, up to the largest 64-bit value.
  EXPECT_EQ(read_pe_name(head, UINT64_MAX), "");
}

TEST(BytesContain, SlidesTheNeedleOverTheHaystack) {
  // An empty needle matches anything, even an empty haystack.
  EXPECT_TRUE(bytes_contain("abc", ""));
  EXPECT_TRUE(bytes_contain("", ""));
  // Zero bytes are compared like any other byte.
  EXPECT_TRUE(bytes_contain(std::string("a\0b", 3), std::string("\0b", 2)));
  EXPECT_TRUE(bytes_contain("RUZA5_TRAA_UI_PROTECT", "PROTECT"));
  EXPECT_FALSE(bytes_contain("ab", "abc"));
  // Matching is case-sensitive.
  EXPECT_FALSE(bytes_contain("abc", "ABC"));
}

}  // namespace
}  // namespace corvane
