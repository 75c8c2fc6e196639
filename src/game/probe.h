// probe.h — the game probe: looks at one game executable and its folder and
// builds GameInfo afresh. Blocking problems become `blockers`; the probe fails
// only for a missing or unreadable executable or a protected Store copy. It
// changes nothing on disk but the short-lived file of the write test.
#pragma once

#include <filesystem>
#include <string_view>

#include "game/game_info.h"
#include "util/error.h"

namespace corvane {

// Set by the dispatcher from the request.
inline constexpr std::string_view kApiOverrideVariable = "VELMORA_API";
inline constexpr std::string_view kModeVariable = "VELMORA_MODE";

// Errors: "game executable not found: {}", "exe has no parent directory", the
// Store refusal text, or exe_bitness's error unchanged. `skip_write_test`
// leaves out the write test of a Store copy's folder.
Result<GameInfo> probe_game(const std::filesystem::path& exe, bool skip_write_test);

// With the write test: the install, its per-step probes, the session status.
Result<GameInfo> probe_game_for_write(const std::filesystem::path& exe);

// Without the write test: the inspect report and the diagnosis.
Result<GameInfo> probe_game_read_only(const std::filesystem::path& exe);

}  // namespace corvane
