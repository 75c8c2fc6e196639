#include "platform/wine_registry.h"

#include <vector>

#include "util/ascii_case.h"
#include "util/utf8.h"

// Wine's registry file format has no library; this follows the reader in
// Wine's server (load_registry, load_key, load_value, parse_strW, parse_hex).
namespace corvane::platform::wine {
namespace {

constexpr std::string_view kHeader = "WINE REGISTRY Version 2";
constexpr std::string_view kRootComment = ";; All keys relative to ";
constexpr std::string_view kLinkValueName = "SymbolicLinkValue";
// A chain of links longer than this is taken for a loop.
constexpr size_t kMaxLinkHops = 16;

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void skip_spaces(std::string_view s, size_t& pos) {
  while (pos < s.size() && is_space(s[pos])) ++pos;
}

bool starts_with_at(std::string_view s, size_t pos, std::string_view prefix) {
  return s.substr(pos, prefix.size()) == prefix;
}

// The file's lines: split at "\n", one trailing "\r" dropped, cut at a NUL
// byte as Wine's C-string reader does.
class Lines {
 public:
  explicit Lines(std::string_view text) : text_(text) {}

  bool next(std::string_view& line) {
    if (pos_ >= text_.size()) return false;
    size_t end = text_.find('\n', pos_);
    if (end == std::string_view::npos) end = text_.size();
    line = text_.substr(pos_, end - pos_);
    pos_ = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (const size_t nul = line.find('\0'); nul != std::string_view::npos) line = line.substr(0, nul);
    return true;
  }

