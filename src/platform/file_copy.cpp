#include "platform/file_copy.h"

#include <vector>

#include "platform/file_reader.h"
#include "platform/files.h"
#include "platform/output_file.h"

namespace corvane::platform {
namespace {

// Measured on a backup of 1 GiB of DLLs: 256 KiB and 1 MiB pieces cost two
// to three times the kernel time of 64 KiB ones, which stay in the
// processor's cache between the read and the write.
constexpr size_t kCopyBufferSize = 65536;

// `created` tells whether `to` is a file this call made.
Result<void> stream_copy(const std::filesystem::path& from, const std::filesystem::path& to,
                         const CopiedBytesFn& on_written, bool& created) {
  auto source = FileReader::open_regular(from);
  if (!source) return fail(std::move(source.error()));
  auto destination = OutputFile::create_new(to);
  if (!destination) return fail(std::move(destination.error()));
  created = true;
  std::vector<char> buffer(kCopyBufferSize);
  for (;;) {
    auto got = source->read(buffer.data(), buffer.size());
    if (!got) return fail(std::move(got.error()));
    if (*got == 0) break;
    const std::string_view piece(buffer.data(), *got);
    if (auto written = destination->write(piece); !written) return written;
    if (on_written) on_written(piece);
  }
  if (auto flushed = destination->flush_to_disk(); !flushed) return flushed;
  return destination->close();
}

}  // namespace

Result<void> copy_to_new_file(const std::filesystem::path& from, const std::filesystem::path& to) {
  return copy_to_new_file(from, to, nullptr);
}

Result<void> copy_to_new_file(const std::filesystem::path& from, const std::filesystem::path& to,
                              const CopiedBytesFn& on_written) {
  bool created = false;
  auto copied = stream_copy(from, to, on_written, created);
  if (!copied && created) (void)remove_entry(to);
  return copied;
}

}  // namespace corvane::platform
