// request.h — the one request of a run: its record, the "auto" default of the
// optional fields, and reading it from the JSON text on standard input, in
// object form or as an array of the fields in order.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "util/error.h"

namespace corvane {

struct Request {
  std::string operation;
  std::filesystem::path target;
  std::string api;
  std::string route;
  std::string quality;
  std::string inputMode;
};

// The text that the optional request fields take when missing: "auto".
std::string default_auto();

// Reads one request; a failure reads "{reason} at line L column C". Every
// field must be a JSON string, keys match exactly, nothing but blanks may
// follow the value. The values are checked by the dispatcher, not here.
Result<Request> parse_request(std::string_view text);

}  // namespace corvane
