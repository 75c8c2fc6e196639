/*
 * Implements the crash matrix helpers on top of the engine runner. A MatrixWorld builds one row's
 * game and environment and runs the built engine plain, with a fault plan, or with a trace file
 * that it parses into FileCall records. reference_install records the game folder before and after
 * one clean install, and MatrixChecks compares any later state against that reference: the
 * original files must be in place, or kept in a rollback folder under their journal digest.
 * write_kind and one_call_per_kind reduce a trace to one call per label, and fault_plan_for turns
 * a chosen call into the CORVANE_FAULT plan that fails it.
 */
#include "support/crash_matrix.h"

#include <atomic>
#include <fstream>

#include "journal/journal.h"
#include "journal/rollback_folder.h"
#include "support/temp_dir.h"

namespace corvane::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Folders that restores renamed start with this prefix; rollback_folders and area both match on
// it.
constexpr std::string_view kRestoredPrefix = ".corvane-ruza5-restored-";
// These texts are compared for exact equality with the engine's result and error lines, so a
// change of wording in the engine fails these checks.
constexpr std::string_view kRestored = "Original files restored. The rollback archive is retained beside the game.";
constexpr std::string_view kRollbackExists =
    "A RUZA5 setup or unfinished rollback already exists. Restore it before changing the setup.";
constexpr std::string_view kExistingIntegration =
    "An existing graphics integration is present. This prototype will not overwrite it. Remove it with its "
    "original manager before installing here.";
constexpr std::string_view kInterrupted =
    "Setup was interrupted before its file inventory finished. Keep the rollback folder and use diagnostics "
    "before recovery.";

// Names the engine writes through before renaming them into place, and the
// probe file of its folder write test: none of them is a real file's name.
bool is_temporary_name(const std::string& relative) {
  // Only the file name is tested, so a folder named ".tmp" higher up the path does not make its
  // files temporary; for example, "mods/a.dll.part" becomes "a.dll.part", which is temporary.
  const std::string name = fs::path(relative).filename().string();
  return name.ends_with(".part") || name.ends_with(".corvane-part") || name.ends_with("restore-part") ||
         name.starts_with(".tmp");
}

Files without_temporaries(Files files) {
  // std::erase_if on the map drops every entry whose key, the relative name, is temporary.
  std::erase_if(files, [](const auto& entry) { return is_temporary_name(entry.first); });
  return files;
}

std::string replaced_all(std::string text, const std::string& from, const std::string& to) {
  if (from.empty() || from == to) return text;
  // The search resumes after the inserted text, so a `to` that contains `from` is not matched
  // again. An empty `from` returns early, because it would match at every position.
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// The rollback folder and the folders restores renamed.
std::vector<fs::path> rollback_folders(const fs::path& game) {
  std::vector<fs::path> found;
  // Only the direct children of the game folder are scanned, not its subfolders.
  for (const auto& entry : fs::directory_iterator(game)) {
    const std::string name = entry.path().filename().string();
    if (entry.is_directory() && (name == kRollbackFolderName || name.starts_with(kRestoredPrefix))) {
      found.push_back(entry.path());
    }
  }
  return found;
}

// A missing journal and an unreadable one both give nullopt, so callers treat them alike.
std::optional<Journal> journal_in(const fs::path& rollback) {
  const fs::path file = rollback / "journal.json";
  if (!fs::is_regular_file(file)) return std::nullopt;
  auto journal = read_journal(read_file(file));
  if (!journal) return std::nullopt;
  return *journal;
}

json last_event(const EngineRun& run) {
  if (run.lines.empty()) return json();
  // An empty run gives a null value; the last line is parsed without exceptions.
  return json::parse(run.lines.back(), nullptr, false);
}

std::string file_class(const std::string& name) {
  // ".corvane-part" is tested before ".part" because it also ends with ".part". For example,
  // "x.corvane-part" is labelled an archive member, not a download.
  if (name.ends_with(".corvane-part")) return "archive member being extracted";
  if (name.ends_with(".part")) return "download arriving";
  if (name.ends_with(".velmora")) return "marker";
  // A hidden name keeps its whole name in the label, so each hidden file forms a kind of its own.
  if (name.starts_with(".")) return "hidden " + name;
  for (std::string_view config : {".ini", ".cfg", ".conf", ".json", ".txt", ".fx", ".fxh"}) {
    if (name.ends_with(config)) return "text file";
  }
  return "component or folder";
}

// What part of the world `path` lies in, and what kind of file it names.
std::string area(const std::string& path, const MatrixWorld& w) {
  if (path.empty()) return "";
  // Gives the path relative to `root`: an empty string for the root itself, and nullopt outside
  // it. generic_string keeps the separators as '/', which the prefix test needs.
  auto under = [&](const fs::path& root) -> std::optional<std::string> {
    const std::string prefix = root.generic_string();
    if (path == prefix) return std::string();
    if (path.starts_with(prefix + "/")) return path.substr(prefix.size() + 1);
    return std::nullopt;
  };
  const std::string name = fs::path(path).filename().string();
  // The rollback folder is tested before the game folder, so a path under both roots gets the
  // rollback label. For example, "<rollback>/original/a.dll" becomes "a rollback copy".
  if (auto rel = under(w.rollback())) {
    if (rel->empty()) return "the rollback folder";
    if (rel->starts_with("original/")) return "a rollback copy";
    if (*rel == "journal.next" || *rel == "journal.json") return "the journal";
    if (rel->starts_with("restore-staging")) return "a staged restore";
    if (rel->starts_with("edited-configs")) return "a kept user file";
    return "rollback " + *rel;
  }
  if (auto rel = under(w.game())) {
    if (rel->starts_with(kRestoredPrefix)) return "the restored folder";
    return "game " + file_class(name);
  }
  if (auto rel = under(w.temp())) return "work folder " + file_class(name);
  if (auto rel = under(w.world().root() / "local")) {
    // In the download cache only the extension goes into the label, so every file of one type
    // counts as one kind.
    if (rel->find("/downloads") != std::string::npos) return "download cache " + fs::path(name).extension().string();
    return "user data " + name;
  }
  return "elsewhere";
}

// Shared across the process, so each traced run gets a trace file name of its own.
std::atomic<int> trace_count{0};

}  // namespace

