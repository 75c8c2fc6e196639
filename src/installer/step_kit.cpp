/*
 * Shared helpers for the install steps: result texts, a marker file beside each placed component,
 * removal that touches only plain files and real empty folders, splitting of outside paths so they
 * stay inside a folder, fetching into the work folder, and placement through a temporary sibling.
 * install_marked_member ties most of them together. It judges the existing marker, fetches the
 * release ZIP through fetch_to_work, extracts the named member over the destination, and only then
 * writes the marker. The removal and path helpers read entry_info without following links, so a
 * link or junction is never treated as a file or folder to act on.
 */
#include "installer/step_kit.h"

#include <algorithm>
#include <system_error>

#include <fmt/format.h>

#include "game/marker.h"
#include "net/download.h"
#include "net/extract.h"
#include "platform/file_copy.h"
#include "platform/files.h"
#include "platform/os_error.h"
#include "util/path_text.h"

namespace corvane::kit {

std::string placed_text(std::string_view name, std::string_view tag) { return fmt::format("{} ({})", name, tag); }

std::string current_text(std::string_view name, std::string_view tag) {
  return fmt::format("{} already current ({})", name, tag);
}

std::string foreign_text(std::string_view name) { return fmt::format("{} present (not placed by this tool)", name); }

fs::path marker_path(const fs::path& component) {
  fs::path marker = component;
  // Appending keeps the component's own extension, so "d3d9.dll" gets "d3d9.dll.velmora" and two
  // components that differ only in extension get different markers.
  marker += ".velmora";
  return marker;
}

std::optional<std::string> read_component_marker(const fs::path& component) {
  return read_marker(marker_path(component));
}

Result<void> write_component_marker(const fs::path& component, std::string_view tag) {
  return platform::replace_file(marker_path(component), tag);
}

MarkerVerdict judge_marker(const fs::path& component, std::string_view tag) {
  const auto marker = read_component_marker(component);
  // Any unreadable marker counts as Foreign, whatever the reason, so a component is refreshed only
  // when its marker could be read and names another tag.
  if (!marker) return MarkerVerdict::Foreign;
  return *marker == tag ? MarkerVerdict::Current : MarkerVerdict::Stale;
}

Result<void> make_folders(const fs::path& folder) { return platform::create_folders(folder); }

bool has_entry(const fs::path& path) { return platform::entry_info(path).has_value(); }

bool is_plain_file(const fs::path& path) {
  auto info = platform::entry_info(path);
  // A reparse point is refused even when it leads to a file, so nothing reached through a link is
  // ever reported as a plain file.
  return info && info->kind == platform::EntryKind::File && !info->is_reparse_point;
}

Result<bool> remove_plain_file(const fs::path& path) {
  // Having no plain file is not an error: a missing name, a folder or a link all give false and
  // nothing is touched.
  if (!is_plain_file(path)) return false;
  if (auto removed = platform::remove_file(path); !removed) return fail(std::move(removed.error()));
  return true;
}

bool is_plain_file_name(std::string_view name) {
  // "tag.zip" passes, while "..", "a/b", "a\b" and "C:x" all fail; rejecting ":" also rules out
  // drive-relative names and stream names.
  if (name.empty() || name == "." || name == "..") return false;
  return name.find_first_of("/\\:") == std::string_view::npos;
}

Result<bool> remove_folder_if_empty(const fs::path& folder) {
  auto info = platform::entry_info(folder);
  if (!info || info->kind != platform::EntryKind::Directory || info->is_reparse_point) return false;
  auto entries = platform::count_directory_entries(folder, 1);
  if (!entries) return fail(std::move(entries.error()));
  // Only whether anything is listed matters here; a folder holding even one entry is kept and
  // reported as false.
  if (*entries > 0) return false;
  if (auto removed = platform::remove_entry(folder); !removed) return fail(std::move(removed.error()));
  return true;
}

std::optional<std::vector<std::string>> safe_path_parts(std::string_view relative) {
  std::vector<std::string> parts;
  size_t start = 0;
  // The loop runs while start <= size, so the piece after the last separator is still visited. For
  // example, "a\..\b.dll" gives a and b.dll, "..\x" gives x, an empty text gives an empty list,
  // and "C:\x" gives nullopt.
  while (start <= relative.size()) {
    const size_t end = std::min(relative.find_first_of("/\\", start), relative.size());
    const std::string_view part = relative.substr(start, end - start);
    // This is checked before empty and dot pieces are dropped, so any piece holding ":" rejects
    // the whole path instead of being skipped.
    if (part.find(':') != std::string_view::npos) return std::nullopt;
    if (!part.empty() && part != "." && part != "..") parts.emplace_back(part);
    start = end + 1;
  }
  return parts;
}

std::optional<fs::path> join_without_links(const fs::path& folder, const std::vector<std::string>& parts) {
  fs::path path = folder;
  for (size_t i = 0; i < parts.size(); ++i) {
    path /= parts[i];
    // The last part is the file itself and is not inspected, and `folder` itself is not checked
    // either; only the folders in between must exist as real folders.
    if (i + 1 == parts.size()) break;
    auto info = platform::entry_info(path);
    // A missing intermediate folder also gives nullopt, so callers skip the entry rather than
    // create anything.
    if (!info || info->kind != platform::EntryKind::Directory || info->is_reparse_point) return std::nullopt;
  }
  return path;
}

Result<fs::path> fetch_to_work(const StepContext& context, std::string_view url, std::string_view file_name,
                               std::string_view label) {
  // The name is checked before any request is made, so a bad name never causes network traffic.
  if (!is_plain_file_name(file_name)) {
    return fail(fmt::format("{}: the download name \"{}\" is not a plain file name", label, file_name));
  }
  fs::path destination = context.work_dir / util::utf8_path(file_name);
  if (auto fetched = download_component(context.client, url, destination, label, context.progress); !fetched) {
    return fail(std::move(fetched.error()));
  }
  return destination;
}

Result<void> place_copy(const fs::path& source, const fs::path& destination) {
  const fs::path temp = extraction_temp_path(destination);
  (void)platform::remove_file(temp);  // a leftover would make the exclusive create fail
  auto placed = platform::copy_to_new_file(source, temp);
  // The rename runs only after a complete copy, so the destination holds either the old file or
  // the whole new one. A failure in either step removes the temporary file and returns that step's
  // error.
  if (placed) placed = platform::rename_over(temp, destination);
  if (!placed) (void)platform::remove_file(temp);
  return placed;
}

Result<std::string> install_marked_member(const StepContext& context, const MarkedComponent& component) {
  // An absent component skips judging and goes straight to a fresh install.
  if (component.present) {
    switch (judge_marker(component.destination, component.tag)) {
      // A foreign file is left as it is, and nothing is fetched for it.
      case MarkerVerdict::Foreign: return foreign_text(component.file_name);
      case MarkerVerdict::Current: return current_text(component.file_name, component.tag);
      case MarkerVerdict::Stale:
        context.progress(0, fmt::format("{}: {} is out, refreshing", component.file_name, component.tag));
        break;
    }
  }
  // The archive is saved as "{tag}.zip", and file_name serves as the label. A tag holding "/", "\"
  // or ":" fails in fetch_to_work before any download.
  auto archive = fetch_to_work(context, component.url, component.tag + ".zip", component.file_name);
  if (!archive) return fail(std::move(archive.error()));
  if (auto extracted = extract_named_member(*archive, component.file_name, component.destination); !extracted) {
    return fail(std::move(extracted.error()));
  }
  // The marker comes last, so if extraction fails the old marker (or none) stays and a later run
  // judges again instead of seeing Current.
  if (auto marked = write_component_marker(component.destination, component.tag); !marked) {
    return fail(std::move(marked.error()));
  }
  if (component.shown_folder.empty()) return placed_text(component.file_name, component.tag);
  // For example, a shown folder "host64", file "x.dll" and tag "v1" give "host64/x.dll (v1)".
  return placed_text(fmt::format("{}/{}", component.shown_folder, component.file_name), component.tag);
}

}  // namespace corvane::kit
