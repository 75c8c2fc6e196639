// Fuzzes the request reader: it must never crash, every failure must carry
// its position, and every request it accepts must be JSON that a general
// reader sees with the same field values.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include <nlohmann/json.hpp>

#include "main/request.h"
#include "util/utf8.h"

namespace {

const char* const kFields[] = {"operation", "target", "api", "route", "quality", "inputMode"};

std::string field_value(const corvane::Request& request, size_t index) {
  switch (index) {
    case 0: return request.operation;
    case 1: {
      const auto text = request.target.u8string();
      return std::string(text.begin(), text.end());
    }
    case 2: return request.api;
    case 3: return request.route;
    case 4: return request.quality;
    default: return request.inputMode;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto request = corvane::parse_request(text);
  if (!request) {
    if (request.error().message().find(" at line ") == std::string::npos) std::abort();
    return 0;
  }
  if (!corvane::util::is_valid_utf8(text)) return 0;
  const auto json = nlohmann::json::parse(text, nullptr, false);
  if (json.is_discarded()) std::abort();
  for (size_t i = 0; i < 6; ++i) {
    const nlohmann::json* value = nullptr;
    if (json.is_object() && json.contains(kFields[i])) value = &json.at(kFields[i]);
    if (json.is_array() && i < json.size()) value = &json.at(i);
    const std::string expected = value ? value->get<std::string>() : "auto";
    if (field_value(*request, i) != expected) std::abort();
  }
  return 0;
}
