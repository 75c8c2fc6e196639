// engine_runner.h — runs the built engine binary as the application does:
// request bytes on standard input, chosen environment changes and working
// folder; returns the exit code, the standard output split into lines, and
// the standard error.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace corvane::test {

struct EngineInvocation {
  std::string stdin_bytes;
  // Applied over this process's environment in order: a value sets the
  // variable, nullopt removes it.
  std::vector<std::pair<std::string, std::optional<std::string>>> env;
  // Empty: this process's working folder.
  std::filesystem::path working_dir;
  // The engine is killed after this long (the run then reports exit code -1).
  std::chrono::seconds timeout{120};
  // Closes the reading end of the engine's standard output before it writes,
  // as an application that went away would.
  bool close_stdout = false;
  // SIGKILLs the engine as soon as this many "step" event lines have arrived
  // on its standard output (read as they stream), as a crash or a user
  // ending the process would at that point.
  std::optional<size_t> kill_after_step_lines;
  // SIGKILLs the engine as soon as an event line arrives for which this
  // answers true (for example a "download" line part-way through a file).
  std::function<bool(const nlohmann::json& event)> kill_when;
  // The engine's data segment limit (RLIMIT_DATA, which covers the heap):
  // a run that tries to hold more runs out of memory. Not applied under
  // AddressSanitizer (test::kDataLimitsWork).
  std::optional<uint64_t> data_limit_bytes;
  // The engine's file-size limit (RLIMIT_FSIZE), with SIGXFSZ at its default
  // action: a write past it is refused, and would end the process unless the
  // engine ignores that signal.
  std::optional<uint64_t> file_size_limit_bytes;
};

struct EngineRun {
  int exit_code = -1;  // -1 when the engine did not exit normally
  std::string stdout_text;
  std::vector<std::string> lines;  // stdout split at "\n", without the final empty piece
  std::string stderr_text;
  bool killed = false;  // killed by kill_after_step_lines or kill_when
};

// Runs CORVANE_ENGINE_BINARY (or `binary` when given).
EngineRun run_engine_binary(const EngineInvocation& invocation, std::filesystem::path binary = {});

// Shorthand for a run with only standard input.
EngineRun run_engine_binary(std::string stdin_bytes);

// Every line of a run parsed as JSON (a line that is not JSON is discarded).
std::vector<nlohmann::json> events_of(const EngineRun& run);

// The "data" of a run's closing "result" line; a test failure (and null) when
// the run did not end with one and exit 0.
nlohmann::json result_data(const EngineRun& run);

}  // namespace corvane::test
