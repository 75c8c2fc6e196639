#include "game/component_files.h"

#include <algorithm>
#include <array>
#include <vector>

#include "core/file_search.h"
#include "core/helpers.h"
#include "game/author_handles.h"
#include "game/entry_kinds.h"
#include "game/pe_reader.h"
#include "platform/files.h"
#include "util/ascii_case.h"
#include "util/path_text.h"
#include "util/text_lines.h"
#include "util/trim.h"
#include "util/utf8.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kDgVoodooLower = "dgvoodoo";

// Whether a file whose metadata (links followed) says a regular file of a
// size within the bounds holds `needle`.
bool sized_file_contains(const fs::path& file, uint64_t min_bytes, uint64_t max_bytes, std::string_view needle) {
  const auto info = platform::target_info(file);
  if (!info || info->kind != platform::EntryKind::File) return false;
  if (info->size < min_bytes || info->size > max_bytes) return false;
  return file_contains(file, max_bytes, needle).value_or(false);
}

bool contains_dgvoodoo_bytes(std::string_view data) {
  for (size_t at = 0; at + kDgVoodooLower.size() <= data.size(); ++at) {
    if (util::equals_ignoring_ascii_case(data.substr(at, kDgVoodooLower.size()), kDgVoodooLower)) return true;
  }
  return false;
}

// Each letter followed by a zero byte, from any byte offset.
bool contains_dgvoodoo_utf16le(std::string_view data) {
  const size_t width = kDgVoodooLower.size() * 2;
  for (size_t at = 0; at + width <= data.size(); ++at) {
    bool match = true;
    for (size_t k = 0; k < kDgVoodooLower.size() && match; ++k) {
      match = util::ascii_lower(data[at + 2 * k]) == kDgVoodooLower[k] && data[at + 2 * k + 1] == '\0';
    }
    if (match) return true;
  }
  return false;
}

// Another tool writes these markers and may let them grow past our own
// markers' bound; a file larger than this is no marker and reads as none.
constexpr uint64_t kForeignMarkerMaxBytes = 1 << 20;

// The marker as UTF-8 text; none when it cannot be read as such. Read whole
// (only lines 2 and 4 matter, but the whole must be UTF-8).
std::optional<std::string> read_marker_text(const fs::path& marker) {
  auto bytes = platform::read_file(marker, kForeignMarkerMaxBytes);
  if (!bytes || !util::is_valid_utf8(*bytes)) return std::nullopt;
  return std::move(*bytes);
}

// Line `number` (from 1), trimmed; none when the text has fewer lines.
std::optional<std::string_view> trimmed_line(const std::vector<std::string_view>& lines, size_t number) {
  if (lines.size() < number) return std::nullopt;
  return util::trim_white_space(lines[number - 1]);
}

// A DLL name read from a marker counts only as a bare name of a file beside it.
bool names_dll_in(const fs::path& folder, std::string_view name) {
  return !name.empty() && !has_path_separator(name) && names_regular_file(folder / util::utf8_path(name));
}

}  // namespace

bool has_dgvoodoo(const fs::path& folder) {
  if (names_regular_file(folder / "dgVoodoo.conf") || names_regular_file(folder / "dgVoodooCpl.exe")) return true;
  // A UTF-16LE match is twice as long as the name: the seams must keep that much.
  bool found = false;
  auto searched =
      search_file(folder / "d3d9.dll", kDllSearchMaxBytes, 2 * kDgVoodooLower.size() - 1, [&](std::string_view window) {
        found = contains_dgvoodoo_bytes(window) || contains_dgvoodoo_utf16le(window);
        return !found;
      });
  return searched && found;
}

bool is_rtxmfg_dll(const fs::path& file) {
  return sized_file_contains(file, kRtxmfgMinBytes, kRtxmfgMaxBytes, "RTXMFG-Universal");
}

bool has_reframework_dll(const fs::path& folder) {
  const std::string handle = reframework_author_handle();
  const std::string_view needles[] = {"REFramework", handle};
  bool found = false;
  auto searched = search_file(folder / "dinput8.dll", kDllSearchMaxBytes,
                              std::max(needles[0].size(), needles[1].size()) - 1, [&](std::string_view window) {
                                for (const std::string_view needle : needles)
                                  found = found || bytes_contain(window, needle);
                                return !found;
                              });
  return searched && found;
}

bool has_existing_integration(const fs::path& folder) {
  static constexpr std::array<std::string_view, 9> kIntegrationFiles = {
      "dxgi.dll",          "d3d11.dll",   "d3d12.dll",      "version.dll",
      "winmm.dll",         "winhttp.dll", "OptiScaler.dll", "renodx-ruza5.addon64",
      "renodx-rq.addon64",
  };
  for (std::string_view name : kIntegrationFiles) {
    if (platform::target_info(folder / name)) return true;
  }
  return false;
}

std::optional<std::string> read_encore_marker(const fs::path& folder) {
  const auto text = read_marker_text(folder / kEncoreMarkerName);
  if (!text) return std::nullopt;
  const auto dll = trimmed_line(util::text_lines(*text), 2);
  if (!dll || !names_dll_in(folder, *dll)) return std::nullopt;
  return std::string(*dll);
}

std::optional<RtxmfgMarkerDll> read_rtxmfg_marker(const fs::path& folder) {
  const auto text = read_marker_text(folder / kRtxmfgMarkerName);
  if (!text) return std::nullopt;
  const auto lines = util::text_lines(*text);
  const auto dll = trimmed_line(lines, 2);
  if (!dll || !names_dll_in(folder, *dll)) return std::nullopt;
  return RtxmfgMarkerDll{std::string(*dll), trimmed_line(lines, 4) == kRtxmfgWithRuza5};
}

}  // namespace corvane
