#include "platform/file_copy.h"

#include <memory>

#include "platform/file_reader.h"
#include "platform/files.h"
#include "platform/output_file.h"

namespace corvane::platform {
namespace {

// Large pieces keep the calls per byte few: a restore or backup copies
// game DLLs of hundreds of megabytes.
constexpr size_t kCopyBufferSize = 1 << 20;

// `created` tells whether `to` is a file this call made.
Result<void> stream_copy(const std::filesystem::path& from, const std::filesystem::path& to,
                         const CopiedBytesFn& on_written, bool& created) {
  auto source = FileReader::open_regular(from);
  if (!source) return fail(std::move(source.error()));
  auto destination = OutputFile::create_new(to);
  if (!destination) return fail(std::move(destination.error()));
  created = true;
  const auto buffer = std::make_unique_for_overwrite<char[]>(kCopyBufferSize);
  for (;;) {
    auto got = source->read(buffer.get(), kCopyBufferSize);
    if (!got) return fail(std::move(got.error()));
    if (*got == 0) break;
    const std::string_view piece(buffer.get(), *got);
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
