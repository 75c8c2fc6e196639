// game_snapshot.h — the files of a game folder as a test compares them before
// and after a run: content or SHA-256 by generic relative path, leaving out
// the rollback folder and the folders a restore renamed.
#pragma once

#include <filesystem>
#include <map>
#include <string>

namespace corvane::test {

using Files = std::map<std::string, std::string>;

// Every regular file under `game` with its content.
Files game_files(const std::filesystem::path& game);

// The same files by their SHA-256 (what a failed comparison prints stays short).
Files digests(const Files& files);

// Every regular file under `game` with its SHA-256.
Files game_digests(const std::filesystem::path& game);

}  // namespace corvane::test
