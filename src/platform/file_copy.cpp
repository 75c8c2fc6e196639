#include "platform/file_copy.h"

#include <optional>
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

// Writes a copy of `from` into the new file `to`, which is then set to
// `created`.
Result<void> write_copy(const std::filesystem::path& from, const std::filesystem::path& to,
                        const CopiedBytesFn& on_written, std::optional<OutputFile>& created) {
  auto source = FileReader::open_regular(from);
  if (!source) return fail(std::move(source.error()));
  auto destination = OutputFile::create_new(to);
  if (!destination) return fail(std::move(destination.error()));
  OutputFile& file = created.emplace(std::move(*destination));
  std::vector<char> buffer(kCopyBufferSize);
  for (;;) {
    auto got = source->read(buffer.data(), buffer.size());
    if (!got) return fail(std::move(got.error()));
    if (*got == 0) break;
    const std::string_view piece(buffer.data(), *got);
    if (auto written = file.write(piece); !written) return written;
    if (on_written) on_written(piece);
  }
  return {};
}

// Flushes and closes a file this module created; a failure removes it.
Result<void> flush_and_close(OutputFile& file, const std::filesystem::path& path) {
  auto done = file.flush_to_disk().and_then([&] { return file.close(); });
  if (!done) {
    (void)file.close();
    (void)remove_entry(path);
  }
  return done;
}

}  // namespace

Result<void> copy_to_new_file(const std::filesystem::path& from, const std::filesystem::path& to) {
  return copy_to_new_file(from, to, nullptr);
}

Result<void> copy_to_new_file(const std::filesystem::path& from, const std::filesystem::path& to,
                              const CopiedBytesFn& on_written) {
  std::optional<OutputFile> created;
  if (auto written = write_copy(from, to, on_written, created); !written) {
    if (created) {
      (void)created->close();
      (void)remove_entry(to);
    }
    return written;
  }
  return flush_and_close(*created, to);
}

Result<CopyInFlight> start_copy_to_new_file(const std::filesystem::path& from, const std::filesystem::path& to,
                                            const CopiedBytesFn& on_written) {
  std::optional<OutputFile> created;
  if (auto written = write_copy(from, to, on_written, created); !written) {
    if (created) {
      (void)created->close();
      (void)remove_entry(to);
    }
    return fail(std::move(written.error()));
  }
  created->start_flush();
  return CopyInFlight(std::move(*created), to);
}

Result<void> CopyInFlight::flush() { return flush_and_close(file_, path_); }

}  // namespace corvane::platform
