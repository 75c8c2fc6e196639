// ReShade's INI files as arbitrary bytes, as the user, ReShade or another
// tool left them: the model takes any file, writes it back in a form that it
// reads back to the same text, and the edits every ReShade setup makes (comma
// lists, search paths, the motion-vector define) take any value.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "reshade_ini/ini_file.h"
#include "reshade_ini/ini_list.h"
#include "util/utf8.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace corvane;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  IniFile ini = ini_parse(bytes);
  if (!util::is_valid_utf8(bytes)) {
    if (!ini.sections.empty()) __builtin_trap();
    return 0;
  }
  if (ini.sections.empty() || !ini.sections.front().name.empty()) __builtin_trap();

  // Written once, the text is what the model writes for itself. Only a key
  // whose name begins with U+FEFF (below a dropped comment, or after the
  // file's own mark) can make the text start with the bytes an editor saves
  // as a byte-order mark, which every reader, ReShade included, takes for the
  // mark: no file can hold such a key first, so that text is not held to
  // reading back.
  const std::string text = ini_text(ini);
  if (!util::is_valid_utf8(text)) __builtin_trap();
  if (!text.starts_with("\xEF\xBB\xBF") && ini_text(ini_parse(text)) != text) __builtin_trap();

  // Every value through the list edits; a comma list survives its own join.
  for (const IniSection& section : ini.sections) {
    for (const IniEntry& entry : section.entries) {
      const auto items = split_ini_list(entry.value);
      if (split_ini_list(join_ini_list(items)) != items) __builtin_trap();
      // A doubled comma is an escaped one inside a path; where it meets a
      // separator or trimmed blanks the split is ambiguous, so only plain lists
      // are held to a merge that changes nothing the second time.
      const std::string merged = merge_search_path(entry.value, ".\\reshade-shaders\\Shaders\\**");
      if (entry.value.find(",,") == std::string::npos &&
          merge_search_path(merged, ".\\reshade-shaders\\Shaders\\**") != merged)
        __builtin_trap();
      (void)set_mv_provider(entry.value);
      (void)search_path_key(entry.value);
    }
  }

  // An edit by key reads back, whatever the file held around it.
  const std::string value(bytes.substr(0, bytes.size() / 2));
  ini_set_str(ini, "GENERAL", "EffectSearchPaths", value);
  if (ini_get(ini, "general", "effectsearchpaths") != value) __builtin_trap();
  ini_set_default(ini, "ADDON", "DisabledAddons", "x");
  if (!ini_get(ini, "ADDON", "DisabledAddons")) __builtin_trap();
  return 0;
}
