// The journal reader is hand-written on util::JsonCursor because its messages
// and their line and column positions are part of what the user sees; a
// general JSON library words and places its errors differently.
#include <utility>

#include "journal/journal.h"
#include "util/json_cursor.h"
#include "util/utf8.h"

namespace corvane {
namespace {

using util::json_fail;
using util::JsonCursor;
using util::JsonReadError;
using util::JsonResult;

// Passed to read_whole_record as the wording of the expected record when the text holds neither
// the object nor the array form.
constexpr std::string_view kJournalExpected = "struct Journal";
// Used for a too-short array form. Only `before` and `after` are required there, so the message
// appears after zero or one element.
constexpr std::string_view kJournalLength = "struct Journal with 4 elements";
constexpr std::string_view kMapExpected = "a map";
// A log mark is the two-element array [size, digest] that format_journal writes.
constexpr std::string_view kLogMarkExpected = "a tuple of size 2";

// An object of string keys whose values `read_value` reads; a later entry
// with the same key replaces an earlier one.
template <class V, class ReadValue>
JsonResult<std::map<std::string, V>> read_map(JsonCursor& c, ReadValue read_value) {
  using Map = std::map<std::string, V>;
  // The keys are not checked for order or form here. An empty object gives an empty map, and for a
  // duplicate key insert_or_assign keeps the last value.
  return util::read_object<Map>(c, kMapExpected, [&](JsonCursor& c) -> JsonResult<Map> {
    Map map;
    bool first = true;
    std::string key;
    for (;;) {
      auto more = c.next_key(first, key);
      if (!more) return json_fail(std::move(more.error()));
      if (!*more) return map;
      if (auto colon = c.object_colon(); !colon) return json_fail(std::move(colon.error()));
      auto value = read_value(c);
      if (!value) return json_fail(std::move(value.error()));
      // Journals are written in key order: the end is the usual place.
      map.insert_or_assign(map.end(), std::move(key), std::move(*value));
    }
  });
}

JsonResult<Inventory> read_inventory(JsonCursor& c) {
  return read_map<std::string>(c, [](JsonCursor& c) { return util::read_json_string(c); });
}

// `after` may be JSON null, which gives an empty optional and is distinct from an empty inventory
// `{}`. Only a leading 'n' takes the null branch. Any other first character goes to
// read_inventory, which reports its own "a map" error.
JsonResult<std::optional<Inventory>> read_optional_inventory(JsonCursor& c) {
  if (c.skip_whitespace() == 'n') {
    c.eat();
    if (auto r = c.parse_ident("ull"); !r) return json_fail(std::move(r.error()));
    return std::optional<Inventory>();
  }
  auto inventory = read_inventory(c);
  if (!inventory) return json_fail(std::move(inventory.error()));
  return std::optional<Inventory>(std::move(*inventory));
}

// Both elements are required. An empty array fails with length 0, and an array holding only the
// size fails with length 1. The size must fit an unsigned 64-bit integer.
JsonResult<LogMark> read_log_mark(JsonCursor& c) {
  return util::read_array<LogMark>(c, kLogMarkExpected, [](JsonCursor& c) -> JsonResult<LogMark> {
    bool first = true;
    LogMark mark;
    auto more = c.has_next_element(first);
    if (!more) return json_fail(std::move(more.error()));
    if (!*more) return json_fail(JsonReadError{util::invalid_length_message(0, kLogMarkExpected)});
    auto size = util::read_json_u64(c);
    if (!size) return json_fail(std::move(size.error()));
    mark.size = *size;
    more = c.has_next_element(first);
    if (!more) return json_fail(std::move(more.error()));
    if (!*more) return json_fail(JsonReadError{util::invalid_length_message(1, kLogMarkExpected)});
    auto digest = util::read_json_string(c);
    if (!digest) return json_fail(std::move(digest.error()));
    mark.sha256 = std::move(*digest);
    return mark;
  });
}

JsonResult<std::map<std::string, LogMark>> read_logs(JsonCursor& c) { return read_map<LogMark>(c, read_log_mark); }

// Object form: fields come in any order and unknown keys have their values skipped. Only `before`
// is required. A missing `after` stays absent, missing `logs` is empty, and a missing `restoring`
// is false.
JsonResult<Journal> visit_journal_object(JsonCursor& c) {
  std::optional<Inventory> before;
  // Nested optional: the outer level records that the key was seen, so "after": null still counts
  // as seen.
  std::optional<std::optional<Inventory>> after;
  std::optional<std::map<std::string, LogMark>> logs;
  std::optional<bool> restoring;
  bool first = true;
  std::string key;
  for (;;) {
    auto more = c.next_key(first, key);
    if (!more) return json_fail(std::move(more.error()));
    if (!*more) break;
    const bool known = key == "before" || key == "after" || key == "logs" || key == "restoring";
    const bool seen = (key == "before" && before) || (key == "after" && after) || (key == "logs" && logs) ||
                      (key == "restoring" && restoring);
    // A repeated known key fails before its value is read. This holds even when its first value
    // was null.
    if (seen) return json_fail(JsonReadError{util::duplicate_field_message(key)});
    if (auto colon = c.object_colon(); !colon) return json_fail(std::move(colon.error()));
    // Starts as success; each branch stores a read failure here so that one check ends the loop.
    JsonResult<void> read{};
    if (!known) {
      read = c.ignore_value();
    } else if (key == "before") {
      auto v = read_inventory(c);
      if (v)
        before = std::move(*v);
      else
        read = json_fail(std::move(v.error()));
    } else if (key == "after") {
      auto v = read_optional_inventory(c);
      if (v)
        after = std::move(*v);
      else
        read = json_fail(std::move(v.error()));
    } else if (key == "logs") {
      auto v = read_logs(c);
      if (v)
        logs = std::move(*v);
      else
        read = json_fail(std::move(v.error()));
    } else {
      auto v = util::read_json_bool(c);
      if (v)
        restoring = *v;
      else
        read = json_fail(std::move(v.error()));
    }
    if (!read) return json_fail(std::move(read.error()));
  }
  if (!before) return json_fail(JsonReadError{util::missing_field_message("before")});
  Journal journal;
  journal.before = std::move(*before);
  if (after) journal.after = std::move(*after);
  if (logs) journal.logs = std::move(*logs);
  journal.restoring = restoring.value_or(false);
  return journal;
}

// Array form, by position: [before, after, logs, restoring]. The first two elements are required,
// while logs and restoring may be left off from the end.
JsonResult<Journal> visit_journal_array(JsonCursor& c) {
  Journal journal;
  bool first = true;
  auto more = c.has_next_element(first);
  if (!more) return json_fail(std::move(more.error()));
  if (!*more) return json_fail(JsonReadError{util::invalid_length_message(0, kJournalLength)});
  auto before = read_inventory(c);
  if (!before) return json_fail(std::move(before.error()));
  journal.before = std::move(*before);

  more = c.has_next_element(first);
  if (!more) return json_fail(std::move(more.error()));
  if (!*more) return json_fail(JsonReadError{util::invalid_length_message(1, kJournalLength)});
  auto after = read_optional_inventory(c);
  if (!after) return json_fail(std::move(after.error()));
  journal.after = std::move(*after);

  more = c.has_next_element(first);
  if (!more) return json_fail(std::move(more.error()));
  // Logs can only be given positionally when after is given. For example, [{}, null] yields empty
  // logs and restoring false.
  if (*more) {
    auto logs = read_logs(c);
    if (!logs) return json_fail(std::move(logs.error()));
    journal.logs = std::move(*logs);
  }
  more = c.has_next_element(first);
  if (!more) return json_fail(std::move(more.error()));
  if (*more) {
    auto restoring = util::read_json_bool(c);
    if (!restoring) return json_fail(std::move(restoring.error()));
    journal.restoring = *restoring;
  }
  return journal;
}

}  // namespace

// Invalid UTF-8 is refused before any parsing, so this error carries no line or column.
// Well-formed text goes to read_whole_record with both visitors, one for the object form and one
// for the array form.
Result<Journal> read_journal(std::string_view text) {
  if (!util::is_valid_utf8(text)) return fail(std::string(util::json_msg::kNotUtf8));
  return util::read_whole_record<Journal>(text, kJournalExpected, visit_journal_object, visit_journal_array);
}

}  // namespace corvane
