/*
 * Turns a request's target path into what the operations use. list_executables resolves with any
 * folder accepted and reports only candidates whose path converts to exact text. settle_executable
 * keeps an existing regular file as the executable, or resolves a folder with the writability
 * check, then canonicalises the result and takes its parent as the folder.
 */
#include "main/target.h"

#include <fmt/format.h>

#include "game/discovery.h"
#include "game/entry_kinds.h"
#include "game/write_probe.h"
#include "platform/files.h"
#include "util/path_text.h"

namespace corvane {

namespace fs = std::filesystem;

Result<nlohmann::json> list_executables(const fs::path& target) {
  auto resolved = resolve_target(target, accept_any_folder);
  if (!resolved) return fail(std::move(resolved.error()));
  nlohmann::json executables = nlohmann::json::array();
  for (const fs::path& path : resolved->executables) {
    // A candidate without exact path text is skipped, so the array can be shorter than the
    // resolved list, or empty.
    if (auto text = util::path_text_exact(path)) executables.push_back(std::move(*text));
  }
  return nlohmann::json{{"executables", std::move(executables)}};
}

Result<SettledTarget> settle_executable(const fs::path& target) {
  fs::path chosen = target;
  if (!names_regular_file(target)) {
    auto resolved = resolve_target(target, folder_is_writable);
    if (!resolved) return fail(std::move(resolved.error()));
    chosen = std::move(resolved->exe);
  }
  auto exe = platform::canonical_path(chosen);
  if (!exe) return fail(std::move(exe.error()));
  if (!util::path_text_exact(*exe)) {
    return fail(fmt::format(fmt::runtime(kPathNotUnicode), util::path_text_lossy(*exe)));
  }
  fs::path folder = exe->parent_path();
  // An empty parent, or one equal to the path itself, means the canonical path is a root.
  if (folder.empty() || folder == *exe) return fail(std::string(kExecutableFolderUnavailable));
  return SettledTarget{std::move(*exe), std::move(folder)};
}

}  // namespace corvane
