/*
 * Splits and joins ReShade's comma-separated INI values, in which ",," stands for a comma inside
 * an item. On those lists it merges a required search path into a path list and sets the
 * motion-vector define. join_ini_list doubles each inner comma and split_ini_list undoes this, so
 * the two round-trip lists whose items are not empty.
 */
#include "reshade_ini/ini_list.h"

#include "util/ascii_case.h"
#include "util/trim.h"

namespace corvane {
namespace {

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  // The search resumes after the inserted text, so a replacement that itself forms `from` is not
  // rescanned in the same call.
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

}  // namespace

std::vector<std::string> split_ini_list(std::string_view text) {
  std::vector<std::string> items;
  std::string item;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != ',') {
      item += text[i];
    } else if (i + 1 < text.size() && text[i + 1] == ',') {
      item += ',';
      ++i;
    } else {
      // Empty items, such as the one a leading comma makes, are dropped.
      if (!item.empty()) items.push_back(std::move(item));
      item.clear();
    }
  }
  if (!item.empty()) items.push_back(std::move(item));
  return items;
}

std::string join_ini_list(const std::vector<std::string>& items) {
  std::string out;
  for (const std::string& item : items) {
    // The address compare singles out the first element, so a later item equal to it still gets
    // its separating comma.
    if (&item != &items.front()) out += ',';
    for (const char c : item) {
      out += c;
      if (c == ',') out += ',';
    }
  }
  return out;
}

std::string normalize_search_path(std::string_view path) {
  std::string out(util::trim_white_space(path));
  for (char& c : out) {
    if (c == '/') c = '\\';
  }
  while (out.find("**\\**") != std::string::npos) replace_all(out, "**\\**", "**");
  return out;
}

std::string search_path_key(std::string_view path) {
  std::string key = normalize_search_path(path);
  while (!key.empty() && (key.back() == '\\' || key.back() == '/')) key.pop_back();
  return util::ascii_lowercase(key);
}

std::string merge_search_path(std::string_view current, std::string_view required) {
  const std::string wanted_key = search_path_key(required);
  std::vector<std::string> items;
  bool present = false;
  for (const std::string& item : split_ini_list(current)) {
    std::string path = normalize_search_path(item);
    if (path.empty()) continue;
    // Existing items, duplicates included, are all kept. The loop only records whether the
    // required path already appears.
    present = present || search_path_key(path) == wanted_key;
    items.push_back(std::move(path));
  }
  // The required path goes to the front, normalized but in its own letter case.
  if (!present) items.insert(items.begin(), normalize_search_path(required));
  return join_ini_list(items);
}

std::string set_mv_provider(std::string_view current) {
  std::vector<std::string> items;
  for (std::string& item : split_ini_list(current)) {
    // The name is the text before the first '=', or the whole item when there is none. The compare
    // is exact and case-sensitive, so "ruza5_mv_provider=1" stays.
    const std::string_view name = std::string_view(item).substr(0, item.find('='));
    if (name != kMvProviderName) items.push_back(std::move(item));
  }
  items.emplace_back(kMvProviderItem);
  return join_ini_list(items);
}

}  // namespace corvane
