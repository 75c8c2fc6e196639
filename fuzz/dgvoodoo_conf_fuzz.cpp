// Feeds arbitrary text to the dgVoodoo.conf merge: it never fails, what it
// writes always passes the health check, and merging that again changes
// nothing (a later install must leave a merged file as it is).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "installer/steps/dgvoodoo_conf.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::string merged = corvane::merge_dgvoodoo_conf(text);
  if (!corvane::check_dgvoodoo_conf(merged)) __builtin_trap();
  if (corvane::merge_dgvoodoo_conf(merged) != merged) __builtin_trap();
  return 0;
}
