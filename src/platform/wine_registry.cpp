#include "platform/wine_registry.h"

#include <algorithm>
#include <array>
#include <vector>

#include "util/ascii_case.h"
#include "util/utf8.h"

// Wine's registry file format has no library; this follows the reader in
// Wine's server (load_registry, load_key, load_value, parse_strW, parse_hex).
namespace corvane::platform::wine {
namespace {

constexpr std::string_view kHeader = "WINE REGISTRY Version 2";
constexpr std::string_view kRootComment = ";; All keys relative to ";

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

// Hex digits by byte, -1 for every other byte: hex values fill most of a
// registry file, and a pass reads them all.
constexpr auto kHexDigits = [] {
  std::array<signed char, 256> table{};
  for (int c = 0; c < 256; ++c) {
    table[c] = c >= '0' && c <= '9'   ? static_cast<signed char>(c - '0')
               : c >= 'a' && c <= 'f' ? static_cast<signed char>(c - 'a' + 10)
               : c >= 'A' && c <= 'F' ? static_cast<signed char>(c - 'A' + 10)
                                      : -1;
  }
  return table;
}();

int hex_value(char c) { return kHexDigits[static_cast<unsigned char>(c)]; }

void skip_spaces(std::string_view s, size_t& pos) {
  while (pos < s.size() && is_space(s[pos])) ++pos;
}

bool starts_with_at(std::string_view s, size_t pos, std::string_view prefix) {
  return s.substr(pos, prefix.size()) == prefix;
}

// Wine's C-string reader stops at a NUL byte; the line end's "\r" goes first.
std::string_view trim_line(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  if (const size_t nul = line.find('\0'); nul != std::string_view::npos) line = line.substr(0, nul);
  return line;
}

// One unescaped character: ASCII as is, a valid UTF-8 sequence as its
// UTF-16 units, any other byte as U+FFFD. Wine itself writes only ASCII.
void append_raw(std::string_view s, size_t& pos, std::u16string& out) {
  if (static_cast<unsigned char>(s[pos]) < 0x80) {
    out.push_back(static_cast<char16_t>(s[pos]));
    ++pos;
    return;
  }
  if (const auto c = util::decode_utf8_at(s, pos)) {
    out += util::utf8_to_utf16(s.substr(pos, c->length));
    pos += c->length;
  } else {
    out.push_back(u'\uFFFD');
    ++pos;
  }
}

// An escaped string up to `end_char`, which must follow; `pos` ends past it.
bool parse_escaped(std::string_view s, size_t& pos, char end_char, std::u16string& out) {
  while (pos < s.size() && s[pos] != end_char) {
    if (s[pos] != '\\') {
      append_raw(s, pos, out);
      continue;
    }
    if (++pos >= s.size()) return false;
    const char c = s[pos];
    switch (c) {
      case 'a':
        out.push_back(u'\a');
        ++pos;
        break;
      case 'b':
        out.push_back(u'\b');
        ++pos;
        break;
      case 'e':
        out.push_back(char16_t{0x1B});
        ++pos;
        break;
      case 'f':
        out.push_back(u'\f');
        ++pos;
        break;
      case 'n':
        out.push_back(u'\n');
        ++pos;
        break;
      case 'r':
        out.push_back(u'\r');
        ++pos;
        break;
      case 't':
        out.push_back(u'\t');
        ++pos;
        break;
      case 'v':
        out.push_back(u'\v');
        ++pos;
        break;
      case 'x': {
        ++pos;
        if (pos >= s.size() || hex_value(s[pos]) < 0) {
          out.push_back(u'x');
          break;
        }
        uint32_t unit = 0;
        for (int digits = 0; digits < 4 && pos < s.size() && hex_value(s[pos]) >= 0; ++digits, ++pos) {
          unit = unit * 16 + static_cast<uint32_t>(hex_value(s[pos]));
        }
        out.push_back(static_cast<char16_t>(unit));
        break;
      }
      default:
        if (c >= '0' && c <= '7') {
          uint32_t unit = 0;
          for (int digits = 0; digits < 3 && pos < s.size() && s[pos] >= '0' && s[pos] <= '7'; ++digits, ++pos) {
            unit = unit * 8 + static_cast<uint32_t>(s[pos] - '0');
          }
          out.push_back(static_cast<char16_t>(unit));
        } else {
          append_raw(s, pos, out);  // "\\", "\"", "\[", "\]" and any other
        }
    }
  }
  if (pos >= s.size()) return false;
  ++pos;
  return true;
}

std::string utf16le_bytes(std::u16string_view units) {
  std::string bytes;
  bytes.reserve(units.size() * 2);
  for (const char16_t unit : units) {
    bytes.push_back(static_cast<char>(unit & 0xFF));
    bytes.push_back(static_cast<char>(unit >> 8));
  }
  return bytes;
}

// Up to 8 hex digits as a number; `pos` ends past them.
bool parse_hex_number(std::string_view s, size_t& pos, uint32_t& number) {
  const size_t start = pos;
  number = 0;
  while (pos < s.size() && hex_value(s[pos]) >= 0) {
    if (pos - start == 8) return false;
    number = number * 16 + static_cast<uint32_t>(hex_value(s[pos]));
    ++pos;
  }
  return pos > start;
}

// Appends a byte unless the value has outgrown what the pass keeps.
void append_byte(RegValue& value, char byte, size_t max_bytes) {
  if (value.oversized) return;
  if (value.data.size() >= max_bytes) {
    value.oversized = true;
    value.data.clear();
    value.data.shrink_to_fit();
    return;
  }
  value.data.push_back(byte);
}

// Comma-separated hex bytes; a line ending in "\" continues on the next.
bool parse_hex_bytes(std::string_view line, size_t pos, RegLineSource& lines, RegValue& value, size_t max_bytes) {
  for (;;) {
    while (pos < line.size() && hex_value(line[pos]) >= 0) {
      uint32_t byte = 0;
      while (pos < line.size() && hex_value(line[pos]) >= 0) {
        byte = byte * 16 + static_cast<uint32_t>(hex_value(line[pos]));
        if (byte > 0xFF) return false;
        ++pos;
      }
      append_byte(value, static_cast<char>(byte), max_bytes);
      skip_spaces(line, pos);
      if (pos < line.size() && line[pos] == ',') ++pos;
      skip_spaces(line, pos);
    }
    if (pos >= line.size() || line[pos] != '\\') return true;
    if (!lines.next(line)) return false;
    pos = 0;
    skip_spaces(line, pos);
  }
}

bool parse_string_data(std::string_view line, size_t pos, RegValue& value, size_t max_bytes) {
  std::u16string units;
  if (!parse_escaped(line, pos, '"', units)) return false;
  units.push_back(u'\0');
  if (units.size() * 2 > max_bytes) {
    value.oversized = true;
    return true;
  }
  value.data = utf16le_bytes(units);
  return true;
}

// The data after "=": "text", str:"", str(2):"", str(7):"", dword:, hex:, hex(N):.
bool parse_value_data(std::string_view line, size_t pos, RegLineSource& lines, RegValue& value, size_t max_bytes) {
  struct StringForm {
    std::string_view prefix;
    uint32_t type;
  };
  static constexpr StringForm kStringForms[] = {
      {"\"", kRegSz}, {"str:\"", kRegSz}, {"str(2):\"", kRegExpandSz}, {"str(7):\"", kRegMultiSz}};
  for (const StringForm& form : kStringForms) {
    if (starts_with_at(line, pos, form.prefix)) {
      value.type = form.type;
      return parse_string_data(line, pos + form.prefix.size(), value, max_bytes);
    }
  }
  if (starts_with_at(line, pos, "dword:")) {
    pos += 6;
    skip_spaces(line, pos);
    uint32_t number = 0;
    if (!parse_hex_number(line, pos, number)) return false;
    value.type = kRegDword;
    if (max_bytes < 4) {
      value.oversized = true;
      return true;
    }
    value.data = {static_cast<char>(number & 0xFF), static_cast<char>((number >> 8) & 0xFF),
                  static_cast<char>((number >> 16) & 0xFF), static_cast<char>(number >> 24)};
    return true;
  }
  if (starts_with_at(line, pos, "hex:")) {
    value.type = kRegBinary;
    return parse_hex_bytes(line, pos + 4, lines, value, max_bytes);
  }
  if (starts_with_at(line, pos, "hex(")) {
    pos += 4;
    if (!parse_hex_number(line, pos, value.type) || !starts_with_at(line, pos, "):")) return false;
    return parse_hex_bytes(line, pos + 2, lines, value, max_bytes);
  }
  return false;
}

// `"Name"=data` or `@=data`, `pos` at its first character.
bool parse_value_line(std::string_view line, size_t pos, RegLineSource& lines, RegValue& value, size_t max_bytes) {
  std::u16string name;
  if (line[pos] == '@') {
    ++pos;
  } else {
    ++pos;
    if (!parse_escaped(line, pos, '"', name)) return false;
  }
  value.name = util::utf16_to_utf8(name);
  skip_spaces(line, pos);
  if (pos >= line.size() || line[pos] != '=') return false;
  ++pos;
  skip_spaces(line, pos);
  return parse_value_data(line, pos, lines, value, max_bytes);
}

// A tree of keys built from a whole file: every section is wanted.
class TreeSink : public RegScanSink {
 public:
  explicit TreeSink(RegHive& hive) : hive_(hive) {}

