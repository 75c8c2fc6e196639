// zip_archive.h — a ZIP archive read through libzip: opened from a file even
// when appended to an executable, its members listed in central-directory
// order with raw names, declared sizes and external attributes, looked up by
// exact name, and streamed with their size and CRC-32 checked.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "util/error.h"

struct zip;
struct zip_file;

namespace corvane {

namespace fs = std::filesystem;

struct ZipMember {
  uint64_t index = 0;                // position in the central directory
  std::string name;                  // the stored bytes, no conversion
  uint64_t size = 0;                 // declared uncompressed size
  uint32_t external_attributes = 0;  // upper 16 bits: Unix mode, when set
};

// Opening fails either at the file (its OS error) or at its contents.
enum class ZipOpenFailure { File, NotZip };

struct ZipOpenError {
  ZipOpenFailure kind;
  Error error;
};

// One member's decompressed data, read front to back. Reading more than the
// declared size, a short member and a CRC-32 mismatch are errors; a clean end
// is a read of 0 bytes. Must not outlive its archive.
class ZipMemberReader {
 public:
  ZipMemberReader(ZipMemberReader&&) noexcept = default;
  ZipMemberReader& operator=(ZipMemberReader&&) noexcept = default;
  ~ZipMemberReader();

  // Fills `buffer` with the next bytes; 0 only once the member ended cleanly.
  Result<size_t> read(std::span<char> buffer);

 private:
  friend class ZipArchive;
  struct Close {
    void operator()(zip_file* file) const;
  };
  ZipMemberReader(zip_file* file, uint64_t declared_size) : file_(file), declared_size_(declared_size) {}

  std::unique_ptr<zip_file, Close> file_;
  uint64_t declared_size_ = 0;
  uint64_t delivered_ = 0;
};

class ZipArchive {
 public:
  // Opens `path`, finding the archive's start from its end records.
  static tl::expected<ZipArchive, ZipOpenError> open(const fs::path& path);

  ZipArchive(ZipArchive&&) noexcept = default;
  ZipArchive& operator=(ZipArchive&&) noexcept = default;
  ~ZipArchive();

  // Every member, in central-directory order.
  const std::vector<ZipMember>& members() const { return members_; }

  // The first member whose stored name equals `name` byte for byte; the ZIP
  // reader's "No such file" error otherwise.
  Result<const ZipMember*> find(std::string_view name) const;

  Result<ZipMemberReader> open_member(const ZipMember& member) const;

 private:
  struct Discard {
    void operator()(zip* archive) const;
  };
  ZipArchive(zip* archive, std::vector<ZipMember> members) : archive_(archive), members_(std::move(members)) {}

  std::unique_ptr<zip, Discard> archive_;
  std::vector<ZipMember> members_;
};

}  // namespace corvane