 private:
  std::string_view text_;
  size_t pos_ = 0;
};

// One unescaped character: ASCII as is, a valid UTF-8 sequence as its
// UTF-16 units, any other byte as U+FFFD. Wine itself writes only ASCII.
void append_raw(std::string_view s, size_t& pos, std::u16string& out) {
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
      case 'a': out.push_back(u'\a'); ++pos; break;
      case 'b': out.push_back(u'\b'); ++pos; break;
      case 'e': out.push_back(char16_t{0x1B}); ++pos; break;
      case 'f': out.push_back(u'\f'); ++pos; break;
      case 'n': out.push_back(u'\n'); ++pos; break;
      case 'r': out.push_back(u'\r'); ++pos; break;
      case 't': out.push_back(u'\t'); ++pos; break;
      case 'v': out.push_back(u'\v'); ++pos; break;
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

// Comma-separated hex bytes; a line ending in "\" continues on the next.
bool parse_hex_bytes(std::string_view line, size_t pos, Lines& lines, std::string& data) {
  for (;;) {
    while (pos < line.size() && hex_value(line[pos]) >= 0) {
      uint32_t byte = 0;
      while (pos < line.size() && hex_value(line[pos]) >= 0) {
        byte = byte * 16 + static_cast<uint32_t>(hex_value(line[pos]));
        if (byte > 0xFF) return false;
        ++pos;
      }
      data.push_back(static_cast<char>(byte));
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

bool parse_string_data(std::string_view line, size_t pos, std::string& data) {
  std::u16string units;
  if (!parse_escaped(line, pos, '"', units)) return false;
  units.push_back(u'\0');
  data = utf16le_bytes(units);
  return true;
}

// The data after "=": "text", str:"", str(2):"", str(7):"", dword:, hex:, hex(N):.
bool parse_value_data(std::string_view line, size_t pos, Lines& lines, RegValue& value) {
  struct StringForm {
    std::string_view prefix;
    uint32_t type;
  };
  static constexpr StringForm kStringForms[] = {
      {"\"", kRegSz}, {"str:\"", kRegSz}, {"str(2):\"", kRegExpandSz}, {"str(7):\"", kRegMultiSz}};
  for (const StringForm& form : kStringForms) {
    if (starts_with_at(line, pos, form.prefix)) {
      value.type = form.type;
      return parse_string_data(line, pos + form.prefix.size(), value.data);
    }
  }
  if (starts_with_at(line, pos, "dword:")) {
    pos += 6;
    skip_spaces(line, pos);
    uint32_t number = 0;
    if (!parse_hex_number(line, pos, number)) return false;
    value.type = kRegDword;
    value.data = {static_cast<char>(number & 0xFF), static_cast<char>((number >> 8) & 0xFF),
                  static_cast<char>((number >> 16) & 0xFF), static_cast<char>(number >> 24)};
    return true;
  }
  if (starts_with_at(line, pos, "hex:")) {
    value.type = kRegBinary;
    return parse_hex_bytes(line, pos + 4, lines, value.data);
  }
  if (starts_with_at(line, pos, "hex(")) {
    pos += 4;
    if (!parse_hex_number(line, pos, value.type) || !starts_with_at(line, pos, "):")) return false;
    return parse_hex_bytes(line, pos + 2, lines, value.data);
  }
  return false;
}

// `"Name"=data` or `@=data`, `pos` at its first character.
bool parse_value_line(std::string_view line, size_t pos, Lines& lines, RegValue& value) {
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
  return parse_value_data(line, pos, lines, value);
}

std::vector<std::string_view> split_path(std::string_view path) {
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

// The key a "[path] stamp" line names, created with its ancestors; nullptr
// for a damaged line.
RegKey* open_section(RegKey& root, std::string_view line, size_t pos) {
  std::u16string path16;
  ++pos;
  if (!parse_escaped(line, pos, ']', path16)) return nullptr;
  const std::string path = util::utf16_to_utf8(path16);
  const std::vector<std::string_view> parts = split_path(path);
  if (parts.size() > kMaxKeyDepth) return nullptr;
  RegKey* key = &root;
  for (const std::string_view part : parts) {
    auto& slot = key->subkeys[fold_name(part)];
    if (!slot) {
      slot = std::make_unique<RegKey>();
      slot->name = std::string(part);
    }
    key = slot.get();
  }
  return key;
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
    units.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                          (static_cast<unsigned char>(bytes[i + 1]) << 8)));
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
  for (const std::string_view part : split_path(path)) parts.emplace_back(part);
  const std::string root_prefix = fold_name(root_path) + "\\";
  const RegKey* key = &root;
  size_t hops = 0;
  for (size_t i = 0; i < parts.size(); ++i) {
    key = key->subkey(parts[i]);
    if (key == nullptr) return nullptr;
    if (!key->is_link || root_path.empty()) continue;
    const RegValue* link = key->value(kLinkValueName);
    if (link == nullptr || link->type != kRegLink) continue;
    std::string target = util::utf16_to_utf8(utf16le_units(link->data));
    while (!target.empty() && target.back() == '\0') target.pop_back();
    target += '\\';
    if (fold_name(target).rfind(root_prefix, 0) != 0) continue;  // another hive: not followed
    if (++hops > kMaxLinkHops) return nullptr;
    std::vector<std::string> redirected;
    for (const std::string_view part : split_path(std::string_view(target).substr(root_prefix.size()))) {
      redirected.emplace_back(part);
    }
    for (size_t rest = i + 1; rest < parts.size(); ++rest) redirected.push_back(std::move(parts[rest]));
    parts = std::move(redirected);
    key = &root;
    i = static_cast<size_t>(-1);  // the loop's ++i restarts at 0
  }
  return key;
}

RegHive parse_wine_registry(std::string_view text) {
  RegHive hive;
  Lines lines(text);
  std::string_view line;
  if (!lines.next(line) || line.substr(0, kHeader.size()) != kHeader ||
      (line.size() > kHeader.size() && !is_space(line[kHeader.size()]))) {
    return hive;
  }
  RegKey* current = nullptr;
  bool seen_key = false;
  while (lines.next(line)) {
    size_t pos = 0;
    skip_spaces(line, pos);
    if (pos >= line.size()) continue;
    switch (line[pos]) {
      case '[':
        seen_key = true;
        current = open_section(hive.root, line, pos);
        break;
      case '@':
      case '"': {
        RegValue value;
        if (parse_value_line(line, pos, lines, value) && current != nullptr) {
          current->values[fold_name(value.name)] = std::move(value);
        }
        break;
      }
      case '#':
        if (current != nullptr && line.substr(pos, 5) == "#link") {
          size_t end = pos + 5;
          skip_spaces(line, end);
          if (end == line.size()) current->is_link = true;
        }
        break;
      case ';':
        if (!seen_key && line.substr(pos, kRootComment.size()) == kRootComment) {
          hive.root_path = unescape_header_path(line.substr(pos + kRootComment.size()));
          while (!hive.root_path.empty() && is_space(hive.root_path.back())) hive.root_path.pop_back();
        }
        break;
      default:
        break;  // unrecognised input: ignored, as Wine does
    }
  }
  return hive;
}

}  // namespace corvane::platform::wine
