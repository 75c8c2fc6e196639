/*
 * A single process-wide FaultState holds the armed plans, any CORVANE_FAULT parse error and the
 * trace file, and one mutex guards it. That state is built from the environment on its first use.
 * Each injected_fault call first appends a trace line, then lets every plan see the call and
 * returns the error of the first plan that fires. ScopedFault swaps in a fresh state and stacks
 * the one it replaced, so scopes must end in the reverse order of their creation. A scoped state
 * has no trace and no parse error, so neither variable acts inside a scope.
 */
#include "platform/fault_injection.h"

#if CORVANE_TEST_HOOKS

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "platform/env.h"
#include "platform/os_error.h"

namespace corvane::platform {
namespace {

// One plan with its own count of the calls it has seen.
struct ArmedPlan {
  FaultPlan plan;
  // Calls of the plan's kind seen so far; advanced only for plans without a path pattern.
  uint64_t counted = 0;
  // Set once the plan has given its error; a plan without `repeats` then stays quiet.
  bool fired = false;
};

// Closes the trace file when the state goes.
struct TraceFile {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

struct FaultState {
  std::vector<ArmedPlan> plans;
  // When set, every call fails with this error.
  std::optional<Error> unreadable;  // CORVANE_FAULT that could not be read
  std::unique_ptr<std::FILE, TraceFile> trace;
};

struct NamedKind {
  std::string_view name;
  std::optional<FaultOp> op;
};

// The kind names a plan may use; "any" maps to nullopt, so it counts calls of every kind.
constexpr NamedKind kKinds[] = {
    {"any", std::nullopt},       {"write", FaultOp::Write}, {"rename", FaultOp::Rename},
    {"remove", FaultOp::Remove}, {"mkdir", FaultOp::Mkdir},
};

struct NamedError {
  std::string_view name;
  InjectedError error;
};

// The names accepted in a plan's error field.
constexpr NamedError kErrors[] = {
    {"access-denied", InjectedError::AccessDenied},
    {"disk-full", InjectedError::DiskFull},
    {"in-use", InjectedError::FileInUse},
};

constexpr std::string_view kPathPrefix = "path=";

std::string_view kind_name(FaultOp op) {
  for (const NamedKind& kind : kKinds) {
    if (kind.op == op) return kind.name;
  }
  // Not reached for the four FaultOp values, each of which has an entry above.
  return "any";
}

FaultState from_environment() {
  FaultState state;
  if (const std::optional<std::string> trace = env_text(kFaultTraceEnvVar); trace && !trace->empty()) {
    // Opened for appending, so several runs can share one file; if fopen fails, trace stays empty
    // and nothing is traced.
    state.trace.reset(std::fopen(trace->c_str(), "a"));
  }
  const std::optional<std::string> text = env_text(kFaultEnvVar);
  if (!text || text->empty()) return state;
  auto plans = parse_fault_plans(*text);
  if (plans) {
    for (FaultPlan& plan : *plans) state.plans.push_back(ArmedPlan{std::move(plan)});
  } else {
    // The parse error is kept and wrapped with the variable's name, so an unreadable CORVANE_FAULT
    // fails every call instead of being ignored.
    state.unreadable = Error::wrap(fmt::format("{} is not understood", kFaultEnvVar), std::move(plans.error()));
  }
  return state;
}

std::mutex& state_mutex() {
  // A function-local static, built on first call, so it exists before state() is first used.
  static std::mutex mutex;
  return mutex;
}

// Read from the environment on first use; guarded by state_mutex().
FaultState& state() {
  // Built on the first call; each caller shown here holds state_mutex() when it makes that call.
  static FaultState state = from_environment();
  return state;
}

// The states that scoped plans replaced, innermost last; guarded by state_mutex().
std::vector<FaultState>& replaced_states() {
  static std::vector<FaultState> replaced;
  return replaced;
}

// '*' matches any run of characters, '?' one character; the whole text must match.
bool glob_matches(std::string_view pattern, std::string_view text) {
  // `star` marks the last '*' seen, and `resume` the text position it now covers up to. For
  // example, "a*c" on "abbc": 'a' matches, '*' is marked, 'c' fails against each 'b' and widens
  // the star, then 'c' matches the last character.
  size_t p = 0, t = 0;
  size_t star = std::string_view::npos, resume = 0;
  while (t < text.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == text[t])) {
      ++p;
      ++t;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = t;
    } else if (star != std::string_view::npos) {
      // Backtrack: the last '*' takes one more character, and matching resumes just after it.
      p = star + 1;
      t = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

bool path_matches(std::string_view pattern, const std::filesystem::path& path) {
  // An empty path never matches, for example the default `other` of a call that is not a rename.
  if (path.empty()) return false;
  const std::string text = path.generic_string();
  if (pattern.find_first_of("*?") != std::string_view::npos) return glob_matches(pattern, text);
  // Without wildcards a pattern matches anywhere inside the path, so "saves" matches
  // "data/saves/slot1.bin".
  return text.find(pattern) != std::string::npos;
}

// Whether `armed` fires for this call; counts the call when the plan counts.
bool fires(ArmedPlan& armed, FaultOp op, const std::filesystem::path& path, const std::filesystem::path& other) {
  const FaultPlan& plan = armed.plan;
  if (armed.fired && !plan.repeats) return false;
  if (plan.op && *plan.op != op) return false;
  // For a counted plan with nth 3, the third call of its kind returns true and every later call
  // goes past it.
  if (plan.path_pattern.empty()) return ++armed.counted == plan.nth;
  // Path plans do not count calls; they fire on every match until they are marked fired.
  return path_matches(plan.path_pattern, path) || path_matches(plan.path_pattern, other);
}

}  // namespace

Result<FaultPlan> parse_fault_plan(std::string_view text) {
  const size_t first = text.find(':');
  const size_t second = first == std::string_view::npos ? first : text.find(':', first + 1);
  if (second == std::string_view::npos) return fail(fmt::format("expected <kind>:<error>:<when>, got \"{}\"", text));
  const std::string_view kind = text.substr(0, first);
  const std::string_view error = text.substr(first + 1, second - first - 1);
  // "write:disk-full:3" gives kind "write", error "disk-full" and when "3".
  const std::string_view when = text.substr(second + 1);

  FaultPlan plan;
  const NamedKind* named_kind = nullptr;
  for (const NamedKind& k : kKinds) {
    if (k.name == kind) named_kind = &k;
  }
  if (named_kind == nullptr) return fail(fmt::format("unknown kind \"{}\"", kind));
  plan.op = named_kind->op;
  const NamedError* named_error = nullptr;
  for (const NamedError& e : kErrors) {
    if (e.name == error) named_error = &e;
  }
  if (named_error == nullptr) return fail(fmt::format("unknown error \"{}\"", error));
  plan.error = named_error->error;

  if (when.starts_with(kPathPrefix)) {
    plan.path_pattern = std::string(when.substr(kPathPrefix.size()));
    // "path=" alone is refused, since an empty pattern would turn the plan into a counted one.
    if (plan.path_pattern.empty()) return fail(std::string("empty path pattern"));
    return plan;
  }
  const auto [end, code] = std::from_chars(when.data(), when.data() + when.size(), plan.nth);
  // The whole of "when" must be digits and above zero: "0", "3x", "-1", empty text and values too
  // large for uint64_t are all refused.
  if (code != std::errc() || end != when.data() + when.size() || plan.nth == 0) {
    return fail(fmt::format("\"{}\" is neither a call number from 1 nor path=<pattern>", when));
  }
  return plan;
}

Result<std::vector<FaultPlan>> parse_fault_plans(std::string_view text) {
  std::vector<FaultPlan> plans;
  for (;;) {
    // "write:disk-full:2;remove:in-use:1" gives two plans; a trailing ';' leaves an empty last
    // part, which fails to parse.
    const size_t end = text.find(kPlanSeparator);
    auto plan = parse_fault_plan(text.substr(0, end));
    if (!plan) return fail(std::move(plan.error()));
    plans.push_back(std::move(*plan));
    if (end == std::string_view::npos) return plans;
    text.remove_prefix(end + 1);
  }
}

int injected_error_number(InjectedError error) {
#ifdef _WIN32
  constexpr int kAccessDenied = 5, kDiskFull = 112, kSharingViolation = 32;
#else
  constexpr int kAccessDenied = EACCES, kDiskFull = ENOSPC, kSharingViolation = EBUSY;
#endif
  switch (error) {
    case InjectedError::AccessDenied: return kAccessDenied;
    case InjectedError::DiskFull: return kDiskFull;
    case InjectedError::FileInUse: return kSharingViolation;
  }
  // Reached only for a value outside the three enumerators.
  return kAccessDenied;
}

bool fault_armed() {
  std::lock_guard lock(state_mutex());
  const FaultState& s = state();
  return s.unreadable || s.trace || std::any_of(s.plans.begin(), s.plans.end(), [](const ArmedPlan& armed) {
           // A one-shot plan that has fired no longer keeps the seam armed; a repeating one always
           // does.
           return !armed.fired || armed.plan.repeats;
         });
}

std::optional<Error> injected_fault(FaultOp op, const std::filesystem::path& path, const std::filesystem::path& other) {
  std::lock_guard lock(state_mutex());
  FaultState& s = state();
  if (s.trace) {
    // Flushed per line: a run that ends in a kill still leaves its calls.
    const std::string line = fmt::format("{}\t{}\t{}\n", kind_name(op), path.generic_string(), other.generic_string());
    std::fputs(line.c_str(), s.trace.get());
    std::fflush(s.trace.get());
  }
  // The trace line has already been written, so an unreadable plan still leaves the call in the
  // trace.
  if (s.unreadable) return *s.unreadable;
  // Every plan sees the call; the first that fires gives the error.
  std::optional<Error> error;
  for (ArmedPlan& armed : s.plans) {
    // fires() runs for every plan even once an error is chosen, so each counting plan still counts
    // this call; only the first plan that fires is marked.
    if (!fires(armed, op, path, other) || error) continue;
    armed.fired = true;
    error = os_error(injected_error_number(armed.plan.error));
  }
  return error;
}

ScopedFault::ScopedFault(FaultPlan plan) : ScopedFault(std::vector<FaultPlan>{std::move(plan)}) {}

ScopedFault::ScopedFault(std::vector<FaultPlan> plans) {
  std::lock_guard lock(state_mutex());
  FaultState scoped;
  for (FaultPlan& plan : plans) scoped.plans.push_back(ArmedPlan{std::move(plan)});
  // The replaced state, its trace file included, is moved into the stack and stays there until
  // this scope ends.
  replaced_states().push_back(std::exchange(state(), std::move(scoped)));
}

ScopedFault::~ScopedFault() {
  std::lock_guard lock(state_mutex());
  // Always restores the top of the stack, whichever ScopedFault is being destroyed.
  state() = std::move(replaced_states().back());
  replaced_states().pop_back();
}

bool ScopedFault::fired() const {
  std::lock_guard lock(state_mutex());
  const auto& plans = state().plans;
  // Reads the current, innermost state; with no plans at all it answers true.
  return std::all_of(plans.begin(), plans.end(), [](const ArmedPlan& armed) { return armed.fired; });
}

}  // namespace corvane::platform

#endif
