/*
 * Finds a PE image's version resource and reads one text value from it. PeImage::load takes the
 * section table and the resource directory's RVA from the headers. version_resource walks the
 * resource tree (type, then name, then language) down to the raw VS_VERSIONINFO bytes, and
 * string_value descends from the root through StringFileInfo and a string table to the value,
 * using read_block and child_named. Every read goes through a ByteSource, so the same parsing
 * serves an image in memory and a file read range by range. load must succeed before read_rva or
 * read_resource is used, because the sections it fills are what every RVA is mapped through.
 */
#include "platform/file_version.h"

#include <cstdint>
#include <system_error>
#include <vector>

#include "platform/files.h"
#include "util/utf8.h"

// The PE resource tree and VS_VERSIONINFO layout are fixed binary formats
// with no library here; this reads them the way VerQueryValueW walks them.
// Every offset and length is checked against what was actually read.
namespace corvane::platform {
namespace {

constexpr uint32_t kResourceTypeVersion = 16;  // RT_VERSION
constexpr uint32_t kVersionResourceName = 1;   // VS_VERSION_INFO
constexpr uint32_t kLanguageNeutral = 0;
constexpr uint32_t kLanguageUsEnglish = 0x409;
// Set in a directory entry's name to mark a string name, or in its target to mark a subdirectory;
// masked off to get the offset.
constexpr uint32_t kHighBit = 0x80000000U;
// A version resource's lengths are 16-bit: nothing past this belongs to it.
constexpr uint32_t kMaxVersionBytes = 0x10000;
constexpr std::string_view kStringFileInfo = "StringFileInfo";

// Random access to the image's bytes.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Exactly `length` bytes at `offset`, or false.
  virtual bool read(uint64_t offset, uint64_t length, std::string& out) const = 0;
};

// Serves reads from a view the caller must keep alive; the test `length > size - offset` avoids
// the overflow that `offset + length` could hit.
class MemorySource final : public ByteSource {
 public:
  explicit MemorySource(std::string_view bytes) : bytes_(bytes) {}
  bool read(uint64_t offset, uint64_t length, std::string& out) const override {
    if (offset > bytes_.size() || length > bytes_.size() - offset) return false;
    out.assign(bytes_.substr(offset, length));
    return true;
  }

 private:
  std::string_view bytes_;
};

// Each range is a separate read_file_range call; a short result near the end of the file counts as
// failure, which keeps the exact-length contract.
class FileSource final : public ByteSource {
 public:
  explicit FileSource(std::filesystem::path path) : path_(std::move(path)) {}
  bool read(uint64_t offset, uint64_t length, std::string& out) const override {
    auto bytes = read_file_range(path_, offset, length);
    if (!bytes || bytes->size() != length) return false;
    out = std::move(*bytes);
    return true;
  }

 private:
  std::filesystem::path path_;
};

// Little-endian; the caller must already know that pos + 2 is within s.
uint16_t u16_at(std::string_view s, size_t pos) {
  return static_cast<uint16_t>(static_cast<unsigned char>(s[pos]) | (static_cast<unsigned char>(s[pos + 1]) << 8));
}

uint32_t u32_at(std::string_view s, size_t pos) {
  return static_cast<uint32_t>(u16_at(s, pos)) | (static_cast<uint32_t>(u16_at(s, pos + 2)) << 16);
}

// Taken from a 40-byte section header: VirtualAddress at 12, SizeOfRawData at 16, PointerToRawData
// at 20.
struct Section {
  uint32_t virtual_address = 0;
  uint32_t raw_size = 0;
  uint32_t raw_offset = 0;
};

// The image's sections and its resource directory's RVA.
class PeImage {
 public:
  explicit PeImage(const ByteSource& source) : source_(source) {}

