// OptiScaler.ini text edits over arbitrary bytes: the input is a section, a
// key and a value separated by NUL bytes, then the INI text. Neither function
// may crash; a set changes the text only by rewriting the key's lines,
// inserting one line or appending the section; for a well-formed key and
// value, a get afterwards returns the value and a second set changes nothing.
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "installer/steps/optiscaler_ini.h"
#include "util/trim.h"

namespace {

using corvane::get_ini_text_value;
using corvane::set_ini_text_value;

// The text's lines, each with its own line break.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    const size_t length = end == std::string_view::npos ? text.size() : end + 1;
    lines.push_back(text.substr(0, length));
    text.remove_prefix(length);
  }
  return lines;
}

std::string_view line_break(std::string_view line) {
  size_t body = line.size();
  while (body > 0 && (line[body - 1] == '\r' || line[body - 1] == '\n')) --body;
  return line.substr(body);
}

bool plain(std::string_view text) { return text.find_first_of("\r\n") == std::string_view::npos; }

// `after` is `before` with some lines rewritten to "key=value" (each keeping
// its line break), or one "key=value" line inserted, or the section appended.
bool only_the_key_changed(std::string_view before, std::string_view after, const std::string& section,
                          const std::string& setting) {
  std::string appended(before);
  if (!appended.empty() && appended.back() != '\n') appended += '\n';
  appended += "\n[" + section + "]\n" + setting + "\n";
  if (after == appended) return true;

  const std::vector<std::string_view> old_lines = lines_of(before);
  const std::vector<std::string_view> new_lines = lines_of(after);
  if (new_lines.size() == old_lines.size()) {
    for (size_t i = 0; i < old_lines.size(); ++i) {
      if (new_lines[i] == old_lines[i]) continue;
      if (new_lines[i] != setting + std::string(line_break(old_lines[i]))) return false;
    }
    return true;
  }
  if (new_lines.size() != old_lines.size() + 1) return false;
  size_t d = 0;
  while (d < old_lines.size() && new_lines[d] == old_lines[d]) ++d;
  for (std::string_view nl : {"\n", "\r\n"}) {
    const std::string inserted = setting + std::string(nl);
    // After the last line, which had no line break of its own.
    if (d + 1 == old_lines.size() && !old_lines[d].ends_with('\n') &&
        new_lines[d] == std::string(old_lines[d]) + std::string(nl) && new_lines[d + 1] == inserted) {
      return true;
    }
    if (new_lines[d] != inserted) continue;
    bool rest_same = true;
    for (size_t i = d; i < old_lines.size(); ++i) rest_same = rest_same && new_lines[i + 1] == old_lines[i];
    if (rest_same) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::string fields[3] = {"DlssNr", "Enabled", "true"};
  for (std::string& field : fields) {
    const size_t nul = input.find('\0');
    if (nul == std::string_view::npos) break;
    field = std::string(input.substr(0, nul));
    input.remove_prefix(nul + 1);
  }
  const std::string& section = fields[0];
  const std::string& key = fields[1];
  const std::string& value = fields[2];
  const std::string_view text = input;

  const std::optional<std::string> before = get_ini_text_value(text, section, key);
  const std::optional<std::string> set = set_ini_text_value(text, section, key, value);
  const std::string after = set ? *set : std::string(text);
  (void)get_ini_text_value(after, section, key);
  if (!plain(section) || !plain(key) || !plain(value)) return 0;
  if (set && !only_the_key_changed(text, after, section, key + "=" + value)) std::abort();

  // A key that reads back as itself; a value with nothing a reader would trim or split.
  const bool well_formed = !key.empty() && key.find('=') == std::string::npos && !key.starts_with('[') &&
                           corvane::util::trim_white_space(key) == key && value.find('=') == std::string::npos &&
                           corvane::util::trim_white_space(value) == value;
  if (!well_formed) return 0;
  if (set_ini_text_value(after, section, key, value)) std::abort();
  // The first line of the key decides a get; one carrying a second "=" already
  // held the value for the setter, which compares only up to it.
  if (before && before->find('=') != std::string::npos) return 0;
  if (get_ini_text_value(after, section, key) != value) std::abort();
  return 0;
}
