/*
 * Finds a Steam app id by climbing from the executable to the steamapps/common folder above it. It
 * then matches the lower-cased install folder name against the installdir value of each
 * appmanifest_<id>.acf in steamapps. The first manifest in listing order that has a parsable id,
 * valid UTF-8 text and a matching installdir wins. The id comes from the file name, not from the
 * manifest's contents.
 */
#include "game/steam_app_id.h"

#include <charconv>
#include <string>
#include <string_view>

#include "platform/files.h"
#include "util/ascii_case.h"
#include "util/path_text.h"
#include "util/trim.h"
#include "util/utf8.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kManifestPrefix = "appmanifest_";
constexpr std::string_view kManifestSuffix = ".acf";
constexpr std::string_view kInstallDirKey = "\"installdir\"";
// Steam's app manifests hold a few KiB; a larger file is not one and is
// skipped like one that cannot be read.
constexpr uint64_t kManifestMaxBytes = 1 << 20;

std::string lower_name(const fs::path& path) { return util::ascii_lowercase(util::path_text_lossy(path.filename())); }

// The decimal app id between "appmanifest_" and ".acf"; a leading "+" is allowed.
std::optional<uint64_t> manifest_app_id(std::string_view file_name) {
  // Example: "appmanifest_+730.acf" yields 730, while "appmanifest_.acf" and "appmanifest_12a.acf"
  // yield none.
  if (file_name.size() < kManifestPrefix.size() + kManifestSuffix.size() || !file_name.starts_with(kManifestPrefix) ||
      !file_name.ends_with(kManifestSuffix)) {
    return std::nullopt;
  }
  std::string_view number =
      file_name.substr(kManifestPrefix.size(), file_name.size() - kManifestPrefix.size() - kManifestSuffix.size());
  // std::from_chars does not accept a leading '+', so one is dropped here; a second '+' makes
  // parsing fail.
  if (number.starts_with('+')) number.remove_prefix(1);
  if (number.empty()) return std::nullopt;
  uint64_t id = 0;
  const auto parsed = std::from_chars(number.data(), number.data() + number.size(), id);
  // The digits must fill the whole gap between prefix and suffix, and a value beyond uint64_t
  // range also fails here.
  if (parsed.ec != std::errc() || parsed.ptr != number.data() + number.size()) return std::nullopt;
  return id;
}

// The lower-cased "installdir" value of the first line carrying that key.
std::optional<std::string> manifest_install_dir(std::string_view manifest) {
  size_t start = 0;
  while (start < manifest.size()) {
    size_t end = manifest.find('\n', start);
    if (end == std::string_view::npos) end = manifest.size();
    const std::string_view line = util::trim_white_space(manifest.substr(start, end - start));
    start = end + 1;
    if (!line.starts_with(kInstallDirKey)) continue;
    // Quotes are stripped from both ends, so a line like "installdir" "My Game" gives "my game",
    // matching the lower-cased folder name regardless of ASCII case.
    std::string_view value = util::trim_white_space(line.substr(kInstallDirKey.size()));
    while (value.starts_with('"')) value.remove_prefix(1);
    while (value.ends_with('"')) value.remove_suffix(1);
    return util::ascii_lowercase(value);
  }
  return std::nullopt;
}

}  // namespace

std::optional<uint64_t> steam_app_id(const fs::path& executable) {
  // Find <library>/steamapps/common/<install folder>/... above the executable.
  fs::path below = executable;
  fs::path folder = executable.parent_path();
  std::optional<fs::path> steamapps;
  // The walk ends at the top of the path, where parent_path yields an empty or unchanged path.
  // `below` trails one level behind `folder`, so for L/steamapps/common/Game/bin/game.exe it ends
  // as L/steamapps/common/Game.
  while (!folder.empty() && folder != below) {
    if (lower_name(folder) == "common" && lower_name(folder.parent_path()) == "steamapps") {
      steamapps = folder.parent_path();
      break;
    }
    below = folder;
    folder = folder.parent_path();
  }
  if (!steamapps) return std::nullopt;
  const std::string install_folder = lower_name(below);

  auto entries = platform::list_directory(*steamapps);
  if (!entries) return std::nullopt;
  for (const fs::path& entry : *entries) {
    const auto id = manifest_app_id(util::path_text_lossy(entry.filename()));
    if (!id) continue;
    auto text = platform::read_file(entry, kManifestMaxBytes);
    if (!text || !util::is_valid_utf8(*text)) continue;
    // A manifest without an installdir line gives nullopt, which never equals the folder name.
    if (manifest_install_dir(*text) == install_folder) return id;
  }
  return std::nullopt;
}

}  // namespace corvane
