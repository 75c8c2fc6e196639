/*
 * Parses INI bytes into ordered sections and entries, writes that model back as text, and loads or
 * saves whole files. Parsing walks the text line by line and tracks the index of the current
 * section. A header switches that index through ini_section, which reuses an existing section of
 * the same name ignoring case, so a repeated header adds to the first one. Lookups use the first
 * section and the first entry that match ignoring ASCII case. Saving rebuilds the whole text from
 * the model, so comments and blank lines are not kept.
 */
#include "reshade_ini/ini_file.h"

#include "core/config_file.h"
#include "platform/files.h"
#include "util/ascii_case.h"
#include "util/trim.h"
#include "util/utf8.h"

namespace corvane {
namespace {

const IniSection* find_section(const IniFile& ini, std::string_view name) {
  for (const IniSection& section : ini.sections) {
    if (util::equals_ignoring_ascii_case(section.name, name)) return &section;
  }
  return nullptr;
}

IniEntry* find_entry(IniSection& section, std::string_view key) {
  for (IniEntry& entry : section.entries) {
    if (util::equals_ignoring_ascii_case(entry.key, key)) return &entry;
  }
  return nullptr;
}

void parse_line(IniFile& ini, size_t& current, std::string_view line) {
  line = util::trim_white_space(line);
  // Blank lines and lines that start with ';' or '#' after trimming are skipped, which is why
  // comments never reach the model.
  if (line.empty() || line.front() == ';' || line.front() == '#') return;
  // A header needs at least "[]". The name between the brackets is not trimmed, so "[ A ]" names "
  // A ". "[]" maps to the nameless section at index 0.
  if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
    current = ini_section(ini, line.substr(1, line.size() - 2));
    return;
  }
  const size_t equals = line.find('=');
  // A line that is neither a header nor contains '=' is dropped.
  if (equals == std::string_view::npos) return;
  // The line is split at the first '=', so "a=b=c" gives key "a" and value "b=c", both trimmed.
  // Duplicate keys are appended, not merged.
  ini.sections[current].entries.push_back(IniEntry{std::string(util::trim_white_space(line.substr(0, equals))),
                                                   std::string(util::trim_white_space(line.substr(equals + 1)))});
}

void write_entries(const IniSection& section, std::string& out) {
  for (const IniEntry& entry : section.entries) {
    out += entry.key;
    out += '=';
    out += entry.value;
    out += '\n';
  }
}

}  // namespace

IniFile ini_parse(std::string_view bytes) {
  IniFile ini;
  // Bytes that are not UTF-8 return a model with no sections, the same shape a file that could not
  // be read has.
  if (!util::is_valid_utf8(bytes)) return ini;
  // A mark an editor saved in front of the first line is no part of it;
  // ini_text writes none back.
  bytes = split_byte_order_mark(bytes).body;
  // Section 0 is the nameless section for entries before any header, and parsing starts there.
  ini.sections.push_back(IniSection{});
  size_t current = 0;
  while (!bytes.empty()) {
    const size_t end = bytes.find('\n');
    std::string_view line = bytes.substr(0, end);
    // CRLF line ends lose their '\r', and a last line without '\n' is still parsed.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    parse_line(ini, current, line);
    bytes = end == std::string_view::npos ? std::string_view() : bytes.substr(end + 1);
  }
  return ini;
}

std::string ini_text(const IniFile& ini) {
  std::string out;
  // The nameless section is written first with no header. find_section finds it by the name "",
  // which ini_parse always places at index 0.
  if (const IniSection* nameless = find_section(ini, "")) write_entries(*nameless, out);
  for (const IniSection& section : ini.sections) {
    if (section.name.empty()) continue;
    // A blank line goes before a header only when text precedes it. A named section with no
    // entries still gets its header.
    if (!out.empty()) out += '\n';
    out += '[';
    out += section.name;
    out += "]\n";
    write_entries(section, out);
  }
  return out;
}

Result<IniFile> ini_load(const std::filesystem::path& path) {
  auto bytes = read_config_text(path, kIniMaxBytes);
  if (!bytes) return fail(std::move(bytes.error()));
  // An empty result from read_config_text, which the header says means a missing file, gives the
  // model with no sections rather than an error.
  if (!*bytes) return IniFile{};
  return ini_parse(**bytes);
}

Result<void> ini_save(const IniFile& ini, const std::filesystem::path& path) {
  return platform::replace_file(path, ini_text(ini));
}

size_t ini_section(IniFile& ini, std::string_view name) {
  for (size_t i = 0; i < ini.sections.size(); ++i) {
    if (util::equals_ignoring_ascii_case(ini.sections[i].name, name)) return i;
  }
  // New sections go at the end, so ini_text writes them after the existing ones.
  ini.sections.push_back(IniSection{std::string(name), {}});
  return ini.sections.size() - 1;
}

std::optional<std::string> ini_get(const IniFile& ini, std::string_view section, std::string_view key) {
  const IniSection* found = find_section(ini, section);
  if (found == nullptr) return std::nullopt;
  for (const IniEntry& entry : found->entries) {
    if (util::equals_ignoring_ascii_case(entry.key, key)) return entry.value;
  }
  return std::nullopt;
}

void ini_set(IniFile& ini, std::string_view section, std::string_view key, std::string&& value) {
  // ini_section may push_back and reallocate `sections`, so the reference is taken only after it
  // returns.
  IniSection& target = ini.sections[ini_section(ini, section)];
  if (IniEntry* entry = find_entry(target, key)) {
    entry->value = std::move(value);
  } else {
    target.entries.push_back(IniEntry{std::string(key), std::move(value)});
  }
}

void ini_set_str(IniFile& ini, std::string_view section, std::string_view key, std::string_view value) {
  ini_set(ini, section, key, std::string(value));
}

void ini_set_default(IniFile& ini, std::string_view section, std::string_view key, std::string_view value) {
  // Only a missing key counts as absent, so an entry that exists with an empty value is kept.
  if (!ini_get(ini, section, key)) ini_set_str(ini, section, key, value);
}

}  // namespace corvane
