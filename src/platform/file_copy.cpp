#include "platform/file_copy.h"

#include <vector>

#include "platform/file_reader.h"
#include "platform/files.h"
#include "platform/output_file.h"

namespace corvane::platform {
namespace {

constexpr size_t kCopyBufferSize = 65536;

// `created` tells whether `to` is a file this call made.
Result<void> stream_copy(const std::filesystem::path& from, const std::filesystem::path& to, bool& created) {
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
    if (auto written = destination->write(std::string_view(buffer.data(), *got)); !written) return written;
  }
  if (auto flushed = destination->flush_to_disk(); !flushed) return flushed;
  return destination->close();
}

}  // namespace

Result<void> copy_to_new_file(const std::filesystem::path& from, const std::filesystem::path& to) {
  bool created = false;
  auto copied = stream_copy(from, to, created);
  if (!copied && created) (void)remove_entry(to);
  return copied;
}

}  // namespace corvane::platform
