// zip_locator.h — where a ZIP archive begins inside a file, read from its end
// records, so an archive appended to an executable opens like a plain one.
// Offsets in the central directory count from that start.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "util/error.h"

namespace corvane {

// Reads up to `length` bytes at `offset` of the file (fewer at its end).
using ByteRangeReader = std::function<Result<std::string>(uint64_t offset, uint64_t length)>;

// The file offset of the archive's first byte: the end-of-central-directory
// record's position minus the central directory's size and offset (for ZIP64,
// the ZIP64 end record's position). Empty when the file has no end record; 0
// when no end record's numbers fit, leaving the judgement to the ZIP reader.
// Read errors pass through unchanged.
Result<std::optional<uint64_t>> find_zip_archive_start(const ByteRangeReader& read, uint64_t file_size);

}  // namespace corvane
