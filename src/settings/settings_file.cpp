// The settings are read with util::JsonCursor: unlike a general JSON library
// it rejects a key given twice in any object, known or not, and hands over a
// number's text, so that an integer is told from a number with a fraction or
// an exponent by how it is written ("-0" is an integer, "0.0" is not) and a
// float field takes any JSON number, even one beyond the range of a double.
#include "settings/settings_file.h"

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <set>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "platform/env.h"
#include "platform/files.h"
#include "util/path_text.h"
#include "util/utf8.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;

// The application writes a few hundred bytes, some tens more per game it
// keeps settings for; a larger file is not its settings and gives the
// defaults, like any file that cannot be read. The bound keeps the parsed
// per-game map small.
constexpr uint64_t kSettingsMaxBytes = 256 * 1024;
using util::json_fail;
using util::JsonCursor;
using util::JsonReadError;
using util::JsonResult;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The text of the number at the cursor; any other value is an "invalid type"
// for `expected`.
JsonResult<std::string_view> read_number(JsonCursor& c, std::string_view expected) {
  auto start = c.value_start();
  if (!start) return json_fail(std::move(start.error()));
  if (*start != '-' && !is_digit(*start)) return json_fail(c.fix_position(c.peek_invalid_type(expected)));
  return c.number_text();
}

JsonResult<void> read_value(JsonCursor& c, int32_t& out) {
  constexpr std::string_view kExpected = "i32";
  auto text = read_number(c, kExpected);
  if (!text) return json_fail(std::move(text.error()));
  const bool negative = text->front() == '-';
  const std::string_view digits = text->substr(negative ? 1 : 0);
  if (!std::all_of(digits.begin(), digits.end(), is_digit)) {
    return json_fail(c.error(util::invalid_type_message(fmt::format("floating point `{}`", *text), kExpected)));
  }
  // The grammar allows no leading zero: more than ten digits is out of range.
  int64_t value = 0;
  for (const char d : digits.substr(0, 11)) value = value * 10 + (d - '0');
  if (negative) value = -value;
  if (digits.size() > 10 || value < INT32_MIN || value > INT32_MAX) {
    return json_fail(c.error(util::invalid_value_message(fmt::format("integer `{}`", *text), kExpected)));
  }
  out = static_cast<int32_t>(value);
  return {};
}

// The single-precision value nearest to the number as written: rounded once,
// infinite beyond the largest float, zero below the smallest.
JsonResult<void> read_value(JsonCursor& c, float& out) {
  auto text = read_number(c, "f32");
  if (!text) return json_fail(std::move(text.error()));
  // The C locale's strtof reads JSON's number grammar exactly (a "." point,
  // an optional exponent); errno's ERANGE only says the result is infinite or
  // tiny, and the value returned is the rounded one either way.
  const std::string copy(*text);
  out = std::strtof(copy.c_str(), nullptr);
  return {};
}

JsonResult<void> read_value(JsonCursor& c, bool& out) {
  auto value = util::read_json_bool(c);
  if (!value) return json_fail(std::move(value.error()));
  out = *value;
  return {};
}

JsonResult<void> read_value(JsonCursor& c, std::string& out) {
  auto value = util::read_json_string(c);
  if (!value) return json_fail(std::move(value.error()));
  out = std::move(*value);
  return {};
}

JsonResult<void> read_value(JsonCursor& c, KnobDefaults& out);
JsonResult<void> read_value(JsonCursor& c, OverlayDefaults& out);
JsonResult<void> read_value(JsonCursor& c, GameOverride& out);
JsonResult<void> read_value(JsonCursor& c, std::map<std::string, GameOverride>& out);

// Null, accepted only where a field is optional, means "not set".
template <class T>
JsonResult<void> read_value(JsonCursor& c, std::optional<T>& out) {
  auto start = c.value_start();
  if (!start) return json_fail(std::move(start.error()));
  if (*start == 'n') {
    c.eat();
    if (auto r = c.parse_ident("ull"); !r) return json_fail(std::move(r.error()));
    out.reset();
    return {};
  }
  T value{};
  if (auto r = read_value(c, value); !r) return r;
  out = std::move(value);
  return {};
}

template <class T>
struct Field {
  std::string_view name;
  std::function<JsonResult<void>(JsonCursor&, T&)> read;
};

template <class T, class M>
Field<T> field(std::string_view name, M T::*member) {
  return {name, [member](JsonCursor& c, T& record) { return read_value(c, record.*member); }};
}

// A record written as an object of its fields (unknown keys skipped with
// their values, any key given twice refused, in the skipped values too) or as an array of them in order (missing
// trailing fields keep their defaults).
template <class T>
JsonResult<T> read_fields(JsonCursor& c, std::string_view expected, const std::vector<Field<T>>& fields) {
  auto members = [&](JsonCursor& cursor) -> JsonResult<T> {
    T record;
    std::vector<bool> seen(fields.size(), false);
    std::set<std::string> unknown_seen;
    bool first = true;
    std::string key;
    for (;;) {
      auto more = cursor.next_key(first, key);
      if (!more) return json_fail(std::move(more.error()));
      if (!*more) return record;
      if (auto colon = cursor.object_colon(); !colon) return json_fail(std::move(colon.error()));
      size_t index = 0;
      while (index < fields.size() && fields[index].name != key) ++index;
      if (index == fields.size()) {
        if (!unknown_seen.insert(key).second) return json_fail(JsonReadError{util::duplicate_field_message(key)});
        auto skipped = cursor.ignore_value(/*refuse_duplicate_keys=*/true);
        if (!skipped) return json_fail(std::move(skipped.error()));
        continue;
      }
      if (seen[index]) return json_fail(JsonReadError{util::duplicate_field_message(key)});
      seen[index] = true;
      if (auto r = fields[index].read(cursor, record); !r) return json_fail(std::move(r.error()));
    }
  };
  auto elements = [&](JsonCursor& cursor) -> JsonResult<T> {
    T record;
    bool first = true;
    for (const Field<T>& f : fields) {
      auto more = cursor.has_next_element(first);
      if (!more) return json_fail(std::move(more.error()));
      if (!*more) break;
      if (auto r = f.read(cursor, record); !r) return json_fail(std::move(r.error()));
    }
    return record;
  };
  return util::read_record<T>(c, expected, members, elements);
}

