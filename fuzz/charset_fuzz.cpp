// Text-body decoding on arbitrary bytes and Content-Type values: the result
// is always valid UTF-8.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "net/charset.h"
#include "util/utf8.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  // The first line is the Content-Type, the rest the body.
  size_t newline = input.find('\n');
  std::string_view content_type = input.substr(0, newline);
  std::string_view body = newline == std::string_view::npos ? std::string_view() : input.substr(newline + 1);
  if (!corvane::util::is_valid_utf8(corvane::decode_text_body(body, content_type))) __builtin_trap();
  if (!corvane::util::is_valid_utf8(corvane::util::utf8_lossy(input))) __builtin_trap();
  return 0;
}
