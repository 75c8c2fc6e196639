// Read with util::JsonCursor so that a journal that is not JSON fails with
// the same wording and position as the journal reader itself.
#include "verification/journal_progress.h"

#include <string>
#include <utility>

#include "util/json_cursor.h"
#include "util/utf8.h"

namespace corvane {
namespace {

using util::json_fail;
using util::JsonCursor;
using util::JsonResult;

struct Members {
  bool after_present = false;  // present and not null
  bool restoring = false;      // present and exactly true
};

// Reads one value and tells whether it is `literal` ("null" or "true"),
// whatever its shape; a later key of the same name replaces the answer.
JsonResult<bool> value_is(JsonCursor& c, char first, std::string_view rest) {
  auto start = c.value_start();
  if (!start) return json_fail(std::move(start.error()));
  if (*start != first) {
    auto skipped = c.ignore_value();
    if (!skipped) return json_fail(std::move(skipped.error()));
    return false;
  }
  c.eat();
  auto ident = c.parse_ident(rest);
  if (!ident) return json_fail(std::move(ident.error()));
  return true;
}

JsonResult<Members> read_members(JsonCursor& c) {
  Members members;
  bool first = true;
  std::string key;
  for (;;) {
    auto more = c.next_key(first, key);
    if (!more) return json_fail(std::move(more.error()));
    if (!*more) return members;
    if (auto colon = c.object_colon(); !colon) return json_fail(std::move(colon.error()));
    if (key == "after") {
      auto null = value_is(c, 'n', "ull");
      if (!null) return json_fail(std::move(null.error()));
      members.after_present = !*null;
    } else if (key == "restoring") {
      auto truth = value_is(c, 't', "rue");
      if (!truth) return json_fail(std::move(truth.error()));
      members.restoring = *truth;
    } else if (auto skipped = c.ignore_value(); !skipped) {
      return json_fail(std::move(skipped.error()));
    }
  }
}

JsonResult<Members> read_top(JsonCursor& c) {
  auto start = c.value_start();
  if (!start) return json_fail(std::move(start.error()));
  if (*start != '{') {
    auto skipped = c.ignore_value();
    if (!skipped) return json_fail(std::move(skipped.error()));
    return Members{};
  }
  c.eat();
  auto members = read_members(c);
  if (!members) return members;
  if (auto closed = c.end_map(); !closed) return json_fail(std::move(closed.error()));
  return members;
}

}  // namespace

Result<bool> journal_unfinished(std::string_view text) {
  if (!util::is_valid_utf8(text)) return fail(std::string(util::json_msg::kNotUtf8));
  JsonCursor c(text);
  auto members = read_top(c);
  if (!members) return fail(members.error().to_error());
  if (auto end = c.end(); !end) return fail(end.error().to_error());
  return !members->after_present || members->restoring;
}

}  // namespace corvane
