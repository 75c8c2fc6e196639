// The cache folder alone, apart from the rest of the cache: it needs nothing
// but the platform layer, so the Windows check of that layer builds it too.
#include "net/download_cache.h"
#include "platform/env.h"
#include "platform/files.h"
#include "util/path_text.h"

namespace corvane {

fs::path download_cache_dir() {
  const auto local = platform::env_text("LOCALAPPDATA");
  const fs::path base = local ? util::utf8_path(*local) : platform::temp_directory();
  return base / "velmora" / "downloads";
}

}  // namespace corvane
