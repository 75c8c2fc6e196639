#include "game/pe_reader.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>

#include <fmt/format.h>

#include "platform/file_reader.h"
#include "platform/files.h"
#include "util/ascii_case.h"
#include "util/path_text.h"
#include "util/utf8.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;

// The head holds at least the first 64 KiB of a file (or all of a shorter one).
constexpr uint64_t kHeadPrefix = 65536;
// Bounds that keep a damaged table from making a walk run long.
constexpr size_t kMaxDescriptors = 512;
constexpr size_t kMaxThunks = 4096;
constexpr uint64_t kDescriptorSize = 20;
constexpr uint64_t kSectionHeaderSize = 40;

// Import names longer than this read as empty, like names without their
// zero byte: no DLL or function name comes near it, and a walk over a file's
// pages must not gather a damaged file's whole section as one name.
constexpr uint64_t kMaxNameBytes = 64 * 1024;

// A head held whole in memory.
class HeadBytes {
 public:
  explicit HeadBytes(std::string_view data) : data_(data) {}
  uint64_t size() const { return data_.size(); }
  // `count` bytes at `offset`, both inside the head; false when they cannot be read.
  bool copy(uint64_t offset, char* out, size_t count) {
    std::memcpy(out, data_.data() + offset, count);
    return true;
  }
  // The bytes from `offset` up to a zero byte, at most `limit` of them (the
  // zero byte excluded); none when no zero byte comes first.
  std::optional<std::string> text_at(uint64_t offset, uint64_t limit) {
    const std::string_view rest = data_.substr(static_cast<size_t>(offset));
    const size_t end = rest.substr(0, static_cast<size_t>(std::min<uint64_t>(limit + 1, rest.size()))).find('\0');
    if (end == std::string_view::npos) return std::nullopt;
    return std::string(rest.substr(0, end));
  }
  bool failed() const { return false; }

 private:
  std::string_view data_;
};

// A head read from its file a page at a time as the walk reaches it: the
// import tables and names of a section of any size cost a few pages.
class FileHead {
 public:
  FileHead(platform::FileReader file, uint64_t size, std::string first_page) : file_(std::move(file)), size_(size) {
    pages_.push_back({0, std::move(first_page)});
  }
  uint64_t size() const { return size_; }

  bool copy(uint64_t offset, char* out, size_t count) {
    while (count > 0) {
      const std::string* page = page_at(offset);
      if (page == nullptr) return false;
      const uint64_t within = offset % kHeadPrefix;
      const size_t n = static_cast<size_t>(std::min<uint64_t>(count, page->size() - within));
      if (n == 0) return fail();
      std::memcpy(out, page->data() + within, n);
      out += n;
      offset += n;
      count -= n;
    }
    return true;
  }

  std::optional<std::string> text_at(uint64_t offset, uint64_t limit) {
    std::string text;
    while (offset < size_) {
      const std::string* page = page_at(offset);
      if (page == nullptr) return std::nullopt;
      const std::string_view rest = std::string_view(*page).substr(static_cast<size_t>(offset % kHeadPrefix));
      if (rest.empty()) return fail(), std::nullopt;
      const size_t end = rest.find('\0');
      text.append(rest.substr(0, end));
      if (text.size() > limit) return std::nullopt;
      if (end != std::string_view::npos) return text;
      offset += rest.size();
    }
    return std::nullopt;
  }

  bool failed() const { return failed_; }

 private:
  static constexpr size_t kKeptPages = 16;

  bool fail() {
    failed_ = true;
    return false;
  }

  // The page holding `offset` (< size_), cut at the head's end.
  const std::string* page_at(uint64_t offset) {
    const uint64_t start = offset - offset % kHeadPrefix;
    for (const auto& [at, bytes] : pages_) {
      if (at == start) return &bytes;
    }
    if (failed_) return nullptr;
    std::string bytes(static_cast<size_t>(std::min<uint64_t>(kHeadPrefix, size_ - start)), '\0');
    if (!file_.seek(start) || !file_.read_exact(bytes.data(), bytes.size())) {
      fail();
      return nullptr;
    }
    if (pages_.size() >= kKeptPages) pages_.erase(pages_.begin() + 1);  // the first page stays
    pages_.push_back({start, std::move(bytes)});
    return &pages_.back().second;
  }

  platform::FileReader file_;
  uint64_t size_;
  std::vector<std::pair<uint64_t, std::string>> pages_;
  bool failed_ = false;
};

