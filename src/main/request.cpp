// The request is read with util::JsonCursor because the application matches
// the reader's error texts and their positions exactly; a general JSON
// library words and places its errors differently.
#include "main/request.h"

#include <array>
#include <optional>

#include <fmt/format.h>

#include "util/json_cursor.h"

namespace corvane {
namespace {

using util::json_fail;
using util::JsonCursor;
using util::JsonReadError;
using util::JsonResult;

// Field names in record order; the array form follows the same order.
constexpr std::array<std::string_view, 6> kFieldNames{"operation", "target", "api", "route", "quality", "inputMode"};
// Index of "target"; only this field names "path string" in its type error.
constexpr size_t kTargetField = 1;
// "operation" and "target", the first two fields, are required; the array form may stop right
// after them.
constexpr size_t kRequiredFields = 2;
// Expected-type texts passed to the shared record reader and to the array-length error.
constexpr std::string_view kExpectedRecord = "struct Request";
constexpr std::string_view kExpectedArray = "struct Request with 6 elements";

using Fields = std::array<std::optional<std::string>, 6>;

// Field 1 gives "path string"; each other field gives "a string".
std::string_view expected_for(size_t field) { return field == kTargetField ? "path string" : "a string"; }

// Exact, case-sensitive match against the six names; nullopt for anything else.
std::optional<size_t> field_index(std::string_view key) {
  for (size_t i = 0; i < kFieldNames.size(); ++i) {
    if (kFieldNames[i] == key) return i;
  }
  return std::nullopt;
}

// Lists all six names backquoted and comma-separated, e.g. "unknown field `x`, expected one of
// `operation`, `target`, `api`, `route`, `quality`, `inputMode`".
std::string unknown_field_text(std::string_view key) {
  std::string names;
  for (const std::string_view name : kFieldNames) {
    if (!names.empty()) names += ", ";
    names += fmt::format("`{}`", name);
  }
  return fmt::format("unknown field `{}`, expected one of {}", key, names);
}

// The bytes are taken as UTF-8 through a u8string, so the path is not built from the platform's
// narrow encoding.
std::filesystem::path path_from_utf8(const std::string& text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

// Requires fields 0 and 1 to be set; both readers check this before calling. Fields 2 to 5 fill
// api, route, quality and inputMode in that order, and each missing one becomes "auto".
Request build_request(Fields& fields) {
  Request request;
  request.operation = std::move(*fields[0]);
  request.target = path_from_utf8(*fields[1]);
  std::string* optional_fields[] = {&request.api, &request.route, &request.quality, &request.inputMode};
  for (size_t i = 0; i < 4; ++i) *optional_fields[i] = fields[i + 2] ? std::move(*fields[i + 2]) : default_auto();
  return request;
}

// The elements of "[...]" after the opening bracket.
JsonResult<Request> read_elements(JsonCursor& c) {
  Fields fields;
  bool first = true;
  for (size_t i = 0; i < fields.size(); ++i) {
    auto more = c.has_next_element(first);
    if (!more) return json_fail(std::move(more.error()));
    if (!*more) {
      // Ending before two elements is an invalid length; e.g. ["install"] ends at i = 1 and
      // reports length 1.
      if (i < kRequiredFields) return json_fail(JsonReadError{util::invalid_length_message(i, kExpectedArray)});
      // Fewer than six elements is accepted; the rest take the default.
      break;
    }
    auto value = util::read_json_string(c, expected_for(i));
    if (!value) return json_fail(std::move(value.error()));
    fields[i] = std::move(*value);
  }
  return build_request(fields);
}

// The members of "{...}" after the opening brace.
JsonResult<Request> read_members(JsonCursor& c) {
  Fields fields;
  bool first = true;
  std::string key;
  for (;;) {
    auto more = c.next_key(first, key);
    if (!more) return json_fail(std::move(more.error()));
    if (!*more) break;
    const auto index = field_index(key);
    // The unknown-key and duplicate checks run before the colon is read, so these errors are
    // positioned right after the key.
    if (!index) return json_fail(JsonReadError{unknown_field_text(key)});
    if (fields[*index]) return json_fail(JsonReadError{util::duplicate_field_message(kFieldNames[*index])});
    if (auto colon = c.object_colon(); !colon) return json_fail(std::move(colon.error()));
    auto value = util::read_json_string(c, expected_for(*index));
    if (!value) return json_fail(std::move(value.error()));
    fields[*index] = std::move(*value);
  }
  // Missing required fields are checked only after the closing brace, in field order, so
  // "operation" is reported before "target".
  for (size_t i = 0; i < kRequiredFields; ++i) {
    if (!fields[i]) return json_fail(JsonReadError{util::missing_field_message(kFieldNames[i])});
  }
  return build_request(fields);
}

}  // namespace

// Returns a new string on each call; build_request moves nothing out of it.
std::string default_auto() { return "auto"; }

// Passes read_members for the object form and read_elements for the array form.
Result<Request> parse_request(std::string_view text) {
  return util::read_whole_record<Request>(text, kExpectedRecord, read_members, read_elements);
}

}  // namespace corvane
