#include "game/component_files.h"

#include <array>
#include <vector>

#include "core/helpers.h"
#include "game/author_handles.h"
#include "game/entry_kinds.h"
#include "game/pe_reader.h"
#include "platform/files.h"
#include "util/ascii_case.h"
#include "util/text_lines.h"
#include "util/trim.h"
#include "util/utf8.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kDgVoodooLower = "dgvoodoo";

fs::path utf8_path(std::string_view text) { return fs::path(std::u8string(text.begin(), text.end())); }

// The whole file when its metadata (links followed) says a regular file whose
// size lies within the bounds.
std::optional<std::string> read_file_sized(const fs::path& file, uint64_t min_bytes, uint64_t max_bytes) {
  const auto info = platform::target_info(file);
  if (!info || info->kind != platform::EntryKind::File) return std::nullopt;
  if (info->size < min_bytes || info->size > max_bytes) return std::nullopt;
  auto bytes = platform::read_file(file);
  if (!bytes) return std::nullopt;
  return std::move(*bytes);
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

// The marker as UTF-8 text; none when it cannot be read as such. Read whole:
// another tool may have written it, and only lines 2 and 4 matter.
std::optional<std::string> read_marker_text(const fs::path& marker) {
  auto bytes = platform::read_file(marker);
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
  return !name.empty() && !has_path_separator(name) && names_regular_file(folder / utf8_path(name));
}

}  // namespace

bool has_dgvoodoo(const fs::path& folder) {
  if (names_regular_file(folder / "dgVoodoo.conf") || names_regular_file(folder / "dgVoodooCpl.exe")) return true;
  const auto bytes = platform::read_file(folder / "d3d9.dll");
  if (!bytes) return false;
  if (contains_dgvoodoo_bytes(*bytes)) return true;
  return bytes->size() >= 2 * kDgVoodooLower.size() && contains_dgvoodoo_utf16le(*bytes);
}

bool is_rtxmfg_dll(const fs::path& file) {
  const auto bytes = read_file_sized(file, kRtxmfgMinBytes, kRtxmfgMaxBytes);
  return bytes && bytes_contain(*bytes, "RTXMFG-Universal");
}

bool has_reframework_dll(const fs::path& folder) {
  const auto bytes = platform::read_file(folder / "dinput8.dll");
  return bytes && (bytes_contain(*bytes, "REFramework") || bytes_contain(*bytes, reframework_author_handle()));
}

bool has_existing_integration(const fs::path& folder) {
  static constexpr std::array<std::string_view, 9> kIntegrationFiles = {
      "dxgi.dll",    "d3d11.dll",       "d3d12.dll",           "version.dll",         "winmm.dll",
      "winhttp.dll", "OptiScaler.dll", "renodx-ruza5.addon64", "renodx-rq.addon64",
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
