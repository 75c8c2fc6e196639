// store_copy.h — Microsoft Store and Game Pass copies: the Store root found by
// its "MicrosoftGame.config", and the text that explains why such a protected
// copy cannot be modified.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace corvane {

// How far below a Store root the refusal text looks for the game's own DLSS.
inline constexpr unsigned kStoreDlssSearchDepth = 4;

// The folder or one of its three nearest ancestors that holds the regular
// file "MicrosoftGame.config"; none otherwise.
std::optional<std::filesystem::path> find_store_root(const std::filesystem::path& folder);

// The refusal text for a protected Store copy rooted at `store_root`.
std::string store_copy_message(const std::filesystem::path& store_root);

// True when a regular file "nvngx_dlss.dll" (any ASCII case) lies in the
// folder or up to `depth` folder levels below it.
bool has_nvngx_dlss_below(const std::filesystem::path& folder, unsigned depth);

}  // namespace corvane
