// probe_flags.h — the probe's presence flags: which components sit in the exe
// and add-on folders, what kind of game it is, and the layout rule that says
// which Feeder add-on belongs to the game.
#pragma once

#include <filesystem>
#include <string_view>

#include "game/game_info.h"

namespace corvane {

// The host64 layout: 32-bit games and the Feeder's helper mode.
bool uses_host64_layout(const GameInfo& game);

// "ruza5-feed.addon32", "ruza5-feed-helper.addon64" or "ruza5-feed.addon64".
std::string_view feeder_addon_name(const GameInfo& game);

// An Unreal game by its executable's name or its Binaries folder.
bool is_unreal_game(const std::filesystem::path& exe);

// Sets every presence flag from the disk. Needs `exe`, `bitness` and
// `helper_mode` set; each flag is an independent test.
void set_presence_flags(GameInfo& game);

}  // namespace corvane