  // Fails when any header cannot be read whole, when the MZ or PE signature is absent, or when
  // there is no resource directory.
  bool load() {
    std::string dos;
    if (!source_.read(0, 64, dos) || dos[0] != 'M' || dos[1] != 'Z') return false;
    // e_lfanew: the file offset of the PE signature.
    const uint64_t pe = u32_at(dos, 0x3C);
    std::string headers;
    // 24 bytes: the 4-byte signature plus the 20-byte COFF header, where NumberOfSections sits at
    // 6 and SizeOfOptionalHeader at 20.
    if (!source_.read(pe, 24, headers) || headers.compare(0, 4, std::string_view("PE\0\0", 4)) != 0) return false;
    const uint16_t section_count = u16_at(headers, 6);
    const uint16_t optional_size = u16_at(headers, 20);
    std::string optional;
    // The magic needs two bytes, so an optional header shorter than that is rejected even though
    // the read itself succeeded.
    if (!source_.read(pe + 24, optional_size, optional) || optional_size < 2) return false;
    const uint16_t magic = u16_at(optional, 0);
    size_t count_at = 0;
    // count_at is NumberOfRvaAndSizes, which sits 4 bytes before the data directories in both
    // formats.
    if (magic == 0x10B)
      count_at = 92;  // PE32
    else if (magic == 0x20B)
      count_at = 108;  // PE32+
    else
      return false;
    const size_t directories_at = count_at + 4;
    // The resource directory is data directory index 2, at 8 bytes per entry: for PE32 that is 92
    // + 4 + 16 = 112, for PE32+ 108 + 4 + 16 = 128.
    const size_t resource_entry = directories_at + 2 * 8;
    // Both the bytes actually present and the declared directory count must reach index 2.
    if (optional.size() < resource_entry + 8 || u32_at(optional, count_at) < 3) return false;
    resource_rva_ = u32_at(optional, resource_entry);
    if (resource_rva_ == 0) return false;

    std::string table;
    // The section table follows the optional header directly, 40 bytes per section; the 64-bit
    // product cannot overflow for a 16-bit count.
    if (!source_.read(pe + 24 + optional_size, uint64_t{section_count} * 40, table)) return false;
    for (size_t i = 0; i < section_count; ++i) {
      const size_t at = i * 40;
      sections_.push_back({u32_at(table, at + 12), u32_at(table, at + 16), u32_at(table, at + 20)});
    }
    return true;
  }

  // Exactly `length` bytes at the RVA, from the file-backed part of one section.
  bool read_rva(uint64_t rva, uint64_t length, std::string& out) const {
    // The first section whose raw data holds the whole range serves it; bytes past SizeOfRawData,
    // such as a larger virtual size's tail, are not found.
    for (const Section& s : sections_) {
      if (rva < s.virtual_address) continue;
      const uint64_t into = rva - s.virtual_address;
      // Checking `into >= raw_size` first keeps `raw_size - into` from underflowing.
      if (into >= s.raw_size || length > s.raw_size - into) continue;
      return source_.read(uint64_t{s.raw_offset} + into, length, out);
    }
    return false;
  }

  // `length` bytes at `offset` inside the resource directory.
  bool read_resource(uint64_t offset, uint64_t length, std::string& out) const {
    // Offsets inside the resource tree are relative to the resource directory's start.
    return read_rva(uint64_t{resource_rva_} + offset, length, out);
  }

