// fault_injection.h — the test-only fault seam: every file write, rename,
// removal and folder creation of the platform layer asks it first, so a test
// can make one such call fail with a real operating-system error. Built only
// with CORVANE_TEST_HOOKS; otherwise every check is a constant "go ahead".
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "util/error.h"

namespace corvane::platform {

// The kinds of file-system change the seam counts. Write covers creating or
// opening a file for writing, writing its data and flushing it.
enum class FaultOp { Write, Rename, Remove, Mkdir };

// The operating-system failures a test can inject.
enum class InjectedError { AccessDenied, DiskFull, FileInUse };

#if CORVANE_TEST_HOOKS

// One planned failure. It fires once: at the `nth` counted call, or, with a
// path pattern, at the first counted call whose path matches (at every one
// with `repeats`). A pattern with
// '*' or '?' is a glob over the whole path ('*' crosses folders), any other
// pattern matches anywhere inside the path. Paths are compared with '/'.
struct FaultPlan {
  std::optional<FaultOp> op;  // nullopt: every kind counts
  uint64_t nth = 0;           // 1-based; unused with a path pattern
  std::string path_pattern;
  InjectedError error = InjectedError::AccessDenied;
  bool repeats = false;

  // The `nth` call of kind `op`.
  static FaultPlan at_call(FaultOp op, uint64_t nth, InjectedError error) { return {op, nth, {}, error}; }
  // The `nth` call of any kind.
  static FaultPlan at_any_call(uint64_t nth, InjectedError error) { return {std::nullopt, nth, {}, error}; }
  // The first call of kind `op` on a path that matches `pattern`.
  static FaultPlan at_path(FaultOp op, std::string pattern, InjectedError error) {
    return {op, 0, std::move(pattern), error};
  }
  // Every call of kind `op` on a path that matches `pattern`, as a folder that
  // refuses all writes would.
  static FaultPlan at_every_path(FaultOp op, std::string pattern, InjectedError error) {
    return {op, 0, std::move(pattern), error, true};
  }
};

// The environment variable end-to-end tests arm the seam with.
inline constexpr std::string_view kFaultEnvVar = "CORVANE_FAULT";

// Names a file to which every change the seam sees is appended, one line
// each: "<kind>\t<path>\t<second path of a rename>". The Nth line of a kind
// is the call that "<kind>:<error>:<N>" would fail, so a test can list the
// writes of a run first and then fail each kind of them in turn.
inline constexpr std::string_view kFaultTraceEnvVar = "CORVANE_FAULT_TRACE";

// "<kind>:<error>:<N>" or "<kind>:<error>:path=<pattern>"; kind is any, write,
// rename, remove or mkdir; error is access-denied, disk-full or in-use.
Result<FaultPlan> parse_fault_plan(std::string_view text);

// CORVANE_FAULT holds one plan or several separated by ';', for a failure
// whose clean-up fails too. Each plan counts the calls it sees and fires
// once on its own.
inline constexpr char kPlanSeparator = ';';
Result<std::vector<FaultPlan>> parse_fault_plans(std::string_view text);

// The native error number the OS gives for `error`.
int injected_error_number(InjectedError error);

// True while a plan waits to fire (or CORVANE_FAULT could not be read), and
// while CORVANE_FAULT_TRACE is set.
bool fault_armed();

// The error a change of kind `op` to `path` (or to `other`, a rename's second
// path) must fail with, worded as the OS error; nullopt to go ahead.
std::optional<Error> injected_fault(FaultOp op, const std::filesystem::path& path,
                                    const std::filesystem::path& other = {});

// Arms `plan` for this scope instead of whatever was armed (CORVANE_FAULT
// included), and puts that back when it goes.
class ScopedFault {
 public:
  explicit ScopedFault(FaultPlan plan);
  // Several plans at once, as CORVANE_FAULT can hold them.
  explicit ScopedFault(std::vector<FaultPlan> plans);
  ~ScopedFault();
  ScopedFault(const ScopedFault&) = delete;
  ScopedFault& operator=(const ScopedFault&) = delete;

  // Whether every plan has fired.
  bool fired() const;
};

#else

constexpr bool fault_armed() { return false; }

inline std::optional<Error> injected_fault(FaultOp, const std::filesystem::path&, const std::filesystem::path& = {}) {
  return std::nullopt;
}

#endif

}  // namespace corvane::platform