template <class Head>
std::optional<uint16_t> u16_at(Head& head, uint64_t offset) {
  unsigned char p[2];
  if (offset > head.size() || head.size() - offset < 2 || !head.copy(offset, reinterpret_cast<char*>(p), 2)) {
    return std::nullopt;
  }
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

template <class Head>
std::optional<uint32_t> u32_at(Head& head, uint64_t offset) {
  unsigned char p[4];
  if (offset > head.size() || head.size() - offset < 4 || !head.copy(offset, reinterpret_cast<char*>(p), 4)) {
    return std::nullopt;
  }
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}

template <class Head>
std::optional<uint64_t> u64_at(Head& head, uint64_t offset) {
  const auto low = u32_at(head, offset);
  const auto high = u32_at(head, offset + 4);
  if (!low || !high) return std::nullopt;
  return static_cast<uint64_t>(*low) | (static_cast<uint64_t>(*high) << 32);
}

std::optional<uint32_t> u32_in(std::string_view data, uint64_t offset) {
  HeadBytes head(data);
  return u32_at(head, offset);
}

template <class Head>
std::string name_in(Head& head, uint64_t offset) {
  if (offset >= head.size()) return {};
  const auto raw = head.text_at(offset, kMaxNameBytes);
  if (!raw) return {};
  if (util::is_valid_utf8(*raw)) return util::ascii_lowercase(*raw);
  return util::ascii_lowercase(util::utf16_to_utf8(util::utf8_to_utf16(*raw)));
}

template <class Head>
std::optional<PeLayout> layout_of(Head& data) {
  const uint64_t n = data.size();
  char mz[2];
  if (n < 64 || !data.copy(0, mz, 2) || mz[0] != 'M' || mz[1] != 'Z') return std::nullopt;
  const auto e_value = u32_at(data, 60);
  if (!e_value) return std::nullopt;
  const uint64_t e = *e_value;
  char signature[4];
  if (e + 4 > n || !data.copy(e, signature, 4) || std::memcmp(signature, "PE\0\0", 4) != 0) return std::nullopt;
  if (e + 8 > n || e + 22 > n || e + 26 > n) return std::nullopt;
  PeLayout layout;
  layout.header_offset = static_cast<uint32_t>(e);
  layout.section_count = u16_at(data, e + 6).value_or(0);
  layout.optional_header_size = u16_at(data, e + 20).value_or(0);
  const uint16_t magic = u16_at(data, e + 24).value_or(0);
  uint64_t directories = 0;
  if (magic == 0x20B) {
    layout.pe32_plus = true;
    directories = 112;
  } else if (magic == 0x10B) {
    directories = 96;
  } else {
    return std::nullopt;
  }
  // Data directory 1 (imports) is the second 8-byte entry.
  if (e + 24 + directories + 12 > n) return std::nullopt;
  const auto import_rva = u32_at(data, e + 24 + directories + 8);
  if (!import_rva) return std::nullopt;
  layout.import_rva = *import_rva;
  return layout;
}

// Reads exactly `count` bytes at `offset` into `out`; false on any failure.
using ReadExact = std::function<bool(uint64_t offset, char* out, size_t count)>;

// The first 64 KiB (or all of a shorter file) and the length of the head:
// that prefix cut at, or grown to, the end of the import directory's section.
struct HeadExtent {
  std::string prefix;
  uint64_t size = 0;
};

std::optional<HeadExtent> head_extent(uint64_t file_size, const ReadExact& read_exact) {
  std::string prefix(static_cast<size_t>(std::min(file_size, kHeadPrefix)), '\0');
  if (!read_exact(0, prefix.data(), prefix.size())) return std::nullopt;
  HeadBytes head(prefix);
  const auto layout = layout_of(head);
  if (!layout) return std::nullopt;
  if (layout->import_rva == 0) return HeadExtent{std::move(prefix), prefix.size()};

  const uint64_t table = uint64_t{layout->header_offset} + 24 + layout->optional_header_size;
  for (uint64_t i = 0; i < layout->section_count; ++i) {
    const uint64_t header = table + kSectionHeaderSize * i;
    if (header + kSectionHeaderSize > prefix.size()) continue;
    const uint32_t virtual_size = *u32_at(head, header + 8);
    const uint32_t virtual_address = *u32_at(head, header + 12);
    const uint32_t raw_size = *u32_at(head, header + 16);
    const uint32_t raw_pointer = *u32_at(head, header + 20);
    const uint64_t rva = layout->import_rva;
    if (rva < virtual_address || rva >= uint64_t{virtual_address} + raw_size) continue;

    const uint64_t needed = std::min(uint64_t{raw_pointer} + std::max(virtual_size, raw_size), file_size);
    // Only a prefix of the full 64 KiB can be short of a section end within the file.
    if (needed <= prefix.size()) prefix.resize(static_cast<size_t>(needed));
    return HeadExtent{std::move(prefix), needed};
  }
  return std::nullopt;
}

std::optional<std::string> head_from(uint64_t file_size, const ReadExact& read_exact) {
  auto extent = head_extent(file_size, read_exact);
  if (!extent) return std::nullopt;
  std::string head = std::move(extent->prefix);
  if (extent->size > head.size()) {
    const size_t start = head.size();
    head.resize(static_cast<size_t>(extent->size));
    if (!read_exact(start, head.data() + start, head.size() - start)) return std::nullopt;
  }
  return head;
}

struct ImportTables {
  PeLayout layout;
  SectionMap sections;
  uint64_t directory_offset = 0;
};

template <class Head>
std::optional<ImportTables> import_tables(Head& head) {
  const auto layout = layout_of(head);
  if (!layout || layout->import_rva == 0) return std::nullopt;
  ImportTables tables{*layout, {}, 0};
  const uint64_t table = uint64_t{layout->header_offset} + 24 + layout->optional_header_size;
  for (uint64_t i = 0; i < layout->section_count; ++i) {
    const uint64_t header = table + kSectionHeaderSize * i;
    if (header + 24 > head.size()) return std::nullopt;
    const auto virtual_address = u32_at(head, header + 12);
    const auto raw_size = u32_at(head, header + 16);
    const auto raw_pointer = u32_at(head, header + 20);
    if (!virtual_address || !raw_size || !raw_pointer) return std::nullopt;
    tables.sections.push_back({*virtual_address, *raw_size, *raw_pointer});
  }
  const auto directory = rva_to_offset(tables.sections, layout->import_rva);
  if (!directory) return std::nullopt;
  tables.directory_offset = *directory;
  return tables;
}

struct Descriptor {
  uint64_t offset = 0;
  uint32_t lookup_rva = 0;
  uint32_t name_rva = 0;
};

// Visits descriptors until the zero end marker or the limit. False when a
// descriptor runs past the head or the visitor reports damage.
template <class Head>
bool walk_descriptors(Head& head, const ImportTables& tables, const std::function<bool(const Descriptor&)>& visit) {
  for (uint64_t k = 0; k < kMaxDescriptors; ++k) {
    const uint64_t offset = tables.directory_offset + kDescriptorSize * k;
    const auto lookup_rva = u32_at(head, offset);
    const auto name_rva = u32_at(head, offset + 12);
    if (!lookup_rva || !name_rva || offset + 16 > head.size()) return false;
    if (*lookup_rva == 0 && *name_rva == 0) return true;
    if (!visit({offset, *lookup_rva, *name_rva})) return false;
  }
  return true;
}

// The text `skip` bytes after a mapped RVA, or none when the RVA maps nowhere
// inside the head. An entry that starts inside the head but whose text would
// begin past its end reads as empty text.
template <class Head>
std::optional<std::string> name_at_rva(Head& head, const SectionMap& sections, uint64_t rva, uint64_t skip = 0) {
  const auto offset = rva_to_offset(sections, rva);
  if (!offset || *offset >= head.size()) return std::nullopt;
  return name_in(head, *offset + skip);
}

// Names of the functions one thunk list imports by name; false when the list
// runs past the head.
template <class Head>
bool collect_thunk_names(Head& head, const ImportTables& tables, uint64_t list_offset,
                         std::vector<std::string>& names) {
  const uint64_t width = tables.layout.pe32_plus ? 8 : 4;
  const uint64_t ordinal_flag = tables.layout.pe32_plus ? (uint64_t{1} << 63) : (uint64_t{1} << 31);
  for (uint64_t t = 0; t < kMaxThunks; ++t) {
    const uint64_t at = list_offset + width * t;
    const auto thunk = tables.layout.pe32_plus ? u64_at(head, at) : std::optional<uint64_t>(u32_at(head, at));
    if (!thunk) return false;
    if (*thunk == 0) return true;
    if ((*thunk & ordinal_flag) != 0) continue;
    // The hint/name entry: a 16-bit hint, then the name.
    if (auto name = name_at_rva(head, tables.sections, *thunk & 0x7FFFFFFFu, 2)) {
      names.push_back(std::move(*name));
    }
  }
  return true;
}

template <class Head>
std::vector<std::string> imported_dlls_of(Head& head) {
  const auto tables = import_tables(head);
  if (!tables) return {};
  std::vector<std::string> names;
  const bool intact = walk_descriptors(head, *tables, [&](const Descriptor& d) {
    if (auto name = name_at_rva(head, tables->sections, d.name_rva)) names.push_back(std::move(*name));
    return true;
  });
  // A page that could not be read makes the head unreadable, as a failed
  // read of the whole head would.
  if (!intact || head.failed()) return {};
  return names;
}

template <class Head>
std::optional<std::vector<std::string>> d3d9_function_names_of(Head& head) {
  const auto tables = import_tables(head);
  if (!tables) return std::nullopt;
  std::vector<std::string> names;
  const bool intact = walk_descriptors(head, *tables, [&](const Descriptor& d) {
    const auto dll = name_at_rva(head, tables->sections, d.name_rva);
    if (!dll || *dll != "d3d9.dll") return true;
    uint64_t list_rva = d.lookup_rva;
    if (list_rva == 0) {
      // No lookup table: the address table still holds the unbound thunks.
      const auto address_rva = u32_at(head, d.offset + 16);
      if (!address_rva) return false;
      list_rva = *address_rva;
    }
    const auto list_offset = rva_to_offset(tables->sections, list_rva);
    if (!list_offset) return true;
    return collect_thunk_names(head, *tables, *list_offset, names);
  });
  if (!intact || head.failed()) return std::nullopt;
  return names;
}

// The file's head as a FileHead; none when the file is not a readable PE.
std::optional<FileHead> open_head(const fs::path& path) {
  auto file = platform::FileReader::open(path);
  if (!file) return std::nullopt;
  const auto size = file->size();
  if (!size) return std::nullopt;
  auto extent = head_extent(*size, [&file](uint64_t offset, char* out, size_t count) {
    return file->seek(offset).has_value() && file->read_exact(out, count).has_value();
  });
  if (!extent) return std::nullopt;
  return FileHead(std::move(*file), extent->size, std::move(extent->prefix));
}

}  // namespace

