#include "main/request.h"

#include <array>
#include <optional>

#include <fmt/format.h>

#include "main/request_reader.h"

namespace corvane {
namespace {

using request_json::Failure;
using request_json::Parsed;
using request_json::Reader;

// Field names in record order; the array form follows the same order.
constexpr std::array<std::string_view, 6> kFieldNames{"operation", "target", "api", "route", "quality", "inputMode"};
constexpr size_t kTargetField = 1;
constexpr size_t kRequiredFields = 2;
constexpr std::string_view kExpectedRecord = "struct Request";
constexpr std::string_view kExpectedArray = "struct Request with 6 elements";

std::string_view expected_for(size_t field) { return field == kTargetField ? "path string" : "a string"; }

Failure unplaced(std::string message) { return Failure{std::move(message), false}; }

std::optional<size_t> field_index(std::string_view key) {
  for (size_t i = 0; i < kFieldNames.size(); ++i) {
    if (kFieldNames[i] == key) return i;
  }
  return std::nullopt;
}

std::string unknown_field_text(std::string_view key) {
  std::string names;
  for (const std::string_view name : kFieldNames) {
    if (!names.empty()) names += ", ";
    names += fmt::format("`{}`", name);
  }
  return fmt::format("unknown field `{}`, expected one of {}", key, names);
}

std::filesystem::path path_from_utf8(const std::string& text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

Request build_request(std::array<std::optional<std::string>, 6>& fields) {
  Request request;
  request.operation = std::move(*fields[0]);
  request.target = path_from_utf8(*fields[1]);
  std::string* optional_fields[] = {&request.api, &request.route, &request.quality, &request.inputMode};
  for (size_t i = 0; i < 4; ++i) *optional_fields[i] = fields[i + 2] ? std::move(*fields[i + 2]) : default_auto();
  return request;
}

// The elements of "[...]" after the opening bracket.
class ElementReader {
 public:
  explicit ElementReader(Reader& reader) : reader_(reader) {}

  // The next element as text, or nullopt at the closing bracket.
  Parsed<std::optional<std::string>> next(std::string_view expected) {
    auto c = reader_.skip_whitespace();
    if (!c) return tl::unexpected(reader_.peek_error("EOF while parsing a list"));
    if (*c == ']') return std::nullopt;
    if (*c == ',' && !first_) {
      reader_.eat();
      c = reader_.skip_whitespace();
    } else if (first_) {
      first_ = false;
    } else {
      return tl::unexpected(reader_.peek_error("expected `,` or `]`"));
    }
    if (!c) return tl::unexpected(reader_.peek_error("EOF while parsing a value"));
    if (*c == ']') return tl::unexpected(reader_.peek_error("trailing comma"));
    return reader_.read_string_value(expected);
  }

  // The closing bracket after the last field read.
  Parsed<void> end() {
    auto c = reader_.skip_whitespace();
    if (!c) return tl::unexpected(reader_.peek_error("EOF while parsing a list"));
    if (*c == ']') {
      reader_.eat();
      return {};
    }
    if (*c == ',') {
      reader_.eat();
      const bool closes = reader_.skip_whitespace() == ']';
      return tl::unexpected(reader_.peek_error(closes ? "trailing comma" : "trailing characters"));
    }
    return tl::unexpected(reader_.peek_error("trailing characters"));
  }

 private:
  Reader& reader_;
  bool first_ = true;
};

// The members of "{...}" after the opening brace.
class MemberReader {
 public:
  explicit MemberReader(Reader& reader) : reader_(reader) {}

  // The next key, or nullopt at the closing brace.
  Parsed<std::optional<std::string>> next_key() {
    auto c = reader_.skip_whitespace();
    if (!c) return tl::unexpected(reader_.peek_error("EOF while parsing an object"));
    if (*c == '}') return std::nullopt;
    if (*c == ',' && !first_) {
      reader_.eat();
      c = reader_.skip_whitespace();
    } else if (first_) {
      first_ = false;
    } else {
      return tl::unexpected(reader_.peek_error("expected `,` or `}`"));
    }
    if (!c) return tl::unexpected(reader_.peek_error("EOF while parsing a value"));
    if (*c == '}') return tl::unexpected(reader_.peek_error("trailing comma"));
    if (*c != '"') return tl::unexpected(reader_.peek_error("key must be a string"));
    reader_.eat();
    return reader_.read_string_body();
  }

  Parsed<std::string> value(std::string_view expected) {
    auto c = reader_.skip_whitespace();
    if (!c) return tl::unexpected(reader_.peek_error("EOF while parsing an object"));
    if (*c != ':') return tl::unexpected(reader_.peek_error("expected `:`"));
    reader_.eat();
    return reader_.read_string_value(expected);
  }

  Parsed<void> end() {
    auto c = reader_.skip_whitespace();
    if (!c) return tl::unexpected(reader_.peek_error("EOF while parsing an object"));
    if (*c == '}') {
      reader_.eat();
      return {};
    }
    return tl::unexpected(reader_.peek_error(*c == ',' ? "trailing comma" : "trailing characters"));
  }

 private:
  Reader& reader_;
  bool first_ = true;
};

Parsed<Request> read_elements(ElementReader& elements) {
  std::array<std::optional<std::string>, 6> fields;
  for (size_t i = 0; i < fields.size(); ++i) {
    auto element = elements.next(expected_for(i));
    if (!element) return tl::unexpected(std::move(element.error()));
    if (!*element) {
      if (i < kRequiredFields) return tl::unexpected(unplaced(fmt::format("invalid length {}, expected {}", i, kExpectedArray)));
      break;
    }
    fields[i] = std::move(**element);
  }
  return build_request(fields);
}

Parsed<Request> read_members(MemberReader& members) {
  std::array<std::optional<std::string>, 6> fields;
  for (;;) {
    auto key = members.next_key();
    if (!key) return tl::unexpected(std::move(key.error()));
    if (!*key) break;
    const auto index = field_index(**key);
    if (!index) return tl::unexpected(unplaced(unknown_field_text(**key)));
    if (fields[*index]) return tl::unexpected(unplaced(fmt::format("duplicate field `{}`", kFieldNames[*index])));
    auto value = members.value(expected_for(*index));
    if (!value) return tl::unexpected(std::move(value.error()));
    fields[*index] = std::move(*value);
  }
  for (size_t i = 0; i < kRequiredFields; ++i) {
    if (!fields[i]) return tl::unexpected(unplaced(fmt::format("missing field `{}`", kFieldNames[i])));
  }
  return build_request(fields);
}

// The closing bracket or brace is read even after a failed field, so that a
// failure without a position is placed after it, as the application expects.
Parsed<Request> read_record(Reader& reader) {
  auto c = reader.skip_whitespace();
  if (!c) return tl::unexpected(reader.peek_error("EOF while parsing a value"));
  Parsed<Request> request = tl::unexpected(Failure{});
  if (*c == '[') {
    reader.eat();
    ElementReader elements(reader);
    request = read_elements(elements);
    auto closed = elements.end();
    if (request && !closed) request = tl::unexpected(std::move(closed.error()));
  } else if (*c == '{') {
    reader.eat();
    MemberReader members(reader);
    request = read_members(members);
    auto closed = members.end();
    if (request && !closed) request = tl::unexpected(std::move(closed.error()));
  } else {
    return tl::unexpected(reader.invalid_type(kExpectedRecord));
  }
  if (!request) return tl::unexpected(reader.fix(std::move(request.error())));
  return request;
}

}  // namespace

std::string default_auto() { return "auto"; }

Result<Request> parse_request(std::string_view text) {
  Reader reader(text);
  auto request = read_record(reader);
  if (!request) return fail(std::move(request.error().message));
  if (reader.skip_whitespace()) return fail(reader.peek_error("trailing characters").message);
  return std::move(*request);
}

}  // namespace corvane
