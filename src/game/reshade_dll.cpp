/*
 * Decides whether a DLL is a ReShade build by streaming its bytes through search_file and noting
 * which of three names appear anywhere in the file.
 */
#include "game/reshade_dll.h"

#include <algorithm>
#include <string>

#include "core/file_search.h"

#include "platform/files.h"

namespace corvane {

bool is_reshade_dll(const std::filesystem::path& path) {
  const auto info = platform::target_info(path);
  if (!info || info->kind != platform::EntryKind::File || info->size < kReshadeDllMinBytes) return false;
  const std::string handle = reshade_author_handle();
  const std::string_view needles[] = {"ReShade", handle, "OptiScaler"};
  bool found[] = {false, false, false};
  size_t overlap = 0;
  for (const std::string_view needle : needles) overlap = std::max(overlap, needle.size());
  // The overlap is one less than the longest needle, so a needle cut at a piece boundary still
  // appears whole in some window.
  auto searched = search_file(path, kDllSearchMaxBytes, overlap - 1, [&](std::string_view window) {
    for (size_t i = 0; i < 3; ++i) found[i] = found[i] || window.find(needles[i]) != std::string_view::npos;
    return !(found[0] && found[1]);  // the answer can no longer change
  });
  if (!searched) return false;
  return found[0] && (found[1] || !found[2]);
}

}  // namespace corvane
