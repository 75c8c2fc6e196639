// pe_writer.h — builds small Windows PE images for tests: PE32 or PE32+ with
// a chosen machine, an import table (by-name and by-ordinal thunks, several
// descriptors), extra sections, an optional version resource, and knobs that
// damage the result in the ways real broken files are damaged.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace corvane::test {

struct PeImport {
  std::string dll;                     // written as given (case kept)
  std::vector<std::string> functions;  // by-name thunks
  std::vector<uint16_t> ordinals;      // by-ordinal thunks, after the names
  bool lookup_table = true;            // false: Import Lookup Table RVA 0, thunks in the IAT only
};

// Where the parts of a built image lie, for tests that damage them.
struct PeLayoutInfo {
  uint32_t header_offset = 0;           // e_lfanew
  uint32_t section_table_offset = 0;    // first section header
  uint32_t import_directory_entry = 0;  // file offset of data directory 1
  // The import section (zero when the image has no imports).
  uint32_t import_rva = 0;
  uint32_t import_raw_pointer = 0;
  uint32_t import_raw_size = 0;
  uint32_t import_descriptors = 0;  // file offset of the first descriptor
  uint32_t file_size = 0;
};

struct PeImage {
  std::string bytes;
  PeLayoutInfo layout;
};

class PeWriter {
 public:
  // A 64-bit image (machine 0x8664, magic 0x20B).
  static PeWriter pe32_plus();
  // A 32-bit image (machine 0x14C, magic 0x10B).
  static PeWriter pe32();

  PeWriter& machine(uint16_t value);
  PeWriter& optional_magic(uint16_t value);
  // SizeOfOptionalHeader 0 and no optional header: the section table follows
  // the file header directly.
  PeWriter& no_optional_header();
  PeWriter& header_offset(uint32_t e_lfanew);

  PeWriter& import(PeImport entry);
  PeWriter& import(std::string dll, std::vector<std::string> functions = {});
  // Leaves out the all-zero descriptor that ends the import table.
  PeWriter& no_import_terminator();
  // Writes this RVA into the import directory entry instead of the real one.
  PeWriter& import_rva(uint32_t rva);
  // Pads the import section's raw data to at least this many bytes.
  PeWriter& import_section_raw_size(uint32_t size);
  PeWriter& import_section_virtual_size(uint32_t size);

  // An extra section, placed before the import section.
  PeWriter& section(std::string name, std::string data);

  // A VS_VERSIONINFO resource whose \StringFileInfo\<lang_codepage_block>
  // holds FileVersion = file_version ("040904B0", "1.2.3.4").
  PeWriter& version_resource(std::string lang_codepage_block, std::string file_version);

  PeImage build() const;
  std::string bytes() const { return build().bytes; }
  // Writes the image, creating parent folders; returns `path`.
  std::filesystem::path write(const std::filesystem::path& path) const;

 private:
  PeWriter(bool pe32_plus, uint16_t machine, uint16_t magic);

  bool pe32_plus_;
  uint16_t machine_;
  uint16_t magic_;
  bool optional_header_ = true;
  uint32_t header_offset_ = 0x80;
  std::vector<PeImport> imports_;
  bool import_terminator_ = true;
  std::optional<uint32_t> import_rva_override_;
  uint32_t import_raw_size_ = 0;
  uint32_t import_virtual_size_ = 0;
  std::vector<std::pair<std::string, std::string>> sections_;
  std::optional<std::pair<std::string, std::string>> version_;
};

// The VS_VERSIONINFO block alone, as a resource compiler lays it out.
std::string version_info_block(const std::string& lang_codepage_block, const std::string& file_version);

}  // namespace corvane::test
