#include "platform/logged_path.h"

#include <algorithm>
#include <iterator>
#include <system_error>

#include "platform/wine_prefix_posix.h"

namespace corvane::platform {
namespace {

namespace fs = std::filesystem;

bool is_separator(char c) { return c == '\\' || c == '/'; }

bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

}  // namespace

std::string host_path_text(std::string_view logged) {
  std::string_view rest = logged;
  // The extended-length prefix, in either separator.
  if (rest.size() >= 4 && is_separator(rest[0]) && is_separator(rest[1]) && rest[2] == '?' && is_separator(rest[3])) {
    rest.remove_prefix(4);
  }
  if (rest.size() < 2 || !is_letter(rest[0]) || rest[1] != ':') return std::string(logged);
  if (rest.size() > 2 && !is_separator(rest[2])) return std::string(logged);  // "C:file" is relative to a drive
  const fs::path prefix = wine_prefix();
  if (prefix.empty()) return std::string(logged);
  const char letter = static_cast<char>(rest[0] | 0x20);
  std::error_code ec;
  // Wine names its drive links in lower case; the link may be relative to
  // the dosdevices folder ("../drive_c") or absolute ("/").
  const fs::path drive = fs::canonical(prefix / "dosdevices" / std::string{letter, ':'}, ec);
  if (ec) return std::string(logged);
  std::string host = drive.string();
  rest.remove_prefix(2);
  // The drive's root names the link's target itself.
  while (!rest.empty() && is_separator(rest.front())) rest.remove_prefix(1);
  if (rest.empty()) return host;
  if (!host.ends_with('/')) host += '/';
  for (char c : rest) host += c == '\\' ? '/' : c;
  return host;
}

std::vector<std::string> wine_path_texts(const fs::path& path) {
  std::vector<std::string> texts;
  const fs::path prefix = wine_prefix();
  if (prefix.empty()) return texts;
  std::error_code ec;
  const fs::path target = fs::weakly_canonical(path, ec);
  if (ec) return texts;
  for (char letter = 'a'; letter <= 'z'; ++letter) {
    const fs::path drive = fs::canonical(prefix / "dosdevices" / std::string{letter, ':'}, ec);
    if (ec) continue;
    // The drive leads to the path when the drive's folder is a whole-part
    // prefix of it.
    auto [drive_end, target_at] = std::mismatch(drive.begin(), drive.end(), target.begin(), target.end());
    if (drive_end != drive.end() && !(std::next(drive_end) == drive.end() && drive_end->empty())) continue;
    std::string text{letter, ':'};
    for (auto part = target_at; part != target.end(); ++part) {
      if (part->empty()) continue;
      text += '/';
      text += part->string();
    }
    if (text.size() == 2) text += '/';
    texts.push_back(std::move(text));
  }
  return texts;
}

}  // namespace corvane::platform