std::optional<PeLayout> validate_pe_head(std::string_view data) {
  HeadBytes head(data);
  return layout_of(head);
}

std::optional<uint64_t> rva_to_offset(const SectionMap& sections, uint64_t rva) {
  for (const auto& s : sections) {
    if (rva >= s.virtual_address && rva < uint64_t{s.virtual_address} + s.raw_size) {
      return uint64_t{s.raw_pointer} + (rva - s.virtual_address);
    }
  }
  return std::nullopt;
}

std::string read_pe_name(std::string_view head, uint64_t offset) {
  HeadBytes bytes(head);
  return name_in(bytes, offset);
}

Result<uint8_t> exe_bitness(const fs::path& path) {
  const std::string shown = util::path_text_lossy(path);
  auto file = platform::FileReader::open(path);
  if (!file) return fail(Error::wrap(fmt::format("cannot open {}", shown), std::move(file.error())));

  std::array<char, 64> dos{};
  if (auto read = file->read_exact(dos.data(), dos.size()); !read) {
    return fail(Error::wrap(fmt::format("{} is not a Windows executable", shown), std::move(read.error())));
  }
  if (dos[0] != 'M' || dos[1] != 'Z') return fail(fmt::format("{} is not a Windows executable", shown));

  const uint32_t header_offset = *u32_in(std::string_view(dos.data(), dos.size()), 60);
  if (auto sought = file->seek(header_offset); !sought) return fail(std::move(sought.error()));
  std::array<char, 6> pe{};
  if (auto read = file->read_exact(pe.data(), pe.size()); !read) {
    return fail(Error::wrap(fmt::format("{} has no PE header", shown), std::move(read.error())));
  }
  if (std::memcmp(pe.data(), "PE\0\0", 4) != 0) return fail(fmt::format("{} has no PE header", shown));

  HeadBytes pe_bytes(std::string_view(pe.data(), pe.size()));
  const uint16_t machine = *u16_at(pe_bytes, 4);
  if (machine == 0x14C) return uint8_t{32};
  if (machine == 0x8664) return uint8_t{64};
  return fail(fmt::format("{}: unsupported machine type 0x{:04x}", shown, machine));
}

