/*
 * Finds where a game's log grows past its setup-time mark and reads a bounded window of that new
 * part. log_offset_after_mark hashes the log's first mark.size bytes and returns that size only on
 * a digest match, so its result can serve as the offset for read_log_window. read_log_window reads
 * a head from that offset, then a tail near the end of the file, without overlap. Both functions
 * open the log with the same regular-file opener and read through append_up_to.
 */
#include "verification/log_window.h"

#include <algorithm>
#include <utility>

#include "core/file_digest.h"
#include "platform/file_reader.h"
#include "platform/regular_file.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;

constexpr size_t kReadChunk = 65536;

// Appends at most `limit` bytes from the reader's position, stopping early
// at the end of the file.
Result<void> append_up_to(platform::FileReader& file, uint64_t limit, std::string& out) {
  std::string chunk(kReadChunk, '\0');
  while (limit > 0) {
    // Each read takes the smaller of the buffer size and the remaining limit, so the cast never
    // narrows a value above 65536.
    const size_t want = static_cast<size_t>(std::min<uint64_t>(chunk.size(), limit));
    auto got = file.read(chunk.data(), want);
    if (!got) return fail(std::move(got.error()));
    // A read of zero bytes means end of file, so the loop stops even when some of the limit is
    // left.
    if (*got == 0) break;
    out.append(chunk.data(), *got);
    limit -= *got;
  }
  return {};
}

}  // namespace

Result<uint64_t> log_offset_after_mark(const fs::path& log, const LogMark& mark) {
  auto file = platform::open_regular_target(log);
  if (!file) return fail(std::move(file.error()));
  auto size = file->size();
  if (!size) return fail(std::move(size.error()));
  // A log shorter than the mark cannot still hold the setup-time bytes, so the new part starts at
  // 0 and no hashing is done.
  if (*size < mark.size) return uint64_t{0};
  auto digest = sha256_reader_hex(*file, mark.size, kReadChunk);
  if (!digest) return fail(std::move(digest.error()));
  return *digest == mark.sha256 ? mark.size : uint64_t{0};
}

Result<std::string> read_log_window(const fs::path& log, uint64_t offset) {
  auto file = platform::open_regular_target(log);
  if (!file) return fail(std::move(file.error()));
  auto size = file->size();
  if (!size) return fail(std::move(size.error()));
  std::string bytes;
  if (auto seek = file->seek(offset); !seek) return fail(std::move(seek.error()));
  if (auto head = append_up_to(*file, kLogHeadBytes, bytes); !head) return fail(std::move(head.error()));
  // Offsets near UINT64_MAX cannot come from a real file; saturate rather than wrap.
  const uint64_t head_end = offset > UINT64_MAX - kLogHeadBytes ? UINT64_MAX : offset + kLogHeadBytes;
  if (*size > head_end) {
    // For a 10 MiB log read from offset 0, head_end is 131072 and the tail starts at 6291456. For
    // a 1 MiB log, the size minus the tail length would underflow, so 0 is used instead, and the
    // max raises it to 131072 so the tail only continues the head.
    const uint64_t tail_start = std::max(*size > kLogTailBytes ? *size - kLogTailBytes : 0, head_end);
    if (auto seek = file->seek(tail_start); !seek) return fail(std::move(seek.error()));
    if (auto tail = append_up_to(*file, kLogTailBytes, bytes); !tail) return fail(std::move(tail.error()));
  }
  return bytes;
}

}  // namespace corvane