  void root_path(std::string path) override { hive_.root_path = std::move(path); }

  bool section(const std::vector<std::string_view>& names) override {
    RegKey* key = &hive_.root;
    for (const std::string_view name : names) {
      auto& slot = key->subkeys[fold_name(name)];
      if (!slot) {
        slot = std::make_unique<RegKey>();
        slot->name = std::string(name);
      }
      key = slot.get();
    }
    current_ = key;
    return true;
  }

  void value(RegValue&& value) override {
    std::string folded = fold_name(value.name);
    current_->values[std::move(folded)] = std::move(value);
  }

  void link() override { current_->is_link = true; }

 private:
  RegHive& hive_;
  RegKey* current_ = nullptr;
};

// The path of a section line as parse_escaped and a conversion back to UTF-8
// make it, for the usual line: ASCII whose only escape is "\\\\". False for
// any other line, which takes the full way.
bool plain_section_path(std::string_view line, size_t pos, std::string& path) {
  path.clear();
  while (pos < line.size()) {
    const char c = line[pos];
    if (c == ']') return true;
    if (static_cast<unsigned char>(c) >= 0x80) return false;
    if (c == '\\') {
      if (pos + 1 >= line.size() || line[pos + 1] != '\\') return false;
      ++pos;
    }
    path.push_back(c);
    ++pos;
  }
  return false;
}

// Only a value in the hex forms ("=hex:" or "=hex(N):") can go on past its
// line, and only through a "\": a line without both is passed over whole
// when its section is not wanted.
bool may_continue(std::string_view line) {
  return line.find('\\') != std::string_view::npos && line.find("hex") != std::string_view::npos;
}

std::string unescape_header_path(std::string_view text) {
  std::u16string units;
  size_t pos = 0;
  while (pos < text.size()) {
    if (text[pos] == '\\' && pos + 1 < text.size()) ++pos;
    append_raw(text, pos, units);
  }
  return util::utf16_to_utf8(units);
}

}  // namespace

std::string fold_name(std::string_view name) { return util::ascii_lowercase(name); }

std::u16string utf16le_units(std::string_view bytes) {
  std::u16string units;
  units.reserve(bytes.size() / 2);
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    units.push_back(
        static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) | (static_cast<unsigned char>(bytes[i + 1]) << 8)));
  }
  return units;
}

