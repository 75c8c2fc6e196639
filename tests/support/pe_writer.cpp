/*
 * Builds small PE images in memory for tests. PeWriter's setters only record choices. build() lays
 * out a one-byte .text section, then the extra sections, then an import section and a version
 * resource, each at the next free RVA. It then writes the DOS header, COFF header, optional header
 * and section table into zero-filled bytes and appends each section's raw data. The import and
 * resource builders need the RVA their section will get, so each runs just before its section is
 * added. build() also reports the file offsets of the parts tests damage, and bytes() and write()
 * rebuild the image on every call.
 */
#include "support/pe_writer.h"

#include <algorithm>
#include <sstream>

#include "support/temp_dir.h"

namespace corvane::test {
namespace {

// Each section's raw data starts on a multiple of this in the file, and the header block is
// rounded up to it.
constexpr uint32_t kFileAlignment = 0x200;
// Each section's RVA is a multiple of this, and the first section starts one step past zero, at
// 0x1000.
constexpr uint32_t kSectionAlignment = 0x1000;
constexpr uint32_t kSectionHeaderSize = 40;

// Rounds up to a multiple: align_up(0x1001, 0x1000) gives 0x2000, while 0x2000 stays 0x2000.
// alignment must be nonzero.
uint32_t align_up(uint32_t value, uint32_t alignment) { return (value + alignment - 1) / alignment * alignment; }

// Writes little-endian. The string grows with zero bytes when `at` lies past its end, so a field
// can be written before the bytes in front of it exist.
void put16(std::string& out, size_t at, uint16_t v) {
  if (out.size() < at + 2) out.resize(at + 2, '\0');
  out[at] = static_cast<char>(v & 0xFF);
  out[at + 1] = static_cast<char>(v >> 8);
}

// Low half first, so 0x12345678 lands as the bytes 78 56 34 12.
void put32(std::string& out, size_t at, uint32_t v) {
  put16(out, at, static_cast<uint16_t>(v & 0xFFFF));
  put16(out, at + 2, static_cast<uint16_t>(v >> 16));
}

// Uses the same little-endian order for 64-bit fields such as the PE32+ image base or a PE32+
// thunk.
void put64(std::string& out, size_t at, uint64_t v) {
  put32(out, at, static_cast<uint32_t>(v));
  put32(out, at + 4, static_cast<uint32_t>(v >> 32));
}

// Appends zero bytes until the size is a multiple of alignment. A size that is already aligned is
// left unchanged.
void pad_to(std::string& out, size_t alignment) {
  out.resize((out.size() + alignment - 1) / alignment * alignment, '\0');
}

// Widens each byte to a UTF-16 unit by adding a zero high byte, then adds a two-byte terminator.
// This is right only for ASCII input: "ab" becomes 6 bytes.
std::string utf16z(const std::string& ascii) {
  std::string out;
  for (char c : ascii) {
    out.push_back(c);
    out.push_back('\0');
  }
  out.append(2, '\0');
  return out;
}

// One node of a version resource: header, key, value, then children, each
// starting on a 32-bit boundary of the block.
std::string version_node(const std::string& key, uint16_t value_length, uint16_t type, const std::string& value,
                         const std::vector<std::string>& children) {
  // Reserves room for wLength, wValueLength and wType, which are filled in at the end once the
  // node's size is known.
  std::string node(6, '\0');
  node += utf16z(key);
  pad_to(node, 4);
  node += value;
  for (const std::string& child : children) {
    pad_to(node, 4);
    node += child;
  }
  put16(node, 0, static_cast<uint16_t>(node.size()));
  // Callers give the value length in their own unit: UTF-16 units for text nodes, bytes for the
  // fixed-info node.
  put16(node, 2, value_length);
  put16(node, 4, type);
  return node;
}

// "1.2.3.4" as the two 32-bit halves of a fixed version; missing parts are 0.
std::pair<uint32_t, uint32_t> version_numbers(const std::string& text) {
  uint32_t parts[4] = {0, 0, 0, 0};
  std::istringstream in(text);
  std::string part;
  // Stops after four parts or when the text runs out. Each part is cut to 16 bits, and a part that
  // is not a number reads as 0.
  for (int i = 0; i < 4 && std::getline(in, part, '.'); ++i) {
    parts[i] = static_cast<uint32_t>(std::strtoul(part.c_str(), nullptr, 10) & 0xFFFF);
  }
  return {(parts[0] << 16) | parts[1], (parts[2] << 16) | parts[3]};
}

// The resource tree for one RT_VERSION resource (type 16, id 1), at `rva`.
std::string resource_section(uint32_t rva, const std::string& lang_codepage, const std::string& data) {
  // The first four hex digits become the third directory level's id, and the rest becomes the code
  // page stored in the data entry. "040904B0" yields 0x0409 and 0x04B0.
  const auto language = static_cast<uint32_t>(std::strtoul(lang_codepage.substr(0, 4).c_str(), nullptr, 16));
  const auto codepage = static_cast<uint32_t>(std::strtoul(lang_codepage.substr(4).c_str(), nullptr, 16));
  // Three 24-byte directories (a 16-byte header and one 8-byte entry each) plus a 16-byte data
  // entry fill the first 88 bytes. The version data follows them.
  std::string out(88, '\0');
  // Three directories of one id entry each: type, name, language.
  const uint32_t ids[3] = {16, 1, language};
  for (uint32_t level = 0; level < 3; ++level) {
    const uint32_t at = level * 24;
    put16(out, at + 14, 1);  // NumberOfIdEntries
    put32(out, at + 16, ids[level]);
    const uint32_t next = (level + 1) * 24;
    // The high bit marks an entry that leads to another directory. The last level points at the
    // data entry at offset 72 instead, without the bit.
    put32(out, at + 20, level < 2 ? (0x80000000u | next) : next);
  }
  put32(out, 72, rva + 88);  // the data entry holds an RVA
  // The size of the version block alone, not counting the 88 bytes of tree in front of it.
  put32(out, 76, static_cast<uint32_t>(data.size()));
  put32(out, 80, codepage);
  out += data;
  return out;
}

// Holds the import section's bytes and the size of the descriptor array at its start, which
// build() writes into the import directory entry.
struct ImportSection {
  std::string data;
  uint32_t descriptors_size = 0;
};

ImportSection import_section(uint32_t rva, bool pe32_plus, const std::vector<PeImport>& imports, bool terminator) {
  const uint32_t width = pe32_plus ? 8 : 4;
  const uint64_t ordinal_flag = pe32_plus ? (uint64_t{1} << 63) : (uint64_t{1} << 31);
  ImportSection section;
  // Each descriptor takes 20 bytes, plus one all-zero descriptor when the terminator is kept: two
  // imports with the terminator take 60 bytes.
  section.descriptors_size = static_cast<uint32_t>((imports.size() + (terminator ? 1 : 0)) * 20);
  std::string& out = section.data;
  // The descriptors stay zeroed until the second loop fills them, so the terminator never needs
  // writing.
  out.assign(section.descriptors_size, '\0');

  // Thunk arrays first (lookup and address tables), then names.
  std::vector<uint32_t> lookup_at;
  std::vector<uint32_t> address_at;
  for (const PeImport& entry : imports) {
    // One slot per name and per ordinal, plus a zero slot that ends the array.
    const size_t count = entry.functions.size() + entry.ordinals.size() + 1;
    // Each table starts 8-byte aligned. Example (PE32+, 60-byte descriptor array, first import
    // with two functions): the lookup table starts at 64 with 3 slots of 8 bytes, so the address
    // table starts at 88 and ends at 112.
    pad_to(out, 8);
    lookup_at.push_back(static_cast<uint32_t>(out.size()));
    out.resize(out.size() + count * width, '\0');
    address_at.push_back(static_cast<uint32_t>(out.size()));
    out.resize(out.size() + count * width, '\0');
  }
  for (size_t i = 0; i < imports.size(); ++i) {
    const PeImport& entry = imports[i];
    std::vector<uint64_t> thunks;
    for (const std::string& function : entry.functions) {
      pad_to(out, 2);
      // A by-name thunk is the RVA of a hint/name entry, kept at an even offset by the padding
      // before it. The hint stays 0.
      thunks.push_back(rva + out.size());
      out.append(2, '\0');  // hint
      out += function;
      out.push_back('\0');
    }
    // Ordinals come after the names and carry the top bit of the thunk's width, which marks an
    // import by ordinal.
    for (uint16_t ordinal : entry.ordinals) thunks.push_back(ordinal_flag | ordinal);
    for (size_t t = 0; t < thunks.size(); ++t) {
      // The lookup and address tables get identical thunks. Each array's final slot stays zero
      // from the earlier resize.
      for (uint32_t table : {lookup_at[i], address_at[i]}) {
        if (width == 8)
          put64(out, table + t * width, thunks[t]);
        else
          put32(out, table + t * width, static_cast<uint32_t>(thunks[t]));
      }
    }
    // The DLL name follows that import's hint/name entries, so names of successive imports
    // interleave in the section.
    const uint32_t name_rva = rva + static_cast<uint32_t>(out.size());
    out += entry.dll;
    out.push_back('\0');
    const size_t descriptor = i * 20;
    // With lookup_table false the descriptor's first field is 0, and only the address table
    // carries the thunks.
    put32(out, descriptor, entry.lookup_table ? rva + lookup_at[i] : 0);
    put32(out, descriptor + 12, name_rva);
    put32(out, descriptor + 16, rva + address_at[i]);
  }
  return section;
}

// One section as build() lays it out. A virtual_size or raw_size of 0 is filled in by add() from
// the data.
struct Section {
  std::string name;
  std::string data;
  uint32_t virtual_size = 0;
  uint32_t raw_size = 0;
  uint32_t characteristics = 0x40000040;  // initialized data, readable
};

}  // namespace

std::string version_info_block(const std::string& lang_codepage_block, const std::string& file_version) {
  const auto [version_ms, version_ls] = version_numbers(file_version);
  std::string fixed(52, '\0');
  put32(fixed, 0, 0xFEEF04BD);  // signature
  put32(fixed, 4, 0x00010000);  // structure version
  put32(fixed, 8, version_ms);  // file version
  put32(fixed, 12, version_ls);
  put32(fixed, 16, version_ms);  // product version
  put32(fixed, 20, version_ls);
  put32(fixed, 24, 0x3F);        // flags mask
  put32(fixed, 32, 0x00040004);  // VOS_NT_WINDOWS32
  put32(fixed, 36, 1);           // VFT_APP

  const std::string value = utf16z(file_version);
  const std::string string_entry = version_node("FileVersion", static_cast<uint16_t>(value.size() / 2), 1, value, {});
  const std::string table = version_node(lang_codepage_block, 0, 1, "", {string_entry});
  const std::string string_file_info = version_node("StringFileInfo", 0, 1, "", {table});
  return version_node("VS_VERSION_INFO", 52, 0, fixed, {string_file_info});
}

PeWriter::PeWriter(bool pe32_plus, uint16_t machine, uint16_t magic)
    : pe32_plus_(pe32_plus), machine_(machine), magic_(magic) {}

PeWriter PeWriter::pe32_plus() { return PeWriter(true, 0x8664, 0x20B); }
PeWriter PeWriter::pe32() { return PeWriter(false, 0x14C, 0x10B); }

PeWriter& PeWriter::machine(uint16_t value) {
  machine_ = value;
  return *this;
}
PeWriter& PeWriter::optional_magic(uint16_t value) {
  magic_ = value;
  return *this;
}
PeWriter& PeWriter::no_optional_header() {
  optional_header_ = false;
  return *this;
}
PeWriter& PeWriter::header_offset(uint32_t e_lfanew) {
  header_offset_ = e_lfanew;
  return *this;
}
PeWriter& PeWriter::import(PeImport entry) {
  imports_.push_back(std::move(entry));
  return *this;
}
PeWriter& PeWriter::import(std::string dll, std::vector<std::string> functions) {
  return import(PeImport{std::move(dll), std::move(functions), {}, true});
}
PeWriter& PeWriter::no_import_terminator() {
  import_terminator_ = false;
  return *this;
}
PeWriter& PeWriter::import_rva(uint32_t rva) {
  import_rva_override_ = rva;
  return *this;
}
PeWriter& PeWriter::import_section_raw_size(uint32_t size) {
  import_raw_size_ = size;
  return *this;
}
PeWriter& PeWriter::import_section_virtual_size(uint32_t size) {
  import_virtual_size_ = size;
  return *this;
}
PeWriter& PeWriter::section(std::string name, std::string data) {
  sections_.emplace_back(std::move(name), std::move(data));
  return *this;
}
PeWriter& PeWriter::version_resource(std::string lang_codepage_block, std::string file_version) {
  version_ = {std::move(lang_codepage_block), std::move(file_version)};
  return *this;
}

PeImage PeWriter::build() const {
  // Optional header size: 224 for PE32 and 240 for PE32+, each with 16 data directories, or 0 when
  // the header is left out.
  const uint32_t optional_size = optional_header_ ? (pe32_plus_ ? 240 : 224) : 0;
  const bool has_imports = !imports_.empty();
  // Counts .text, then the extra sections, then .idata and .rsrc when present. This count must
  // match the add() calls below.
  const size_t section_count = 1 + sections_.size() + (has_imports ? 1 : 0) + (version_ ? 1 : 0);
  // The signature (4 bytes) and COFF header (20 bytes) come before the optional header. With the
  // default offset 0x80 and PE32+: 128 + 24 + 240 = 392, one section header brings it to 432, and
  // rounding gives a headers_size of 512.
  const uint32_t table_offset = header_offset_ + 24 + optional_size;
  const uint32_t headers_size =
      align_up(table_offset + static_cast<uint32_t>(section_count) * kSectionHeaderSize, kFileAlignment);

  // Lay the sections out one after another, in memory and in the file.
  std::vector<Section> sections;
  std::vector<uint32_t> rvas;
  uint32_t next_rva = kSectionAlignment;
  // Each add() fixes a section's RVA. A one-byte .text gets virtual size 1, raw size 0x200 and RVA
  // 0x1000, and moves next_rva to 0x2000. A raw size set larger than the rounded data is kept, and
  // the section spans the larger of its two sizes in memory.
  const auto add = [&](Section s) {
    if (s.virtual_size == 0) s.virtual_size = static_cast<uint32_t>(s.data.size());
    s.raw_size = std::max(s.raw_size, align_up(static_cast<uint32_t>(s.data.size()), kFileAlignment));
    rvas.push_back(next_rva);
    next_rva = align_up(next_rva + std::max(s.virtual_size, s.raw_size), kSectionAlignment);
    sections.push_back(std::move(s));
  };
  // Marked as code, executable and readable. Its RVA becomes the entry point and the base of code.
  add({".text", std::string("\xC3", 1), 0, 0, 0x60000020});  // ret
  for (const auto& [name, data] : sections_) add({name, data});

  PeImage image;
  uint32_t descriptors_size = 0;
  if (has_imports) {
    // Built from next_rva before add() runs, so the thunk and name RVAs inside match where the
    // section lands.
    ImportSection imports = import_section(next_rva, pe32_plus_, imports_, import_terminator_);
    descriptors_size = imports.descriptors_size;
    image.layout.import_rva = next_rva;
    // Marked readable, writable initialized data. The size overrides go through add(), which never
    // lets the raw size drop below the data rounded to 0x200.
    add({".idata", std::move(imports.data), import_virtual_size_, import_raw_size_, 0xC0000040});
  }
  if (version_) {
    // .rsrc is always added last, which is why the resource directory below reads rvas.back() and
    // sections.back().
    add({".rsrc", resource_section(next_rva, version_->first, version_info_block(version_->first, version_->second))});
  }

  std::string& out = image.bytes;
  out.assign(headers_size, '\0');
  out[0] = 'M';
  out[1] = 'Z';
  // e_lfanew at offset 60 locates the PE signature. Only "MZ" and this field of the DOS header are
  // set.
  put32(out, 60, header_offset_);
  out.replace(header_offset_, 4, std::string("PE\0\0", 4));
  const uint32_t coff = header_offset_ + 4;
  put16(out, coff, machine_);
  put16(out, coff + 2, static_cast<uint16_t>(section_count));
  put16(out, coff + 16, static_cast<uint16_t>(optional_size));
  put16(out, coff + 18, pe32_plus_ ? 0x0022 : 0x0102);  // executable (+ large address aware / 32-bit)

  const uint32_t optional = coff + 20;
  // The data directories begin after the fixed fields: 112 bytes in for PE32+, 96 for PE32.
  // import_directory_entry reports this offset even when no optional header is written.
  const uint32_t directories = optional + (pe32_plus_ ? 112 : 96);
  if (optional_header_) {
    put16(out, optional, magic_);
    put32(out, optional + 16, rvas[0]);  // entry point: the "ret"
    put32(out, optional + 20, rvas[0]);  // base of code
    if (pe32_plus_) {
      // PE32+ keeps a 64-bit ImageBase at offset 24. PE32 has BaseOfData at 24 and a 32-bit
      // ImageBase at 28.
      put64(out, optional + 24, 0x140000000ULL);
    } else {
      put32(out, optional + 28, 0x400000);
    }
    put32(out, optional + 32, kSectionAlignment);
    put32(out, optional + 36, kFileAlignment);
    put16(out, optional + 40, 6);         // operating system version
    put16(out, optional + 48, 6);         // subsystem version
    // By now next_rva is the end of the last section, rounded up to the section alignment.
    put32(out, optional + 56, next_rva);  // SizeOfImage
    put32(out, optional + 60, headers_size);
    put16(out, optional + 68, 3);  // console subsystem
    const uint32_t stack_and_heap = optional + 72;
    if (pe32_plus_) {
      put64(out, stack_and_heap, 0x100000);
      put64(out, stack_and_heap + 8, 0x1000);
      put64(out, stack_and_heap + 16, 0x100000);
      put64(out, stack_and_heap + 24, 0x1000);
    } else {
      put32(out, stack_and_heap, 0x100000);
      put32(out, stack_and_heap + 4, 0x1000);
      put32(out, stack_and_heap + 8, 0x100000);
      put32(out, stack_and_heap + 12, 0x1000);
    }
    put32(out, directories - 4, 16);  // NumberOfRvaAndSizes
    // An override is written even when there are no imports, and the directory size is then 0.
    if (has_imports || import_rva_override_) {
      put32(out, directories + 8, import_rva_override_.value_or(image.layout.import_rva));
      put32(out, directories + 12, descriptors_size);
    }
    if (version_) {
      put32(out, directories + 16, rvas.back());
      put32(out, directories + 20, static_cast<uint32_t>(sections.back().data.size()));
    }
  }
  image.layout.header_offset = header_offset_;
  image.layout.section_table_offset = table_offset;
  image.layout.import_directory_entry = directories + 8;

  // Raw data is appended in section order, so each section's file pointer is where the previous
  // one ended, starting at headers_size.
  for (size_t i = 0; i < sections.size(); ++i) {
    const Section& s = sections[i];
    const uint32_t header = table_offset + static_cast<uint32_t>(i) * kSectionHeaderSize;
    const uint32_t raw_pointer = static_cast<uint32_t>(out.size());
    // Names are cut to 8 bytes. Shorter names keep the zero fill after them.
    out.replace(header, std::min<size_t>(s.name.size(), 8), s.name.substr(0, 8));
    put32(out, header + 8, s.virtual_size);
    put32(out, header + 12, rvas[i]);
    put32(out, header + 16, s.raw_size);
    put32(out, header + 20, raw_pointer);
    put32(out, header + 36, s.characteristics);
    out += s.data;
    // Pads the data up to raw_size. raw_size is never below the data size, since add() rounds the
    // data size up.
    out.resize(raw_pointer + s.raw_size, '\0');
    // The import section is found by its RVA, and its descriptors start at its first byte.
    if (has_imports && rvas[i] == image.layout.import_rva) {
      image.layout.import_raw_pointer = raw_pointer;
      image.layout.import_raw_size = s.raw_size;
      image.layout.import_descriptors = raw_pointer;
    }
  }
  image.layout.file_size = static_cast<uint32_t>(out.size());
  return image;
}

// bytes() builds the image anew on each call.
std::filesystem::path PeWriter::write(const std::filesystem::path& path) const {
  write_file(path, bytes());
  return path;
}

}  // namespace corvane::test