 private:
  const ByteSource& source_;
  uint32_t resource_rva_ = 0;
  std::vector<Section> sections_;
};

// One 8-byte resource directory entry, kept as read.
struct DirectoryEntry {
  uint32_t name = 0;    // an ID unless the high bit is set
  uint32_t target = 0;  // a subdirectory when the high bit is set
};

// Reads the 16-byte directory header, then the named and ID entries that follow it; `entries` is
// overwritten only after both reads succeed.
bool read_directory(const PeImage& image, uint32_t offset, std::vector<DirectoryEntry>& entries) {
  std::string header;
  if (!image.read_resource(offset, 16, header)) return false;
  // NumberOfNamedEntries at 12 plus NumberOfIdEntries at 14; named entries carry the high bit in
  // `name`, so they never equal an ID.
  const uint32_t count = uint32_t{u16_at(header, 12)} + u16_at(header, 14);
  std::string table;
  if (!image.read_resource(uint64_t{offset} + 16, uint64_t{count} * 8, table)) return false;
  entries.clear();
  for (uint32_t i = 0; i < count; ++i) entries.push_back({u32_at(table, i * 8), u32_at(table, i * 8 + 4)});
  return true;
}

// The subdirectory offset of the entry with this ID, or nullopt.
std::optional<uint32_t> subdirectory_with_id(const std::vector<DirectoryEntry>& entries, uint32_t id) {
  for (const DirectoryEntry& e : entries) {
    // Only an entry that points to a subdirectory counts; a data leaf with the same ID is passed
    // over.
    if (e.name == id && (e.target & kHighBit) != 0) return e.target & ~kHighBit;
  }
  return std::nullopt;
}

// The bytes of the version resource: RT_VERSION, name 1, the neutral or US
// English language when present, else the first.
std::optional<std::string> version_resource(const PeImage& image) {
  // `entries` is reused at each level: types, then names, then languages.
  std::vector<DirectoryEntry> entries;
  if (!read_directory(image, 0, entries)) return std::nullopt;
  const auto names = subdirectory_with_id(entries, kResourceTypeVersion);
  if (!names || !read_directory(image, *names, entries)) return std::nullopt;
  const auto languages = subdirectory_with_id(entries, kVersionResourceName);
  if (!languages || !read_directory(image, *languages, entries)) return std::nullopt;
  const DirectoryEntry* chosen = nullptr;
  // The outer order sets the preference: a neutral leaf wins over any US English one, and later
  // matches are ignored because `chosen` is already set.
  for (const uint32_t preferred : {kLanguageNeutral, kLanguageUsEnglish}) {
    for (const DirectoryEntry& e : entries) {
      if (chosen == nullptr && e.name == preferred && (e.target & kHighBit) == 0) chosen = &e;
    }
  }
  // Fallback: the first data leaf of any language.
  for (const DirectoryEntry& e : entries) {
    if (chosen == nullptr && (e.target & kHighBit) == 0) chosen = &e;
  }
  if (chosen == nullptr) return std::nullopt;
  std::string data_entry;
  // A leaf's target is a 16-byte data entry in the resource directory: OffsetToData at 0 (an image
  // RVA, not a resource offset) and Size at 4.
  if (!image.read_resource(chosen->target, 16, data_entry)) return std::nullopt;
  const uint32_t size = u32_at(data_entry, 4);
  std::string data;
  // A larger size is cut to 64 KiB rather than rejected; the read still fails if the range leaves
  // the section's raw data.
  if (!image.read_rva(u32_at(data_entry, 0), size < kMaxVersionBytes ? size : kMaxVersionBytes, data)) {
    return std::nullopt;
  }
  return data;
}

// Rounds up to a multiple of 4: 29 becomes 32, and 32 stays 32.
size_t align4(size_t offset) { return (offset + 3) & ~size_t{3}; }

// One node of VS_VERSIONINFO: wLength, wValueLength, wType, a NUL-terminated
// key, its value and its children, each part aligned to 4 bytes.
struct Block {
  // One past the block's last byte: at + wLength.
  size_t end = 0;
  std::u16string key;
  // Where the value starts: after the key's NUL and the padding.
  size_t value_at = 0;
  uint16_t value_length = 0;  // units for text, bytes for binary
  // Where the first child starts: after the value and its padding. It can lie past `end`, and then
  // the block has no children.
  size_t children_at = 0;
};

// `limit` is the enclosing block's end, or the data's size, so a child never reads outside its
// parent. For the key "FileVersion" at 0, the NUL is at 28, value_at is align4(30) = 32, and a
// text value of 8 units gives children_at align4(48) = 48.
bool read_block(std::string_view data, size_t at, size_t limit, Block& block) {
  if (at + 6 > limit) return false;
  const uint16_t length = u16_at(data, at);
  // A length under 6 could not hold the header and would stall the sibling walk.
  if (length < 6 || at + length > limit) return false;
  block.end = at + length;
  block.value_length = u16_at(data, at + 2);
  // Any nonzero wType is treated as text, which makes value_length a count of 2-byte units.
  const bool text = u16_at(data, at + 4) != 0;
  block.key.clear();
  size_t pos = at + 6;
  for (;; pos += 2) {
    // A key whose NUL is not inside the block fails the block.
    if (pos + 2 > block.end) return false;
    const char16_t unit = u16_at(data, pos);
    if (unit == 0) break;
    block.key.push_back(unit);
  }
  block.value_at = align4(pos + 2);
  block.children_at = align4(block.value_at + block.value_length * (text ? size_t{2} : size_t{1}));
  return true;
}

// Folds only ASCII A to Z on both sides; each byte of `wanted` stands for one UTF-16 unit of the
// same value, and the lengths must be equal.
bool key_matches(std::u16string_view key, std::string_view wanted) {
  if (key.size() != wanted.size()) return false;
  for (size_t i = 0; i < key.size(); ++i) {
    char16_t a = key[i];
    char16_t b = static_cast<unsigned char>(wanted[i]);
    if (a >= u'A' && a <= u'Z') a = static_cast<char16_t>(a - u'A' + u'a');
    if (b >= u'A' && b <= u'Z') b = static_cast<char16_t>(b - u'A' + u'a');
    if (a != b) return false;
  }
  return true;
}

// The first child of `parent` whose key matches; stops at a damaged child.
std::optional<Block> child_named(std::string_view data, const Block& parent, std::string_view name) {
  Block child;
  // Each child is at least 6 bytes long, so the walk always moves forward.
  for (size_t at = parent.children_at; at < parent.end; at = align4(child.end)) {
    // `parent.end` bounds each child; a child that fails to read ends the search rather than being
    // skipped.
    if (!read_block(data, at, parent.end, child)) return std::nullopt;
    if (key_matches(child.key, name)) return child;
  }
  return std::nullopt;
}

// Takes the first match at each level. A Block holds only offsets, so the same `data` must be
// passed throughout.
std::optional<std::u16string> string_value(std::string_view data, std::string_view block_name, std::string_view name) {
  Block root;
  if (!read_block(data, 0, data.size(), root)) return std::nullopt;
  const auto info = child_named(data, root, kStringFileInfo);
  if (!info) return std::nullopt;
  const auto table = child_named(data, *info, block_name);
  if (!table) return std::nullopt;
  const auto value = child_named(data, *table, name);
  if (!value) return std::nullopt;
  std::u16string units;
  // Copies up to value_length units but never past the value block's end, so an overstated length
  // gives a shorter string; a terminator that the length counts is kept.
  for (size_t i = 0, pos = value->value_at; i < value->value_length && pos + 2 <= value->end; ++i, pos += 2) {
    units.push_back(u16_at(data, pos));
  }
  return units;
}

// Exactly the code points Unicode gives the White_Space property, all within the BMP.
bool is_white_space(char16_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Parses the image once, then tries each table in turn; a missing value, or one that is empty
// after cleanup, moves on to the next table.
std::optional<std::string> file_version_of(const ByteSource& source) {
  PeImage image(source);
  if (!image.load()) return std::nullopt;
  const auto data = version_resource(image);
  if (!data) return std::nullopt;
  for (const std::string_view block : kFileVersionBlocks) {
    auto units = string_value(*data, block, "FileVersion");
    if (!units) continue;
    while (!units->empty() && units->back() == u'\0') units->pop_back();
    // Trailing NULs go first, so " 1.0\0" becomes " 1.0" and then trims to "1.0"; a NUL inside the
    // text stays.
    size_t begin = 0;
    size_t end = units->size();
    while (begin < end && is_white_space((*units)[begin])) ++begin;
    while (end > begin && is_white_space((*units)[end - 1])) --end;
    // A value that is empty or all white space falls through to the next table.
    if (end > begin) return util::utf16_to_utf8(std::u16string_view(*units).substr(begin, end - begin));
  }
  return std::nullopt;
}

}  // namespace

// The same path as file_version_of but for any value, with the units returned untrimmed and
// undecoded.
std::optional<std::u16string> version_string_units(std::string_view image, std::string_view block,
                                                   std::string_view name) {
  const MemorySource source(image);
  PeImage pe(source);
  if (!pe.load()) return std::nullopt;
  const auto data = version_resource(pe);
  if (!data) return std::nullopt;
  return string_value(*data, block, name);
}

std::optional<std::string> file_version_from_image(std::string_view image) {
  return file_version_of(MemorySource(image));
}

std::optional<std::string> read_file_version(const std::filesystem::path& path) {
  return file_version_of(FileSource(path));
}

}  // namespace corvane::platform
