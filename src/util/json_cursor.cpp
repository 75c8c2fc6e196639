/*
 * Implements the JSON cursor's byte-level steps over a text view and a single index. These cover
 * error placement by line and column, whitespace, strings with escape decoding, keywords, skipping
 * whole values, type errors and the container steps. Every step moves index_ past what it
 * consumed, and an error is placed either where the cursor stands or one byte beyond. Callers read
 * an object by eating '{', looping next_key, object_colon and a value reader until next_key
 * returns false, then calling end_map. Arrays loop has_next_element and finish with end_seq.
 */
#include "util/json_cursor.h"

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include <fmt/core.h>

#include "util/utf8.h"

namespace corvane::util {
namespace {

// -1 marks a non-hex byte, letting the caller still consume all four digits before failing.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

Error JsonReadError::to_error() const {
  if (line == 0) return Error(message);
  return Error(fmt::format("{} at line {} column {}", message, line, column));
}

std::string invalid_type_message(std::string_view found, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", found, expected);
}

std::string invalid_value_message(std::string_view found, std::string_view expected) {
  return fmt::format("invalid value: {}, expected {}", found, expected);
}

std::string invalid_length_message(size_t length, std::string_view expected) {
  return fmt::format("invalid length {}, expected {}", length, expected);
}

std::string missing_field_message(std::string_view field) { return fmt::format("missing field `{}`", field); }

std::string duplicate_field_message(std::string_view field) { return fmt::format("duplicate field `{}`", field); }

// ---- position and errors ----

JsonReadError JsonCursor::error_at(std::string_view message, size_t index) const {
  const std::string_view before = text_.substr(0, index);
  const size_t last_newline = before.rfind('\n');
  const size_t start_of_line = last_newline == std::string_view::npos ? 0 : last_newline + 1;
  size_t line = 1;
  for (size_t k = 0; k < start_of_line; ++k) {
    if (text_[k] == '\n') ++line;
  }
  return JsonReadError{std::string(message), line, index - start_of_line};
}

JsonReadError JsonCursor::error(std::string_view message) const { return error_at(message, index_); }

JsonReadError JsonCursor::peek_error(std::string_view message) const {
  // One byte further, clamped to the text's size, so an error at the end never points past it.
  return error_at(message, std::min(text_.size(), index_ + 1));
}

JsonReadError JsonCursor::fix_position(JsonReadError e) const {
  // Errors already placed keep their position; unplaced ones take the current index.
  if (e.line != 0) return e;
  return error(e.message);
}

std::optional<char> JsonCursor::peek() const {
  if (index_ >= text_.size()) return std::nullopt;
  return text_[index_];
}

char JsonCursor::peek_or_null() const { return index_ < text_.size() ? text_[index_] : '\0'; }

std::optional<char> JsonCursor::skip_whitespace() {
  while (index_ < text_.size()) {
    const char c = text_[index_];
    if (c != ' ' && c != '\n' && c != '\t' && c != '\r') return c;
    ++index_;
  }
  return std::nullopt;
}

JsonResult<char> JsonCursor::value_start() {
  auto c = skip_whitespace();
  if (!c) return json_fail(peek_error(json_msg::kEofValue));
  return *c;
}

JsonResult<void> JsonCursor::end() {
  if (skip_whitespace()) return json_fail(peek_error(json_msg::kTrailingCharacters));
  return {};
}

// ---- strings ----

JsonResult<uint16_t> JsonCursor::decode_hex_escape() {
  // With fewer than four bytes left the cursor jumps to the end, so the EOF error is placed there.
  if (text_.size() - index_ < 4) {
    index_ = text_.size();
    return json_fail(error(json_msg::kEofString));
  }
  int value = 0;
  bool valid = true;
  // All four bytes are consumed even after a bad one, so the invalid escape error is placed after
  // them.
  for (size_t k = 0; k < 4; ++k) {
    const int h = hex_value(text_[index_ + k]);
    if (h < 0) valid = false;
    value = value * 16 + (h < 0 ? 0 : h);
  }
  index_ += 4;
  if (!valid) return json_fail(error(json_msg::kInvalidEscape));
  return static_cast<uint16_t>(value);
}

JsonResult<void> JsonCursor::parse_unicode_escape(std::string& out) {
  auto n = decode_hex_escape();
  if (!n) return json_fail(std::move(n.error()));
  // A trailing surrogate with no lead before it fails with the same lone surrogate message.
  if (*n >= 0xDC00 && *n <= 0xDFFF) return json_fail(error(json_msg::kLoneSurrogate));
  if (*n < 0xD800 || *n > 0xDBFF) {
    append_utf8(*n, out);
    return {};
  }
  const uint16_t lead = *n;
  for (const char expected : {'\\', 'u'}) {
    if (index_ >= text_.size()) return json_fail(error(json_msg::kEofString));
    const bool matches = text_[index_] == expected;
    ++index_;
    if (!matches) return json_fail(error(json_msg::kUnexpectedEndOfHexEscape));
  }
  auto trail = decode_hex_escape();
  if (!trail) return json_fail(std::move(trail.error()));
  if (*trail < 0xDC00 || *trail > 0xDFFF) return json_fail(error(json_msg::kLoneSurrogate));
  append_utf8(0x10000 + ((static_cast<uint32_t>(lead - 0xD800) << 10) | (*trail - 0xDC00u)), out);
  return {};
}

JsonResult<void> JsonCursor::parse_escape(std::string& out) {
  if (index_ >= text_.size()) return json_fail(error(json_msg::kEofString));
  // Consumed before the switch, so an invalid escape is placed after its letter.
  const char c = text_[index_++];
  switch (c) {
    case '"': out.push_back('"'); break;
    case '\\': out.push_back('\\'); break;
    case '/': out.push_back('/'); break;
    case 'b': out.push_back('\b'); break;
    case 'f': out.push_back('\f'); break;
    case 'n': out.push_back('\n'); break;
    case 'r': out.push_back('\r'); break;
    case 't': out.push_back('\t'); break;
    case 'u': return parse_unicode_escape(out);
    default: return json_fail(error(json_msg::kInvalidEscape));
  }
  return {};
}

JsonResult<std::string> JsonCursor::parse_string() {
  std::string out;
  for (;;) {
    // Plain bytes are copied in runs; bytes of 0x80 and above pass as they are, without a UTF-8
    // check.
    size_t run = index_;
    while (run < text_.size() && text_[run] != '"' && text_[run] != '\\' &&
           static_cast<unsigned char>(text_[run]) >= 0x20) {
      ++run;
    }
    out.append(text_.substr(index_, run - index_));
    index_ = run;
    if (index_ == text_.size()) return json_fail(error(json_msg::kEofString));
    const char c = text_[index_++];
    if (c == '"') return out;
    // A raw byte below 0x20 ends the string here, with the error placed after it.
    if (c != '\\') return json_fail(error(json_msg::kControlCharacter));
    if (auto escaped = parse_escape(out); !escaped) return json_fail(std::move(escaped.error()));
  }
}

JsonResult<void> JsonCursor::ignore_string() {
  for (;;) {
    while (index_ < text_.size() && text_[index_] != '"' && text_[index_] != '\\' &&
           static_cast<unsigned char>(text_[index_]) >= 0x20) {
      ++index_;
    }
    if (index_ == text_.size()) return json_fail(error(json_msg::kEofString));
    const char c = text_[index_];
    if (c == '"') {
      ++index_;
      return {};
    }
    if (c != '\\') return json_fail(error(json_msg::kControlCharacter));
    ++index_;
    if (index_ >= text_.size()) return json_fail(error(json_msg::kEofString));
    const char e = text_[index_++];
    if (e == 'u') {
      if (auto hex = decode_hex_escape(); !hex) return json_fail(std::move(hex.error()));
    } else if (std::string_view("\"\\/bfnrt").find(e) == std::string_view::npos) {
      return json_fail(error(json_msg::kInvalidEscape));
    }
  }
}

JsonResult<void> JsonCursor::parse_ident(std::string_view rest) {
  // Each byte is consumed before it is compared: "nul" at the end fails with EOF while parsing a
  // value, and "nulx" with expected ident.
  for (const char expected : rest) {
    if (index_ >= text_.size()) return json_fail(error(json_msg::kEofValue));
    const char c = text_[index_++];
    if (c != expected) return json_fail(error(json_msg::kExpectedIdent));
  }
  return {};
}

// ---- whole values ----

JsonResult<void> JsonCursor::ignore_value(bool refuse_duplicate_keys) {
  // Nesting is kept on an explicit stack: a hostile text cannot exhaust the
  // call stack however deep it nests. With duplicates refused, each open
  // container also keeps the keys seen in it (none for an array).
  std::vector<char> enclosing;
  // One set per open container, arrays included, so pops stay in step with enclosing.
  std::vector<std::set<std::string>> keys;
  for (;;) {
    auto start = value_start();
    if (!start) return json_fail(std::move(start.error()));
    // Right after an opening bracket a closing bracket may follow, but not a comma.
    bool opened = false;
    switch (*start) {
      case 'n':
        eat();
        if (auto r = parse_ident("ull"); !r) return r;
        break;
      case 't':
        eat();
        if (auto r = parse_ident("rue"); !r) return r;
        break;
      case 'f':
        eat();
        if (auto r = parse_ident("alse"); !r) return r;
        break;
      case '-':
        eat();
        if (auto r = ignore_integer(); !r) return r;
        break;
      case '"':
        eat();
        if (auto r = ignore_string(); !r) return r;
        break;
      case '[':
      case '{':
        eat();
        enclosing.push_back(*start);
        if (refuse_duplicate_keys) keys.emplace_back();
        opened = true;
        break;
      default:
        // Anything but a digit here cannot start a value.
        if (!is_digit(*start)) return json_fail(peek_error(json_msg::kExpectedValue));
        if (auto r = ignore_integer(); !r) return r;
    }
    bool accept_comma = !opened;
    // A scalar outside any container is the whole value.
    if (enclosing.empty()) return {};
    // Close every container that ends here; stop at a comma or a new value.
    for (;;) {
      const char frame = enclosing.back();
      auto next = skip_whitespace();
      if (!next) return json_fail(peek_error(frame == '[' ? json_msg::kEofList : json_msg::kEofObject));
      // A comma ends this pass; the next round reads the following element, or key and value.
      if (*next == ',' && accept_comma) {
        eat();
        break;
      }
      // A matching bracket closes the container; after it, a comma or a further closing bracket
      // may follow.
      if ((*next == ']' && frame == '[') || (*next == '}' && frame == '{')) {
        eat();
        enclosing.pop_back();
        if (refuse_duplicate_keys) keys.pop_back();
        if (enclosing.empty()) return {};
        accept_comma = true;
        continue;
      }
      // After a value, anything but a comma or the matching bracket fails here.
      if (accept_comma) {
        return json_fail(
            peek_error(frame == '[' ? json_msg::kExpectedListCommaOrEnd : json_msg::kExpectedObjectCommaOrEnd));
      }
      // Reached only right after an opening bracket, with the first element or key to follow.
      // Example: "[}" reaches here and then fails with expected value.
      break;
    }
    // In an object, each value after '{' or a comma is preceded by a string key and a colon.
    if (enclosing.back() == '{') {
      auto quote = skip_whitespace();
      if (!quote) return json_fail(peek_error(json_msg::kEofObject));
      if (*quote != '"') return json_fail(peek_error(json_msg::kKeyMustBeString));
      eat();
      if (refuse_duplicate_keys) {
        auto key = parse_string();
        if (!key) return json_fail(std::move(key.error()));
        // Each object has its own set, so a key repeated in a sibling or nested object is allowed;
        // the error is placed after the repeated key.
        if (!keys.back().insert(*key).second) return json_fail(error(duplicate_field_message(*key)));
      } else if (auto r = ignore_string(); !r) {
        return r;
      }
      auto colon = skip_whitespace();
      if (!colon) return json_fail(peek_error(json_msg::kEofObject));
      if (*colon != ':') return json_fail(peek_error(json_msg::kExpectedColon));
      eat();
    }
  }
}

JsonReadError JsonCursor::peek_invalid_type(std::string_view expected) {
  // Scalars are consumed so the error is placed after them; a bracket is not consumed.
  const char c = peek_or_null();
  std::string found;
  switch (c) {
    case 'n':
      eat();
      // A malformed keyword yields its syntax error instead of the type error.
      if (auto r = parse_ident("ull"); !r) return r.error();
      found = "null";
      break;
    case 't':
      eat();
      if (auto r = parse_ident("rue"); !r) return r.error();
      found = "boolean `true`";
      break;
    case 'f':
      eat();
      if (auto r = parse_ident("alse"); !r) return r.error();
      found = "boolean `false`";
      break;
    case '"': {
      eat();
      auto s = parse_string();
      if (!s) return s.error();
      found = "string " + debug_quoted(*s);
      break;
    }
    case '[': found = "sequence"; break;
    case '{': found = "map"; break;
    default: {
      const bool negative = c == '-';
      // A byte that cannot start a value gives a syntax error rather than a type error.
      if (!negative && !is_digit(c)) return peek_error(json_msg::kExpectedValue);
      if (negative) eat();
      auto n = parse_integer(!negative);
      if (!n) return n.error();
      found = n->describe();
    }
  }
  return error(invalid_type_message(found, expected));
}

// ---- containers ----

JsonResult<bool> JsonCursor::next_key(bool& first, std::string& key) {
  // The caller starts `first` as true and keeps it across the calls for one object; it stays true
  // until the first key is read.
  auto c = skip_whitespace();
  if (!c) return json_fail(peek_error(json_msg::kEofObject));
  // The closing brace is left for end_map to consume.
  if (*c == '}') return false;
  if (*c == ',' && !first) {
    eat();
    c = skip_whitespace();
  } else if (first) {
    first = false;
  } else {
    return json_fail(peek_error(json_msg::kExpectedObjectCommaOrEnd));
  }
  if (!c) return json_fail(peek_error(json_msg::kEofValue));
  // Example: {"a":1,} fails here with trailing comma.
  if (*c == '}') return json_fail(peek_error(json_msg::kTrailingComma));
  if (*c != '"') return json_fail(peek_error(json_msg::kKeyMustBeString));
  eat();
  auto s = parse_string();
  if (!s) return json_fail(std::move(s.error()));
  key = std::move(*s);
  return true;
}

JsonResult<void> JsonCursor::object_colon() {
  auto c = skip_whitespace();
  if (!c) return json_fail(peek_error(json_msg::kEofObject));
  if (*c != ':') return json_fail(peek_error(json_msg::kExpectedColon));
  eat();
  return {};
}

JsonResult<bool> JsonCursor::has_next_element(bool& first) {
  auto c = skip_whitespace();
  if (!c) return json_fail(peek_error(json_msg::kEofList));
  if (*c == ']') return false;
  // The first element is not checked here; the element reader reports what stands there.
  if (first) {
    first = false;
    return true;
  }
  if (*c != ',') return json_fail(peek_error(json_msg::kExpectedListCommaOrEnd));
  eat();
  c = skip_whitespace();
  if (!c) return json_fail(peek_error(json_msg::kEofValue));
  // Example: [1,] fails here with trailing comma.
  if (*c == ']') return json_fail(peek_error(json_msg::kTrailingComma));
  return true;
}

JsonResult<void> JsonCursor::end_map() {
  auto c = skip_whitespace();
  if (!c) return json_fail(peek_error(json_msg::kEofObject));
  if (*c == '}') {
    eat();
    return {};
  }
  if (*c == ',') return json_fail(peek_error(json_msg::kTrailingComma));
  return json_fail(peek_error(json_msg::kTrailingCharacters));
}

JsonResult<void> JsonCursor::end_seq() {
  auto c = skip_whitespace();
  if (!c) return json_fail(peek_error(json_msg::kEofList));
  if (*c == ']') {
    eat();
    return {};
  }
  // After the comma, a closing bracket means a trailing comma; anything else, or the end, gives
  // trailing characters.
  if (*c == ',') {
    eat();
    auto next = skip_whitespace();
    return json_fail(peek_error(next == ']' ? json_msg::kTrailingComma : json_msg::kTrailingCharacters));
  }
  return json_fail(peek_error(json_msg::kTrailingCharacters));
}

// ---- scalars ----

JsonResult<std::string> read_json_string(JsonCursor& c, std::string_view expected) {
  auto start = c.value_start();
  if (!start) return json_fail(std::move(start.error()));
  if (*start != '"') return json_fail(c.fix_position(c.peek_invalid_type(expected)));
  c.eat();
  return c.parse_string();
}

JsonResult<bool> read_json_bool(JsonCursor& c) {
  auto start = c.value_start();
  if (!start) return json_fail(std::move(start.error()));
  // Only t or f can start a boolean; the rest of the keyword is checked after eating its first
  // byte.
  if (*start != 't' && *start != 'f') return json_fail(c.fix_position(c.peek_invalid_type("a boolean")));
  c.eat();
  const bool value = *start == 't';
  if (auto r = c.parse_ident(value ? "rue" : "alse"); !r) return json_fail(std::move(r.error()));
  return value;
}

}  // namespace corvane::util