std::optional<std::string> read_pe_head(const fs::path& path) {
  auto file = platform::FileReader::open(path);
  if (!file) return std::nullopt;
  const auto size = file->size();
  if (!size) return std::nullopt;
  return head_from(*size, [&file](uint64_t offset, char* out, size_t count) {
    return file->seek(offset).has_value() && file->read_exact(out, count).has_value();
  });
}

std::optional<std::string> pe_head_from_bytes(std::string_view file) {
  return head_from(file.size(), [file](uint64_t offset, char* out, size_t count) {
    if (offset > file.size() || file.size() - offset < count) return false;
    std::memcpy(out, file.data() + offset, count);
    return true;
  });
}

std::vector<std::string> pe_imported_dlls(const fs::path& path) {
  auto head = open_head(path);
  if (!head) return {};
  return imported_dlls_of(*head);
}

std::vector<std::string> imported_dlls_in_head(std::string_view head) {
  HeadBytes bytes(head);
  return imported_dlls_of(bytes);
}

std::optional<std::vector<std::string>> d3d9_function_names(const fs::path& path) {
  auto head = open_head(path);
  if (!head) return std::nullopt;
  return d3d9_function_names_of(*head);
}

std::optional<std::vector<std::string>> d3d9_function_names_in_head(std::string_view head) {
  HeadBytes bytes(head);
  return d3d9_function_names_of(bytes);
}

bool bytes_contain(std::string_view haystack, std::string_view needle) {
  return haystack.find(needle) != std::string_view::npos;
}

}  // namespace corvane
