// pe_reader.h — what the engine learns from a Windows PE file itself: its
// bitness, the start of the file up to its import table (the "PE head"), and
// the import table's DLL names and Direct3D 9 function names. Only
// exe_bitness reports errors; every other reader gives a neutral answer for a
// missing, short or damaged file and never reads outside the bytes it holds.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/error.h"

namespace corvane {

// 32 or 64. Errors: "cannot open {}", "{} is not a Windows executable",
// "{} has no PE header", "{}: unsupported machine type 0x{:04x}".
Result<uint8_t> exe_bitness(const std::filesystem::path& path);

// The headers of a PE head that passed validation.
struct PeLayout {
  uint32_t header_offset = 0;  // e_lfanew: where "PE\0\0" starts
  uint16_t section_count = 0;
  uint16_t optional_header_size = 0;
  bool pe32_plus = false;
  uint32_t import_rva = 0;  // 0: the file imports nothing
};

// The header checks every import reader applies first; none when they fail.
std::optional<PeLayout> validate_pe_head(std::string_view data);

// One section header's VirtualAddress, SizeOfRawData and PointerToRawData.
struct SectionMapEntry {
  uint32_t virtual_address = 0;
  uint32_t raw_size = 0;
  uint32_t raw_pointer = 0;
};
using SectionMap = std::vector<SectionMapEntry>;

// File offset of an RVA through the first section that holds it.
std::optional<uint64_t> rva_to_offset(const SectionMap& sections, uint64_t rva);

// The zero-terminated text at `offset`, lossily decoded and ASCII-lowercased;
// empty when no zero byte follows inside the head or within 64 KiB.
std::string read_pe_name(std::string_view head, uint64_t offset);

// The first 64 KiB of the file, cut at or grown to the end of the section that
// holds the import directory; none when the file is not a readable PE. Held
// whole: the engine's own readers below take the same head from the file a
// 64 KiB page at a time, as far as their walk goes.
std::optional<std::string> read_pe_head(const std::filesystem::path& path);

// read_pe_head over a whole file already held in memory.
std::optional<std::string> pe_head_from_bytes(std::string_view file);

// Lowercased DLL names, one per import descriptor; empty on any problem.
std::vector<std::string> pe_imported_dlls(const std::filesystem::path& path);
std::vector<std::string> imported_dlls_in_head(std::string_view head);

// Lowercased names of the functions imported by name from "d3d9.dll"; none
// when the import walk failed (no head, damaged tables).
std::optional<std::vector<std::string>> d3d9_function_names(const std::filesystem::path& path);
std::optional<std::vector<std::string>> d3d9_function_names_in_head(std::string_view head);

// True when `needle` occurs in `haystack`; an empty needle always does.
bool bytes_contain(std::string_view haystack, std::string_view needle);

}  // namespace corvane
