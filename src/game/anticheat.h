// anticheat.h — anti-cheat systems found in a game: the bounded search of the
// game tree by folder and file names, the executables known to carry one, the
// game-side Easy Anti-Cheat switch.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace corvane {

// Three folder levels below the exe folder.
inline constexpr unsigned kAnticheatSearchDepth = 3;

inline constexpr std::string_view kEasyAntiCheat = "Easy Anti-Cheat";
// Set to anything, the anti-cheat blocker is left out (the name is kept).
inline constexpr std::string_view kIgnoreAnticheatVariable = "VELMORA_IGNORE_ANTICHEAT";
// The Epic Online Services SDK runs its null anti-cheat client instead of
// Easy Anti-Cheat while this is set to a value other than "0": the game's
// offline play without the protection.
inline constexpr std::string_view kEasyAntiCheatOffVariable = "EOS_USE_ANTICHEATCLIENTNULL";

// The first anti-cheat named by a folder or file in the tree, in listing
// order, `depth` folder levels down; unreadable folders count as empty.
std::optional<std::string> detect_anticheat(const std::filesystem::path& folder, unsigned depth);

// The anti-cheat of a known executable, by its file name.
std::optional<std::string> anticheat_by_executable_name(const std::filesystem::path& exe);

// The tree search, then the executable's name; none when Easy Anti-Cheat is
// found but switched off for the game.
std::optional<std::string> find_game_anticheat(const std::filesystem::path& exe);

// True when kEasyAntiCheatOffVariable holds a non-empty value other than "0".
bool easy_anticheat_switched_off();

// True when kIgnoreAnticheatVariable is set, to any value.
bool anticheat_ignored();

}  // namespace corvane
