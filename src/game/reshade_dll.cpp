#include "game/reshade_dll.h"

#include <string>

#include "platform/files.h"

namespace corvane {

bool is_reshade_dll(const std::filesystem::path& path) {
  const auto info = platform::target_info(path);
  if (!info || info->kind != platform::EntryKind::File || info->size < kReshadeDllMinBytes) return false;
  const auto bytes = platform::read_file(path);
  if (!bytes) return false;
  const std::string_view data = *bytes;
  if (data.find("ReShade") == std::string_view::npos) return false;
  return data.find(reshade_author_handle()) != std::string_view::npos ||
         data.find("OptiScaler") == std::string_view::npos;
}

}  // namespace corvane