const RegValue* RegKey::value(std::string_view name) const {
  const auto it = values.find(fold_name(name));
  return it == values.end() ? nullptr : &it->second;
}

const RegKey* RegKey::subkey(std::string_view name) const {
  const auto it = subkeys.find(fold_name(name));
  return it == subkeys.end() ? nullptr : it->second.get();
}

const RegKey* RegHive::find(std::string_view path) const {
  // Owned copies: a link replaces the walked prefix with its target's parts.
  std::vector<std::string> parts;
  for (const std::string_view part : split_key_path(path)) parts.emplace_back(part);
  const RegKey* key = &root;
  size_t hops = 0;
  for (size_t i = 0; i < parts.size(); ++i) {
    key = key->subkey(parts[i]);
    if (key == nullptr) return nullptr;
    if (!key->is_link || root_path.empty()) continue;
    const RegValue* link = key->value(kLinkValueName);
    if (link == nullptr) continue;
    const auto target = link_target_below_root(*link, root_path);
    if (!target) continue;
    if (++hops > kMaxLinkHops) return nullptr;
    std::vector<std::string> redirected;
    for (const std::string_view part : split_key_path(*target)) redirected.emplace_back(part);
    for (size_t rest = i + 1; rest < parts.size(); ++rest) redirected.push_back(std::move(parts[rest]));
    parts = std::move(redirected);
    key = &root;
    i = static_cast<size_t>(-1);  // the loop's ++i restarts at 0
  }
  return key;
}

bool TextLines::next(std::string_view& line) {
  if (pos_ >= text_.size()) return false;
  size_t end = text_.find('\n', pos_);
  if (end == std::string_view::npos) end = text_.size();
  line = trim_line(text_.substr(pos_, end - pos_));
  pos_ = end + 1;
  return true;
}

PieceLines::PieceLines(Read read, size_t max_line, size_t piece_bytes)
    : read_(std::move(read)), max_line_(max_line), piece_bytes_(piece_bytes) {}

