/*
 * Publishes bytes under `target` through a temporary created anew each time, renamed over `target`
 * only after it is written, flushed and closed.
 */
#include "platform/exclusive_file.h"

#include "platform/files.h"
#include "platform/output_file.h"

namespace corvane::platform {

Result<void> replace_file_through_new_temp(const std::filesystem::path& target, const std::filesystem::path& temp,
                                           std::string_view bytes) {
  // An entry left at `temp` would make the exclusive create fail, so it goes first.
  if (auto removed = remove_entry(temp); !removed) return removed;
  auto written = [&]() -> Result<void> {
    auto file = OutputFile::create_new(temp);
    if (!file) return fail(std::move(file.error()));
    if (auto ok = file->write(bytes); !ok) return ok;
    if (auto ok = file->flush_to_disk(); !ok) return ok;
    return file->close();
  }();
  if (written) written = rename_over(temp, target);
  // Covers a failed write and a failed rename alike; the clean-up's own error is dropped so the
  // first error is returned.
  if (!written) (void)remove_entry(temp);
  return written;
}

}  // namespace corvane::platform
