#include "net/zip_locator.h"

#include <algorithm>
#include <string_view>

namespace corvane {
namespace {

// Only the fields that place the central directory are read here; everything
// else about the format is libzip's job.
constexpr uint64_t kEndRecordSize = 22;
constexpr uint64_t kMaxCommentSize = 0xFFFF;
constexpr uint64_t kZip64LocatorSize = 20;
constexpr uint64_t kZip64EndRecordSize = 56;
constexpr uint64_t kZip64EndRecordHead = 12;  // signature and size field
constexpr std::string_view kEndSignature("PK\x05\x06", 4);
constexpr std::string_view kZip64LocatorSignature("PK\x06\x07", 4);
constexpr std::string_view kZip64EndSignature("PK\x06\x06", 4);

uint64_t read_le(std::string_view bytes, size_t at, size_t width) {
  uint64_t value = 0;
  for (size_t i = 0; i < width; ++i) {
    value |= static_cast<uint64_t>(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
  }
  return value;
}

// `position - cd_size - cd_offset`, or nothing when that falls before the file.
std::optional<uint64_t> start_before(uint64_t position, uint64_t cd_size, uint64_t cd_offset) {
  if (cd_size > position || cd_offset > position - cd_size) return std::nullopt;
  return position - cd_size - cd_offset;
}

// The start read from the ZIP64 end record that belongs to the locator at
// `locator_pos`. The record ends where the locator begins; it is found where
// the locator says when offsets count from the file's start, else directly
// before the locator (an archive appended to something, offsets unadjusted).
Result<std::optional<uint64_t>> zip64_start(const ByteRangeReader& read, uint64_t locator_pos,
                                            std::string_view locator) {
  const uint64_t recorded = read_le(locator, 8, 8);
  std::optional<uint64_t> candidates[2];
  if (recorded < locator_pos) candidates[0] = recorded;
  if (locator_pos >= kZip64EndRecordSize) candidates[1] = locator_pos - kZip64EndRecordSize;
  for (const auto& candidate : candidates) {
    if (!candidate || locator_pos - *candidate < kZip64EndRecordSize) continue;
    auto record = read(*candidate, kZip64EndRecordSize);
    if (!record) return fail(std::move(record.error()));
    if (record->size() < kZip64EndRecordSize || record->compare(0, 4, kZip64EndSignature) != 0) continue;
    const uint64_t record_size = read_le(*record, 4, 8);
    if (record_size != locator_pos - *candidate - kZip64EndRecordHead) continue;
    return start_before(*candidate, read_le(*record, 40, 8), read_le(*record, 48, 8));
  }
  return std::optional<uint64_t>();
}

}  // namespace

Result<std::optional<uint64_t>> find_zip_archive_start(const ByteRangeReader& read, uint64_t file_size) {
  if (file_size < kEndRecordSize) return std::optional<uint64_t>();
  const uint64_t tail_size = std::min(file_size, kEndRecordSize + kMaxCommentSize);
  const uint64_t tail_offset = file_size - tail_size;
  auto tail = read(tail_offset, tail_size);
  if (!tail) return fail(std::move(tail.error()));
  if (tail->size() < kEndRecordSize) return std::optional<uint64_t>();

  // Nearest the end first; an end record whose comment would run past the
  // file, or whose numbers do not fit, is passed over (it may sit inside the
  // real record's comment).
  bool found_any = false;
  for (size_t at = tail->size() - kEndRecordSize + 1; at-- > 0;) {
    if (tail->compare(at, 4, kEndSignature) != 0) continue;
    const uint64_t comment_size = read_le(*tail, at + 20, 2);
    if (at + kEndRecordSize + comment_size > tail->size()) continue;
    found_any = true;
    const uint64_t end_pos = tail_offset + at;

    if (end_pos >= kZip64LocatorSize) {
      auto locator = read(end_pos - kZip64LocatorSize, kZip64LocatorSize);
      if (!locator) return fail(std::move(locator.error()));
      if (locator->size() == kZip64LocatorSize && locator->compare(0, 4, kZip64LocatorSignature) == 0) {
        auto start = zip64_start(read, end_pos - kZip64LocatorSize, *locator);
        if (!start) return start;
        if (*start) return start;
        continue;
      }
    }
    if (auto start = start_before(end_pos, read_le(*tail, at + 12, 4), read_le(*tail, at + 16, 4))) {
      return std::optional<uint64_t>(start);
    }
  }
  if (found_any) return std::optional<uint64_t>(0);
  return std::optional<uint64_t>();
}

}  // namespace corvane