template <class T>
JsonResult<void> read_record_into(JsonResult<T> (*reader)(JsonCursor&), JsonCursor& c, T& out) {
  auto value = reader(c);
  if (!value) return json_fail(std::move(value.error()));
  out = std::move(*value);
  return {};
}

JsonResult<void> read_value(JsonCursor& c, KnobDefaults& out) { return read_record_into(read_knob_defaults, c, out); }
JsonResult<void> read_value(JsonCursor& c, OverlayDefaults& out) {
  return read_record_into(read_overlay_defaults, c, out);
}
JsonResult<void> read_value(JsonCursor& c, std::map<std::string, GameOverride>& out) {
  return read_record_into(read_game_overrides, c, out);
}

JsonResult<void> read_value(JsonCursor& c, GameOverride& out) {
  static const std::vector<Field<GameOverride>> kFields = {
      field("api", &GameOverride::api),
      field("mode", &GameOverride::mode),
  };
  auto value = read_fields(c, "struct GameOverride", kFields);
  if (!value) return json_fail(std::move(value.error()));
  out = std::move(*value);
  return {};
}

JsonResult<Settings> read_settings(JsonCursor& c) {
  static const std::vector<Field<Settings>> kFields = {
      field("quality", &Settings::quality),
      field("knobs", &Settings::knobs),
      field("overlay", &Settings::overlay),
      field("advanced_open", &Settings::advanced_open),
      field("renodx_stable_only", &Settings::renodx_stable_only),
      field("sort_newest", &Settings::sort_newest),
      field("game_overrides", &Settings::game_overrides),
  };
  return read_fields(c, "struct Settings", kFields);
}

}  // namespace

util::JsonResult<KnobDefaults> read_knob_defaults(util::JsonCursor& cursor) {
  static const std::vector<Field<KnobDefaults>> kFields = {
      field("work_resolution", &KnobDefaults::work_resolution),
      field("ofa_enabled", &KnobDefaults::ofa_enabled),
      field("ofa_grid", &KnobDefaults::ofa_grid),
      field("ofa_perf", &KnobDefaults::ofa_perf),
      field("reset_mode", &KnobDefaults::reset_mode),
      field("light_stab", &KnobDefaults::light_stab),
      field("engine_velocity", &KnobDefaults::engine_velocity),
      field("appearance_mask", &KnobDefaults::appearance_mask),
      field("lighting_mask", &KnobDefaults::lighting_mask),
      field("detail_mask", &KnobDefaults::detail_mask),
      field("appearance_threshold", &KnobDefaults::appearance_threshold),
      field("lighting_threshold", &KnobDefaults::lighting_threshold),
      field("detail_threshold", &KnobDefaults::detail_threshold),
  };
  return read_fields(cursor, "struct KnobDefaults", kFields);
}

util::JsonResult<OverlayDefaults> read_overlay_defaults(util::JsonCursor& cursor) {
  static const std::vector<Field<OverlayDefaults>> kFields = {
      field("log_detail", &OverlayDefaults::log_detail),
      field("evaluate_stride", &OverlayDefaults::evaluate_stride),
      field("log_frames", &OverlayDefaults::log_frames),
  };
  return read_fields(cursor, "struct OverlayDefaults", kFields);
}

util::JsonResult<std::map<std::string, GameOverride>> read_game_overrides(util::JsonCursor& cursor) {
  auto entries = [](JsonCursor& c) -> JsonResult<std::map<std::string, GameOverride>> {
    std::map<std::string, GameOverride> overrides;
    bool first = true;
    std::string key;
    for (;;) {
      auto more = c.next_key(first, key);
      if (!more) return json_fail(std::move(more.error()));
      if (!*more) return overrides;
      if (overrides.contains(key)) return json_fail(JsonReadError{util::duplicate_field_message(key)});
      if (auto colon = c.object_colon(); !colon) return json_fail(std::move(colon.error()));
      GameOverride entry;
      if (auto r = read_value(c, entry); !r) return json_fail(std::move(r.error()));
      overrides.emplace(std::move(key), std::move(entry));
    }
  };
  return util::read_object<std::map<std::string, GameOverride>>(cursor, "a map", entries);
}

fs::path settings_path() {
  const auto local = platform::env_text("LOCALAPPDATA");
  const fs::path base = local ? util::utf8_path(*local) : fs::path(".");
  return base / "velmora" / "settings.json";
}

Settings default_settings() { return Settings{}; }

Result<Settings> parse_settings(std::string_view text) {
  JsonCursor c(text);
  auto settings = read_settings(c);
  if (!settings) return fail(settings.error().to_error());
  if (auto end = c.end(); !end) return fail(end.error().to_error());
  return std::move(*settings);
}

Settings load_settings() {
  auto bytes = platform::read_file(settings_path(), kSettingsMaxBytes);
  if (!bytes || !util::is_valid_utf8(*bytes)) return default_settings();
  auto settings = parse_settings(*bytes);
  return settings ? std::move(*settings) : default_settings();
}

}  // namespace corvane
