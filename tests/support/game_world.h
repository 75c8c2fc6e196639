// game_world.h — a temporary world for running the engine binary on one game:
// the game folder, the per-user folder (LOCALAPPDATA), a Wine prefix that
// describes the machine, an environment free of the engine's own switches,
// and the rollback folder an install would leave, made with the journal writer.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "journal/journal.h"
#include "support/engine_runner.h"
#include "support/temp_dir.h"
#include "support/wine_registry.h"

namespace corvane::test {

// What NVIDIA's driver 560.94 writes as its Windows driver version.
inline constexpr std::string_view kDriver56094 = "32.0.15.6094";

class GameWorld {
 public:
  GameWorld();

  // The game folder and its executable ("Game/Game.exe"), canonical.
  fs::path game() const;
  fs::path exe() const { return game() / "Game.exe"; }

  // Writes a file of the game folder, creating parent folders.
  fs::path write(const fs::path& relative, std::string_view bytes = "x") const;

  // The machine's one display adapter, an NVIDIA one with this driver version.
  void nvidia_gpu(std::string_view name, std::string_view driver_version = kDriver56094) const;

  // What an install does before its steps: copies of the tracked files in the
  // rollback folder and the journal with `after` absent.
  void back_up();
  // What an install does after its steps: the journal with `after` recorded.
  void record_after();
  const Journal& journal() const { return journal_; }

  // An environment change for every later run, applied after the world's own
  // (nullopt removes the variable).
  void set_env(std::string name, std::optional<std::string> value);
  // How long a later run may take before the engine is killed (a run that
  // hangs then reports exit code -1).
  void set_timeout(std::chrono::seconds timeout) { timeout_ = timeout; }
  // Every later run gets this data segment limit (EngineInvocation).
  void limit_data(uint64_t bytes) { data_limit_ = bytes; }
  // The folder that holds the game folder and the world's other folders.
  fs::path root() const { return root_.path(); }

  // Runs the engine with {"operation", "target", ...extra} on standard input.
  EngineRun run(std::string_view operation, const fs::path& target,
                nlohmann::json extra = nlohmann::json::object()) const;
  EngineRun run(std::string_view operation) const { return run(operation, exe()); }
  // The invocation run() makes, for a test that changes it further.
  EngineInvocation invocation(std::string_view operation, const fs::path& target,
                              nlohmann::json extra = nlohmann::json::object()) const;

 private:
  TempDir root_;
  Journal journal_;
  std::vector<std::pair<std::string, std::optional<std::string>>> env_;
  std::chrono::seconds timeout_{120};
  std::optional<uint64_t> data_limit_;
};

// The whole line of a "result" event carrying `data`.
std::string result_line(const nlohmann::json& data);
// The whole line of an "error" event.
std::string error_line(std::string_view message);

// A ReShade build as the probe recognises it: 1 MiB carrying ReShade's name.
std::string reshade_dll_bytes();

}  // namespace corvane::test
