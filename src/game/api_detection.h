// api_detection.h — which graphics API a game renders with, from evidence in a
// fixed order: the executable's imports (with the Agility SDK sign), the
// largest DLLs beside it, Unity's and Unreal's logs, ReShade's log and the
// PCGamingWiki cache. Nothing starts the game or loads a DLL; never fails.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/graphics_api.h"

namespace corvane {

// At most this many of the folder's own DLLs are examined, largest first.
inline constexpr size_t kForeignDllLimit = 12;

// GraphicsApi::Unknown when no evidence decides.
GraphicsApi detect_graphics_api(const std::filesystem::path& exe);

// At most `limit` bytes from the start of the file, invalid UTF-8 replaced by
// U+FFFD; none when the file cannot be opened or read, or its name does not
// lead to a regular file.
std::optional<std::string> read_text_head(const std::filesystem::path& file, uint64_t limit);

// The path as text, every "\" turned into "/", ASCII-lowercased.
std::string path_text_key(std::string_view path_text);

// path_text_key without a leading "//?/".
std::string path_match_key(std::string_view path_text);

}  // namespace corvane
