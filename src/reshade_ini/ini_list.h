// ini_list.h — ReShade's comma lists inside INI values (",," stands for a
// comma inside an item), the search-path lists of ReShade.ini and the
// Feeder's motion-vector define in PreprocessorDefinitions.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace corvane {

// The define every ReShade setup of the engine carries.
inline constexpr std::string_view kMvProviderName = "RUZA5_MV_PROVIDER";
inline constexpr std::string_view kMvProviderItem = "RUZA5_MV_PROVIDER=3";

// The items in order; empty items are dropped, items are not trimmed.
std::vector<std::string> split_ini_list(std::string_view text);

// Items joined with ",", every comma inside an item doubled.
std::string join_ini_list(const std::vector<std::string>& items);

// Trimmed, "/" turned into "\", and any "**\**" run folded into one "**".
std::string normalize_search_path(std::string_view path);

// The normalised path without trailing separators, ASCII-lowercased: two
// search paths with the same key name the same folder.
std::string search_path_key(std::string_view path);

// `current` with every item normalised (empty ones dropped) and `required`
// put first unless an item already names it.
std::string merge_search_path(std::string_view current, std::string_view required);

// `current` without any item named exactly RUZA5_MV_PROVIDER, then
// "RUZA5_MV_PROVIDER=3" last.
std::string set_mv_provider(std::string_view current);

}  // namespace corvane
