// Journal keys over arbitrary bytes: a key judged plain becomes a relative
// path of plain names that, placed under a folder, stays strictly inside it.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "journal/restore_paths.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace fs = std::filesystem;
  const std::string key(reinterpret_cast<const char*>(data), size);
  if (!corvane::is_plain_key(key)) return 0;

  const fs::path relative = corvane::key_path(key);
  if (relative.empty() || relative.has_root_path() || !relative.is_relative()) std::abort();
  for (const fs::path& name : relative) {
    if (name.empty() || name == "." || name == "..") std::abort();
  }
  const fs::path placed = (fs::path("base") / relative).lexically_normal();
  auto part = placed.begin();
  if (part == placed.end() || *part != "base" || ++part == placed.end()) std::abort();
  return 0;
}
