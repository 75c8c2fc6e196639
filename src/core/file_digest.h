// file_digest.h — the SHA-256 of a file's content as lowercase hex, the one
// digest downloads, the download cache and the rollback journal share. Each
// caller picks the size of the reads; the digest does not depend on it. The
// same digest can be taken piece by piece of bytes passing through a copy,
// and of many files at once on worker threads that only read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_reader.h"
#include "platform/sha256.h"
#include "util/error.h"

namespace corvane {

inline constexpr size_t kDigestChunkBytes = 8192;
inline constexpr std::string_view kNotHashedMessage = "Not hashed: a file before it could not be hashed";

// SHA-256 over bytes given in pieces, in order; the digest of their
// concatenation.
class Sha256 {
 public:
  // Fails with "SHA-256 is not available" when the system cannot make one.
  static Result<Sha256> start();

  void update(std::string_view bytes);
  // 64 lowercase hex digits over everything given so far. Call once.
  std::string finish_hex();

 private:
  explicit Sha256(platform::Sha256Hash hash) : hash_(std::move(hash)) {}
  platform::Sha256Hash hash_;
};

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

// The digest of each file opened with platform::FileReader::open_regular
// (only a regular file reached without a link), in the order of `paths`:
// the digest or the open or read failure. Several files are hashed at once,
// each on one worker thread; the threads only read. After a failure, files
// later in the list may be left unhashed, failing with kNotHashedMessage:
// read the results in order and stop at the first failure.
std::vector<Result<std::string>> sha256_regular_files_hex(const std::vector<std::filesystem::path>& paths,
                                                          size_t chunk_bytes);

}  // namespace corvane
