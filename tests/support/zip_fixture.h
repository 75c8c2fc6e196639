// zip_fixture.h — ZIP archives for tests: ordinary ones written by libzip, and
// hand-assembled stored-only ones for what libzip will not write (ZIP64 end
// records on a small archive, offsets shifted by an .exe stub, lying sizes
// and checksums).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvane::test {

namespace fs = std::filesystem;

struct FixtureMember {
  FixtureMember(std::string name_, std::string data_, bool deflate_ = true,
                std::optional<uint32_t> unix_mode_ = std::nullopt)
      : name(std::move(name_)), data(std::move(data_)), deflate(deflate_), unix_mode(unix_mode_) {}
  std::string name;
  std::string data;
  bool deflate = true;
  std::optional<uint32_t> unix_mode;  // e.g. 0120777 for a symbolic link
};

// Writes an archive with libzip; fails the current test on a libzip error.
void write_zip(const fs::path& path, const std::vector<FixtureMember>& members);

// One member of `size` zero bytes, deflated, generated while libzip writes it
// (the data is never held in memory).
void write_zip_of_zeros(const fs::path& path, const std::string& name, uint64_t size);

struct RawMember {
  RawMember(std::string name_, std::string data_, std::optional<uint64_t> declared_size_ = std::nullopt,
            std::optional<uint32_t> crc_ = std::nullopt, uint32_t external_attributes_ = 0)
      : name(std::move(name_)),
        data(std::move(data_)),
        declared_size(declared_size_),
        crc(crc_),
        external_attributes(external_attributes_) {}
  std::string name;
  std::string data;  // stored as is
  std::optional<uint64_t> declared_size;
  std::optional<uint32_t> crc;
  uint32_t external_attributes = 0;
};

struct RawArchiveOptions {
  bool zip64 = false;
  std::string prefix;                    // bytes before the archive, e.g. an .exe stub
  bool offsets_from_file_start = false;  // as self-extractors rewrite them
};

// The bytes of an archive of stored members.
std::string assemble_zip(const std::vector<RawMember>& members, const RawArchiveOptions& options = {});

// CRC-32 (ISO 3309) of `bytes`.
uint32_t crc32_of(std::string_view bytes);

// A few bytes that look like the start of a Windows executable.
std::string exe_stub();

}  // namespace corvane::test
