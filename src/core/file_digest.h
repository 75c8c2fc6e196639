// file_digest.h — the SHA-256 of a file's content as lowercase hex, the one
// digest downloads, the download cache and the rollback journal share. Each
// caller picks the size of the reads; the digest does not depend on it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "platform/file_reader.h"
#include "util/error.h"

namespace corvane {

inline constexpr size_t kDigestChunkBytes = 8192;

// 64 lowercase hex digits over the whole file, read `chunk_bytes` at a time;
// an open or read failure is returned unchanged.
Result<std::string> sha256_file_hex(const std::filesystem::path& path, size_t chunk_bytes = kDigestChunkBytes);

// The same digest over at most the file's first `max_bytes` bytes (all of a
// shorter file).
Result<std::string> sha256_file_prefix_hex(const std::filesystem::path& path, uint64_t max_bytes,
                                           size_t chunk_bytes = kDigestChunkBytes);

// The same digest over what is left to read of a file the caller opened, at
// most `max_bytes` bytes of it; a read failure is returned unchanged.
Result<std::string> sha256_reader_hex(platform::FileReader& file, uint64_t max_bytes,
                                      size_t chunk_bytes = kDigestChunkBytes);

}  // namespace corvane
