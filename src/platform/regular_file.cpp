#include "platform/regular_file.h"

#include <utility>

#include "platform/files.h"

namespace corvane::platform {

Result<FileReader> open_regular_target(const std::filesystem::path& path) {
  // The canonical path holds no link, so the open that refuses links takes it.
  auto target = canonical_path(path);
  if (!target) return fail(std::move(target.error()));
  return FileReader::open_regular(*target);
}

}  // namespace corvane::platform