// The row's own variables are set last, so they override the endpoints and TMPDIR set before them.
// The temp folder is created before TMPDIR points at it.
MatrixWorld::MatrixWorld(const CrashMatrixRow& row, const FakeServices& services) : row_(row) {
  row.build_game(world_);
  world_.set_env("VELMORA_ENDPOINTS", services.endpoints_file().string());
  fs::create_directories(temp());
  world_.set_env("TMPDIR", temp().string());
  for (const auto& [name, value] : row.env) world_.set_env(name, value);
}

fs::path MatrixWorld::rollback() const { return rollback_folder(game()); }

EngineInvocation MatrixWorld::invocation(std::string_view operation) const {
  // A restore gets an empty object; every other operation gets the row's request.
  return world_.invocation(operation, world_.exe(), operation == "restore" ? json::object() : row_.request);
}

EngineRun MatrixWorld::run_with_fault(std::string_view operation, const std::string& plan) const {
  EngineInvocation run = invocation(operation);
  run.env.emplace_back("CORVANE_FAULT", plan);
  return run_engine_binary(run);
}

std::pair<EngineRun, std::vector<FileCall>> MatrixWorld::run_traced(std::string_view operation,
                                                                    const std::string& plan) const {
  // Pre-increment, so the first trace is "trace-1.txt".
  const fs::path trace = world_.root() / ("trace-" + std::to_string(++trace_count) + ".txt");
  EngineInvocation run = invocation(operation);
  run.env.emplace_back("CORVANE_FAULT_TRACE", trace.string());
  if (!plan.empty()) run.env.emplace_back("CORVANE_FAULT", plan);
  EngineRun result = run_engine_binary(run);
  std::vector<FileCall> calls;
  std::map<std::string, size_t> counts;
  std::ifstream in(trace);
  // Each trace line reads "kind<TAB>path<TAB>other"; a line with fewer than two tabs is skipped.
  // The ordinal counts per kind from 1: write, rename, write gives 1, 1, 2, which is the number
  // fault_plan_for puts in a plan.
  for (std::string line; std::getline(in, line);) {
    const size_t first = line.find('\t');
    const size_t second = line.find('\t', first + 1);
    if (second == std::string::npos) continue;
    FileCall call{line.substr(0, first), line.substr(first + 1, second - first - 1), line.substr(second + 1)};
    call.ordinal = ++counts[call.kind];
    calls.push_back(std::move(call));
  }
  // The trace is removed once read, so it never piles up in the world root.
  fs::remove(trace);
  return {std::move(result), std::move(calls)};
}

void MatrixWorld::copy_game_from(const MatrixWorld& other) const {
  // Empties the game folder but keeps the folder itself, then copies the other tree into it,
  // copying symlinks as links.
  for (const auto& entry : fs::directory_iterator(game())) fs::remove_all(entry.path());
  fs::copy(other.game(), game(), fs::copy_options::recursive | fs::copy_options::copy_symlinks);
}

RowServices::RowServices(const CrashMatrixRow& row, bool slow) {
  // Publishes exactly once, in the constructor, either the slow set or the normal one.
  if (slow)
    row.publish_slow(net);
  else
    row.publish(net);
}

