// bench_restore <setup|rearm|run> <game folder>: the restore of a rollback in
// which setup changed every tracked file, for bench/run.sh.
//   setup  backs the game folder up (journal/backup, as an install does), then
//          changes every tracked file the way an install replaces one and
//          records `after`: the state a restore starts from.
//   run    restores once and prints "files <count> elapsed_ms <milliseconds>".
//   rearm  puts that state back (untimed) after a restore, or after any
//          copy of the rollback copies over the game's files: a restored
//          folder becomes the rollback folder again, unmarked, and the files
//          holding their copy's bytes are changed again, so that the next
//          run does the same work.
// Exits 1 with the error chain when a step fails.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

#include <fmt/core.h>

#include "journal/backup.h"
#include "journal/inventory.h"
#include "journal/journal.h"
#include "journal/restore.h"
#include "journal/rollback_folder.h"

namespace {

namespace fs = std::filesystem;
using corvane::Result;

constexpr std::string_view kRestoredPrefix = ".corvane-ruza5-restored-";

// Setup's change to a file: its first bytes turned over in place, only while
// they are still the rollback copy's (so a second rearm changes nothing).
// The file keeps its size, so the restore hashes and copies as much each
// time; the change is always the same, so `after` stays true.
bool change_file(const fs::path& file, const fs::path& copy) {
  const int fd = ::open(file.c_str(), O_RDWR | O_CLOEXEC);
  const int copy_fd = ::open(copy.c_str(), O_RDONLY | O_CLOEXEC);
  bool ok = fd >= 0 && copy_fd >= 0;
  std::array<unsigned char, 64> head{};
  std::array<unsigned char, 64> copy_head{};
  if (ok) {
    const ssize_t got = ::pread(fd, head.data(), head.size(), 0);
    ok = got > 0 && ::pread(copy_fd, copy_head.data(), copy_head.size(), 0) == got;
    if (ok && std::equal(head.begin(), head.begin() + got, copy_head.begin())) {
      for (ssize_t i = 0; i < got; ++i) head[static_cast<size_t>(i)] ^= 0x5a;
      ok = ::pwrite(fd, head.data(), static_cast<size_t>(got), 0) == got;
    }
  }
  if (fd >= 0) ::close(fd);
  if (copy_fd >= 0) ::close(copy_fd);
  return ok;
}

int change_files(const fs::path& game, const corvane::Journal& journal) {
  const fs::path original = corvane::rollback_folder(game) / "original";
  for (const auto& [key, digest] : journal.before) {
    if (!change_file(game / key, original / key)) {
      fmt::print(stderr, "could not change {}\n", key);
      return 1;
    }
  }
  ::sync();
  return 0;
}

int fail_with(const corvane::Error& error) {
  fmt::print(stderr, "{}\n", error.chain_text());
  return 1;
}

int setup(const fs::path& game) {
  if (auto backed_up = corvane::back_up_game_folder(game); !backed_up) return fail_with(backed_up.error());
  auto journal = corvane::load_journal(game);
  if (!journal) return fail_with(journal.error());
  if (int failed = change_files(game, *journal)) return failed;
  auto after = corvane::inventory_game_folder(game);
  if (!after) return fail_with(after.error());
  journal->after = std::move(*after);
  if (auto written = corvane::write_journal(game, *journal); !written) return fail_with(written.error());
  ::sync();
  return 0;
}

int rearm(const fs::path& game) {
  fs::path restored;
  for (const auto& entry : fs::directory_iterator(game)) {
    if (entry.path().filename().string().starts_with(kRestoredPrefix)) restored = entry.path();
  }
  if (!restored.empty()) fs::rename(restored, corvane::rollback_folder(game));
  auto journal = corvane::load_journal(game);
  if (!journal) return fail_with(journal.error());
  if (journal->restoring) {
    journal->restoring = false;
    if (auto written = corvane::write_journal(game, *journal); !written) return fail_with(written.error());
  }
  return change_files(game, *journal);
}

int run(const fs::path& game) {
  const auto start = std::chrono::steady_clock::now();
  auto restored = corvane::restore_from_rollback(game);
  const std::chrono::duration<double, std::milli> elapsed = std::chrono::steady_clock::now() - start;
  if (!restored) return fail_with(restored.error());
  fmt::print("files {} elapsed_ms {:.1f}\n", restored->restored.size(), elapsed.count());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    fmt::print(stderr, "usage: bench_restore <setup|rearm|run> <game folder>\n");
    return 2;
  }
  const std::string_view mode = argv[1];
  const fs::path game(argv[2]);
  try {
    if (mode == "setup") return setup(game);
    if (mode == "rearm") return rearm(game);
    if (mode == "run") return run(game);
  } catch (const fs::filesystem_error& e) {
    fmt::print(stderr, "{}\n", e.what());
    return 1;
  }
  fmt::print(stderr, "usage: bench_restore <setup|rearm|run> <game folder>\n");
  return 2;
}
