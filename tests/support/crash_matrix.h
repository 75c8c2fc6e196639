// crash_matrix.h — the crash and fault matrix every install route runs
// through the built binary: an install, its automatic restore and a restore
// killed at every step boundary, in the middle of a large download and at
// several points of a restore; failed at each kind of file write with each
// injected error; raced by a second engine. After each, no file the game
// folder held before the install is lost, no real name holds a half-written
// file, and the next "inspect", "install" and "restore" answer for the state
// left.
//
// A route adds its rows in its own test file; every test of the matrix then
// runs for them:
//
//   CrashMatrixRow feeder_row() { ... }
//   INSTANTIATE_TEST_SUITE_P(Feeder, CrashMatrix, ::testing::Values(feeder_row()),
//                            [](const auto& info) { return info.param.name; });
#pragma once

#include <gtest/gtest.h>

#include "support/game_snapshot.h"

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/engine_runner.h"
#include "support/fake_services.h"
#include "support/game_world.h"

namespace corvane::test {

// One row: a world (game, machine, served components), a request and an
// environment.
struct CrashMatrixRow {
  std::string name;  // a test-name suffix: letters, digits and '_' only
  // Builds the game in a fresh world: executable, files, machine.
  std::function<void(GameWorld&)> build_game;
  // Publishes every component the install fetches; called once per services.
  std::function<void(FakeServices&)> publish;
  // Publishes the same components, one of them (preferably one downloaded
  // straight into the game folder) large and slow to arrive, so that an
  // engine can be stopped while it is arriving and a second engine can start
  // while the first one works.
  std::function<void(FakeServices&)> publish_slow;
  // Fields of every request beside "operation" and "target" ("route", "api",
  // "inputMode", "quality"), and switches for every run.
  nlohmann::json request = nlohmann::json::object();
  std::vector<std::pair<std::string, std::optional<std::string>>> env;
  // The names that "inspect" needs present to call the setup complete; a
  // part "a|b" is there when either name is.
  std::vector<std::string> setup_parts;
  // Another state of the game folder (name → bytes) that "inspect" calls a
  // complete setup, if the row has one.
  std::function<bool(const Files&)> also_complete;
  // A CORVANE_FAULT plan that fails the install in its last step, after it
  // changed game files, so that its automatic restore has work to do.
  std::string late_failure;
};

inline void PrintTo(const CrashMatrixRow& row, std::ostream* out) { *out << row.name; }

class CrashMatrix : public ::testing::TestWithParam<CrashMatrixRow> {};

// One file-system change a run made, as the fault seam's trace lists it.
struct FileCall {
  std::string kind;  // "write", "rename", "remove", "mkdir"
  std::string path;
  std::string other;   // a rename's target
  size_t ordinal = 0;  // 1-based among the run's calls of this kind
};

// One world of a row, served by `services`: the game, the machine, the row's
// switches, a TMPDIR of its own.
class MatrixWorld {
 public:
  MatrixWorld(const CrashMatrixRow& row, const FakeServices& services);

  const GameWorld& world() const { return world_; }
  std::filesystem::path game() const { return world_.game(); }
  std::filesystem::path temp() const { return world_.root() / "tmp"; }
  std::filesystem::path rollback() const;

  // The row's request for `operation` ("restore" carries none of its fields).
  EngineInvocation invocation(std::string_view operation) const;
  EngineRun run(std::string_view operation) const { return run_engine_binary(invocation(operation)); }
  // A run with CORVANE_FAULT set to `plan` (and nothing else changed).
  EngineRun run_with_fault(std::string_view operation, const std::string& plan) const;
  // A run that lists every file-system change it makes.
  std::pair<EngineRun, std::vector<FileCall>> run_traced(std::string_view operation,
                                                         const std::string& plan = "") const;

  // The same folder tree as `other` (game folder with its rollback), for a
  // test that starts many runs from one installed state.
  void copy_game_from(const MatrixWorld& other) const;

 private:
  const CrashMatrixRow& row_;
  GameWorld world_;
};

// What one row's install does when nothing goes wrong: the game folder
// before and after it, and the step lines it writes.
struct MatrixReference {
  Files before;
  Files installed;
  std::filesystem::path game;  // of the world it ran in
  size_t step_lines = 0;
};

// The checks every half-done state must pass.
class MatrixChecks {
 public:
  MatrixChecks(const CrashMatrixRow& row, const MatrixReference& reference) : row_(row), ref_(reference) {}

  // No file the game folder held before the install is lost: each is in
  // place unchanged, or the journal beside it records its digest and its
  // rollback copy has that digest. With `whole_names`, no real name holds
  // anything but its content before the install or the whole content the
  // install gives it.
  void expect_nothing_lost(const MatrixWorld& w, bool whole_names = true) const;

  // "inspect", "install" and "restore" on the state left: inspect sees the
  // rollback folder and the setup as complete as its parts are; install
  // refuses and changes nothing; restore refuses an install whose outcome
  // was never recorded and changes nothing, and otherwise brings back every
  // file with its digest before the install.
  void expect_next_runs_handle(const MatrixWorld& w) const;

  // A restore, run again until it can: the game folder as before the install.
  void expect_restore_finishes(const MatrixWorld& w) const;

  // The game folder holds what a finished install leaves.
  void expect_installed(const MatrixWorld& w) const;
  // The game folder holds what it held before the install.
  void expect_as_before(const MatrixWorld& w) const;

 private:
  bool whole(const MatrixWorld& w, const std::string& name, const std::string& bytes) const;

  const CrashMatrixRow& row_;
  const MatrixReference& ref_;
};

// The fake services of a row, published (slow or not) once.
struct RowServices {
  RowServices(const CrashMatrixRow& row, bool slow);
  FakeServices net;
};

// Runs one install of the row to its end and records it.
MatrixReference reference_install(const CrashMatrixRow& row, const FakeServices& services);

// A label for the kind of change a call makes: what it does (create, write
// again, rename, remove, make a folder) to which kind of file (a rollback
// copy, the journal, a staged restore, a download's ".part", an archive
// member's ".corvane-part", a marker, a configuration file, a component, the
// work folder, the download cache). The first call of each label stands for
// all calls with that label.
std::string write_kind(const FileCall& call, const std::vector<FileCall>& earlier, const MatrixWorld& w);

// The first call of every write kind in `calls` from `from` on.
std::vector<std::pair<std::string, FileCall>> one_call_per_kind(const std::vector<FileCall>& calls, size_t from,
                                                                const MatrixWorld& w);

// The CORVANE_FAULT plan that fails `call` with `error` ("access-denied",
// "disk-full", "in-use").
std::string fault_plan_for(const FileCall& call, std::string_view error);
// What the OS error reads like for `error`.
std::string os_error_text(std::string_view error);

}  // namespace corvane::test
