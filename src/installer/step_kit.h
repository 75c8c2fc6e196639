// step_kit.h — what the install steps share: their result texts, the marker
// beside a placed component, folders, a release asset fetched into the work
// folder (through the download cache), one member extracted, a file placed
// through a temporary sibling and a rename, and removal of plain files only.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "installer/step_contract.h"
#include "util/error.h"

namespace corvane::kit {

namespace fs = std::filesystem;

// "{name} ({tag})": a component this step placed.
std::string placed_text(std::string_view name, std::string_view tag);
// "{name} already current ({tag})".
std::string current_text(std::string_view name, std::string_view tag);
// "{name} present (not placed by this tool)": a component without a readable marker.
std::string foreign_text(std::string_view name);

// "<component>.velmora" beside the component.
fs::path marker_path(const fs::path& component);
// The component's marker, trimmed; nullopt when it cannot be read.
std::optional<std::string> read_component_marker(const fs::path& component);
// Replaces the component's marker with `tag` (no line end) through a temporary sibling.
Result<void> write_component_marker(const fs::path& component, std::string_view tag);

enum class MarkerVerdict {
  Foreign,  // no readable marker: not placed by this engine, leave it alone
  Current,  // the marker names `tag`
  Stale,    // placed by this engine, another tag
};
MarkerVerdict judge_marker(const fs::path& component, std::string_view tag);

// Creates `folder` with its missing parents; the operating system's error otherwise.
Result<void> make_folders(const fs::path& folder);

// True when anything (a link included) has the name `path`.
bool has_entry(const fs::path& path);

// True when `path` is a plain file (a link is not followed and never counts).
bool is_plain_file(const fs::path& path);

// Removes `path` when it is a plain file: true when removed, false when there
// was no plain file, the operating system's error when the removal failed.
Result<bool> remove_plain_file(const fs::path& path);

// A name that stays inside the folder it is joined to: not empty, not "." or
// "..", no "/", "\" or ":". Names built from outside input (release tags) are
// checked before they become paths.
bool is_plain_file_name(std::string_view name);

// Removes `folder` when it is a real folder (not a link) without any entry:
// true when removed; a listing or removal failure is the operating system's error.
Result<bool> remove_folder_if_empty(const fs::path& folder);

// The pieces of a relative path from outside input ("a/b/c.dll"), split at
// "/" and "\" with empty, "." and ".." pieces dropped, so that joined to a
// folder they stay inside it; nullopt when a piece holds ":" (a drive or a
// stream name).
std::optional<std::vector<std::string>> safe_path_parts(std::string_view relative);

// `folder` joined with `parts` when every folder between them is a real
// folder, not a link; nullopt otherwise (the path would leave `folder`).
std::optional<fs::path> join_without_links(const fs::path& folder, const std::vector<std::string>& parts);

// Downloads `url` into the work folder as `file_name` with download_component
// and returns the file's path. A `file_name` that is not a plain file name is
// refused before anything is fetched.
Result<fs::path> fetch_to_work(const StepContext& context, std::string_view url, std::string_view file_name,
                               std::string_view label);

// Places a copy of `source` at `destination`: copied to the destination's
// "<name>.corvane-part" sibling, flushed, then renamed over it. A failure
// leaves no temporary file and the destination as it was.
Result<void> place_copy(const fs::path& source, const fs::path& destination);

// A release build of one component: where it comes from and where it goes.
struct MarkedComponent {
  std::string_view file_name;  // the component's name, its archive member's and its label
  fs::path destination;        // the file in the game's folders
  std::string tag;             // the release tag its marker records
  std::string url;             // the release's ZIP asset
  bool present = false;        // the probe found the component
  // The folder a fresh install's text names before the file ("host64" when
  // the component goes into the helper's folder); empty for the game folder.
  std::string_view shown_folder = {};
};

// The common life of a marked component from a ZIP release: when present, a
// missing marker leaves it alone (foreign text) and a current one keeps it
// (current text); otherwise (and when stale, after "{name}: {tag} is out,
// refreshing") the archive is fetched as "{tag}.zip", the member named like
// the file extracted over the destination and the marker written. Returns
// the one result text ("{name} ({tag})" when placed, "{folder}/{name} ({tag})"
// with a shown folder).
Result<std::string> install_marked_member(const StepContext& context, const MarkedComponent& component);

}  // namespace corvane::kit