MatrixReference reference_install(const CrashMatrixRow& row, const FakeServices& services) {
  MatrixWorld w(row, services);
  MatrixReference ref;
  ref.game = w.game();
  ref.before = game_files(w.game());
  const EngineRun run = w.run("install");
  if (last_event(run).value("event", "") != "result") {
    // ADD_FAILURE is not fatal: the reference is still returned and filled in.
    ADD_FAILURE() << row.name << ": the reference install did not finish:\n" << run.stdout_text;
  }
  ref.installed = game_files(w.game());
  // A bool adds as 0 or 1, so this counts the "step" lines. json::parse here throws on a malformed
  // line.
  for (const std::string& line : run.lines) ref.step_lines += json::parse(line).value("event", "") == "step";
  return ref;
}

bool MatrixChecks::whole(const MatrixWorld& w, const std::string& name, const std::string& bytes) const {
  // A name is whole if it holds its bytes from before the install, or its installed bytes with the
  // reference world's game path rewritten to this world's. For example, a config naming "/a/game"
  // in the reference must name "/b/game" here.
  if (auto old = ref_.before.find(name); old != ref_.before.end() && old->second == bytes) return true;
  auto meant = ref_.installed.find(name);
  return meant != ref_.installed.end() && replaced_all(meant->second, ref_.game.string(), w.game().string()) == bytes;
}

void MatrixChecks::expect_nothing_lost(const MatrixWorld& w, bool whole_names) const {
  const Files now = game_files(w.game());
  const std::vector<fs::path> rollbacks = rollback_folders(w.game());
  std::vector<std::pair<fs::path, Journal>> journals;
  // Journals from every rollback folder, restored ones included, are read once and searched for
  // each missing file.
  for (const fs::path& folder : rollbacks) {
    if (auto journal = journal_in(folder)) journals.emplace_back(folder, std::move(*journal));
  }
  for (const auto& [name, bytes] : ref_.before) {
    if (auto current = now.find(name); current != now.end() && current->second == bytes) continue;
    const std::string digest = sha256_hex(bytes);
    bool kept = false;
    for (const auto& [folder, journal] : journals) {
      auto recorded = journal.before.find(name);
      const fs::path copy = folder / "original" / name;
      // Kept needs three things to agree: the journal records the file's digest, the copy under
      // "original" exists, and the copy hashes to that digest.
      kept = kept || (recorded != journal.before.end() && recorded->second == digest && fs::is_regular_file(copy) &&
                      sha256_hex(read_file(copy)) == digest);
    }
    EXPECT_TRUE(kept) << name << " is neither in place nor kept in a rollback folder with its recorded digest";
  }
  // With whole_names false, only loss is checked, not what the names currently hold.
  if (!whole_names) return;
  for (const auto& [name, bytes] : now) {
    if (is_temporary_name(name)) continue;
    EXPECT_TRUE(whole(w, name, bytes)) << name
                                       << " holds neither its content before the install nor the one it is given";
  }
}

void MatrixChecks::expect_as_before(const MatrixWorld& w) const {
  // Temporary names are ignored, and the rollback folder must be gone.
  EXPECT_EQ(digests(without_temporaries(game_files(w.game()))), digests(ref_.before));
  EXPECT_FALSE(fs::exists(w.rollback()));
}

void MatrixChecks::expect_installed(const MatrixWorld& w) const {
  Files expected;
  for (const auto& [name, bytes] : ref_.installed) {
    // Installed contents are rewritten to this world's game path before hashing, as in whole.
    expected[name] = sha256_hex(replaced_all(bytes, ref_.game.string(), w.game().string()));
  }
  EXPECT_EQ(digests(without_temporaries(game_files(w.game()))), expected);
  EXPECT_TRUE(fs::exists(w.rollback()));
}

void MatrixChecks::expect_restore_finishes(const MatrixWorld& w) const {
  const EngineRun restore = w.run("restore");
  const json last = last_event(restore);
  EXPECT_EQ(restore.exit_code, 0) << restore.stdout_text;
  EXPECT_EQ(last.value("event", ""), "result") << restore.stdout_text;
  if (last.contains("data")) {
    EXPECT_EQ(last["data"].value("message", ""), kRestored);
  }
  expect_as_before(w);
}

