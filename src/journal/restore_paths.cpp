#include "journal/restore_paths.h"

#include <string>

#include "platform/files.h"
#include "util/member_name.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;

bool is_separator(char c) { return c == '/' || c == '\\'; }

template <class Visit>
void for_each_name(std::string_view key, Visit visit) {
  size_t start = 0;
  for (size_t i = 0; i <= key.size(); ++i) {
    if (i < key.size() && !is_separator(key[i])) continue;
    visit(key.substr(start, i - start));
    start = i + 1;
  }
}

}  // namespace

bool is_plain_key(std::string_view key) {
  // Journal keys must obey at least the rule for archive members, so that no
  // key can name anything outside the game folder on either platform.
  if (key.empty() || !util::is_safe_member_name(key)) return false;
  if (key.find('\0') != std::string_view::npos) return false;
  bool plain = true;
  for_each_name(key, [&](std::string_view name) {
    if (name.empty() || name == "." || name == "..") plain = false;
  });
  return plain;
}

fs::path key_path(std::string_view key) {
  fs::path path;
  for_each_name(key, [&](std::string_view name) { path /= fs::path(std::u8string(name.begin(), name.end())); });
  return path;
}

std::optional<fs::path> first_linked_entry(const fs::path& base, const fs::path& relative) {
  fs::path current = base;
  for (const fs::path& name : relative) {
    current /= name;
    auto info = platform::entry_info(current);
    if (!info) return std::nullopt;
    if (info->is_reparse_point) return current;
  }
  return std::nullopt;
}

}  // namespace corvane