bool PieceLines::fill() {
  if (end_ || failed_) return false;
  // Bytes already handed out go first, so the buffer holds about one line.
  buffer_.erase(0, pos_);
  pos_ = 0;
  if (piece_.size() < piece_bytes_) piece_.resize(piece_bytes_);
  const auto n = read_(piece_.data(), piece_bytes_);
  if (n) buffer_.append(piece_.data(), *n);
  if (!n) failed_ = true;
  if (!n || *n == 0) end_ = true;
  return n && *n > 0;
}

bool PieceLines::next(std::string_view& line) {
  size_t searched = pos_;
  for (;;) {
    const size_t end = buffer_.find('\n', searched);
    if (end != std::string::npos) {
      line = trim_line(std::string_view(buffer_).substr(pos_, std::min(end - pos_, max_line_)));
      pos_ = end + 1;
      return true;
    }
    if (buffer_.size() - pos_ > max_line_) {
      // Keep the line's start, then pass over the rest of it.
      cut_line_.assign(buffer_, pos_, max_line_);
      for (;;) {
        const size_t line_end = buffer_.find('\n', pos_);
        if (line_end != std::string::npos) {
          pos_ = line_end + 1;
          break;
        }
        pos_ = buffer_.size();
        if (!fill()) break;
      }
      line = trim_line(cut_line_);
      return true;
    }
    searched = buffer_.size();
    const size_t kept = pos_;
    if (!fill()) {
      if (pos_ >= buffer_.size()) return false;
      line = trim_line(std::string_view(buffer_).substr(pos_, max_line_));
      pos_ = buffer_.size();
      return true;
    }
    searched -= kept;  // fill() moved the unread bytes to the front
  }
}

std::vector<std::string_view> split_key_path(std::string_view path) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('\\', start);
    if (end == std::string_view::npos) end = path.size();
    if (end > start) parts.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

std::optional<std::string> link_target_below_root(const RegValue& link, std::string_view root_path) {
  if (link.type != kRegLink || link.oversized) return std::nullopt;
  std::string target = util::utf16_to_utf8(utf16le_units(link.data));
  while (!target.empty() && target.back() == '\0') target.pop_back();
  target += '\\';
  const std::string root_prefix = fold_name(root_path) + "\\";
  if (fold_name(target).rfind(root_prefix, 0) != 0) return std::nullopt;  // another hive: not followed
  return target.substr(root_prefix.size());
}

void scan_wine_registry(RegLineSource& lines, RegScanSink& sink, const ScanLimits& limits) {
  std::string_view line;
  if (!lines.next(line) || line.substr(0, kHeader.size()) != kHeader ||
      (line.size() > kHeader.size() && !is_space(line[kHeader.size()]))) {
    return;
  }
  bool wanted = false;  // the values of the current section go to the sink
  bool seen_key = false;
  std::u16string path16;
  std::string path;
  std::vector<std::string_view> names;
  while (lines.next(line)) {
    size_t pos = 0;
    skip_spaces(line, pos);
    if (pos >= line.size()) continue;
    switch (line[pos]) {
      case '[': {
        seen_key = true;
        wanted = false;
        ++pos;
        if (!plain_section_path(line, pos, path)) {
          path16.clear();
          if (!parse_escaped(line, pos, ']', path16)) break;
          path = util::utf16_to_utf8(path16);
        }
        names = split_key_path(path);
        if (names.size() > kMaxKeyDepth) break;
        wanted = sink.section(names);
        break;
      }
      case '@':
      case '"': {
        if (!wanted && !may_continue(line)) break;
        RegValue value;
        // A value nobody wants is parsed only to know where it ends.
        const size_t keep = wanted ? limits.max_value_bytes : 0;
        if (parse_value_line(line, pos, lines, value, keep) && wanted) sink.value(std::move(value));
        break;
      }
      case '#':
        if (wanted && line.substr(pos, 5) == "#link") {
          size_t end = pos + 5;
          skip_spaces(line, end);
          if (end == line.size()) sink.link();
        }
        break;
      case ';':
        if (!seen_key && line.substr(pos, kRootComment.size()) == kRootComment) {
          std::string root = unescape_header_path(line.substr(pos + kRootComment.size()));
          while (!root.empty() && is_space(root.back())) root.pop_back();
          sink.root_path(std::move(root));
        }
        break;
      default: break;  // unrecognised input: ignored, as Wine does
    }
  }
}

RegHive parse_wine_registry(std::string_view text) {
  RegHive hive;
  TextLines lines(text);
  TreeSink sink(hive);
  scan_wine_registry(lines, sink);
  return hive;
}

}  // namespace corvane::platform::wine