void MatrixChecks::expect_next_runs_handle(const MatrixWorld& w) const {
  const Files now = game_files(w.game());
  const bool rollback = fs::exists(w.rollback());

  const EngineRun inspect = w.run("inspect");
  const json report = last_event(inspect);
  ASSERT_EQ(report.value("event", ""), "result") << inspect.stdout_text;
  // "enabled" must match whether the rollback folder exists.
  EXPECT_EQ(report["data"]["enabled"], rollback);
  bool parts = true;
  for (const std::string& part : row_.setup_parts) {
    bool present = false;
    // Splits a part on '|'; the last piece runs to the end because bar is npos. With
    // "a.dll|b.dll", either name satisfies the part. An empty setup_parts makes parts true.
    for (size_t start = 0, bar = 0; bar != std::string::npos; start = bar + 1) {
      bar = part.find('|', start);
      present = present || now.contains(part.substr(start, bar - start));
    }
    parts = parts && present;
  }
  EXPECT_EQ(report["data"]["complete"], parts || (row_.also_complete && row_.also_complete(now)));

  // A folder back as it was before the install would simply be installed
  // again; every other state is refused without a change.
  if (rollback || digests(without_temporaries(now)) != digests(ref_.before)) {
    // The install must exit 1 with only the integration refusal. When a rollback exists, it may
    // instead give the progress line followed by the rollback refusal. Either way the folder must
    // be unchanged.
    const EngineRun install = w.run("install");
    EXPECT_EQ(install.exit_code, 1);
    const std::vector<std::string> integration{error_line(kExistingIntegration)};
    const std::vector<std::string> rollback_refusal{
        json{{"event", "progress"}, {"message", "Backing up original graphics files…"}, {"percent", 0}}.dump(),
        error_line(kRollbackExists)};
    EXPECT_TRUE(install.lines == integration || (rollback && install.lines == rollback_refusal)) << install.stdout_text;
    EXPECT_EQ(game_files(w.game()), now);
  }

  // The journal is read before the restore, which may change or remove it.
  const std::optional<Journal> journal = rollback ? journal_in(w.rollback()) : std::nullopt;
  const EngineRun restore = w.run("restore");
  if (!rollback) {
    // Nothing to restore: the journal is gone with the renamed folder.
    EXPECT_EQ(restore.lines, std::vector<std::string>{error_line("No such file or directory (os error 2)")});
    EXPECT_EQ(game_files(w.game()), now);
    return;
  }
  ASSERT_TRUE(journal) << "a rollback folder without a readable journal";
  // A journal without "after" marks an install whose inventory never finished, and the restore
  // must refuse it.
  if (!journal->after) {
    EXPECT_EQ(restore.lines, std::vector<std::string>{error_line(kInterrupted)});
    EXPECT_EQ(game_files(w.game()), now);
    EXPECT_TRUE(fs::exists(w.rollback()));
    return;
  }
  EXPECT_EQ(last_event(restore).value("event", ""), "result") << restore.stdout_text;
  expect_as_before(w);
}

std::string write_kind(const FileCall& call, const std::vector<FileCall>& earlier, const MatrixWorld& w) {
  std::string what = call.kind;
  // A write to a path already written in `earlier` counts as "write again", otherwise as "create".
  // Other kinds keep their own names.
  if (call.kind == "write") {
    const bool again = std::any_of(earlier.begin(), earlier.end(),
                                   [&](const FileCall& e) { return e.kind == "write" && e.path == call.path; });
    what = again ? "write again" : "create";
  }
  std::string label = what + " " + area(call.path, w);
  // A rename labels both its source and its target.
  if (!call.other.empty()) label += " -> " + area(call.other, w);
  return label;
}

std::vector<std::pair<std::string, FileCall>> one_call_per_kind(const std::vector<FileCall>& calls, size_t from,
                                                                const MatrixWorld& w) {
  std::vector<std::pair<std::string, FileCall>> picked;
  // Calls before `from` seed `earlier`, so a path written before `from` counts as "write again".
  // std::min stops a `from` past the end from overrunning.
  std::vector<FileCall> earlier(calls.begin(),
                                calls.begin() + static_cast<std::ptrdiff_t>(std::min(from, calls.size())));
  for (size_t i = from; i < calls.size(); ++i) {
    const std::string label = write_kind(calls[i], earlier, w);
    // Only the first call with each label is kept, in trace order.
    if (std::none_of(picked.begin(), picked.end(), [&](const auto& p) { return p.first == label; })) {
      picked.emplace_back(label, calls[i]);
    }
    earlier.push_back(calls[i]);
  }
  return picked;
}

std::string fault_plan_for(const FileCall& call, std::string_view error) {
  // For example, the third write failed with disk-full gives "write:disk-full:3".
  return call.kind + ":" + std::string(error) + ":" + std::to_string(call.ordinal);
}

std::string os_error_text(std::string_view error) {
  if (error == "access-denied") return "Access is denied. (os error 13)";
  if (error == "disk-full") return "No space left on device (os error 28)";
  // Any other error, "in-use" included, reads as the busy error.
  return "Device or resource busy (os error 16)";
}

}  // namespace corvane::test
