// Release tags come from GitHub answers and scraped pages. The key parser must
// accept any bytes, and the order must stay a strict weak order over its keys.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/version_order.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const size_t prefix_length = data[0] % 32;
  std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);
  // Two tags split at the first line feed, compared with each other.
  const size_t split = input.find('\n');
  const std::string_view first = input.substr(0, split);
  const std::string_view second = split == std::string_view::npos ? std::string_view() : input.substr(split + 1);

  const corvane::VersionKey a = corvane::parse_version_key(first, prefix_length);
  const corvane::VersionKey b = corvane::parse_version_key(second, prefix_length);
  if (a.stable && !a.pre.empty()) std::abort();
  if (corvane::version_key_less(a, a)) std::abort();
  if (corvane::version_key_less(a, b) && corvane::version_key_less(b, a)) std::abort();
  if (!corvane::version_key_less(a, b) && !corvane::version_key_less(b, a) && !(a == b)) {
    std::abort();  // keys that are not ordered must be equal
  }
  corvane::ReleaseRecord ra{a, std::string(first), ""};
  corvane::ReleaseRecord rb{b, std::string(second), ""};
  if (!corvane::release_record_less(ra, rb) && !corvane::release_record_less(rb, ra) && !(ra == rb)) {
    std::abort();
  }
  return 0;
}
