// bench_restore <setup|rearm|run> <game folder>: the restore of a rollback in
// which setup changed every tracked file, for bench/run.sh.
//   setup  backs the game folder up (journal/backup, as an install does), then
//          changes every tracked file the way an install replaces one and
//          records `after`: the state a restore starts from.
//   run    restores once and prints "files <count> elapsed_ms <milliseconds>".
//   rearm  puts the state back after a run (untimed): the restored folder
//          becomes the rollback folder again, unmarked, and the files are
//          changed again, so the next run does the same work.
// Exits 1 with the error chain when a step fails.
#include <fcntl.h>
#include <unistd.h>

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

// Setup's change to a file: its first bytes turned over in place. The file
// keeps its size, so the restore hashes and copies as much as before; the
// same change twice gives the same content, so `after` stays true on rearm.
bool change_file(const fs::path& file) {
  const int fd = ::open(file.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return false;
  std::array<unsigned char, 64> head{};
  const ssize_t got = ::pread(fd, head.data(), head.size(), 0);
  bool ok = got > 0;
  if (ok) {
    for (ssize_t i = 0; i < got; ++i) head[static_cast<size_t>(i)] ^= 0x5a;
    ok = ::pwrite(fd, head.data(), static_cast<size_t>(got), 0) == got;
  }
  ::close(fd);
  return ok;
}

// Changes every file of `journal.before` and records the inventory as `after`.
int change_and_record(const fs::path& game, corvane::Journal journal) {
  for (const auto& [key, digest] : journal.before) {
    if (!change_file(game / key)) {
      fmt::print(stderr, "could not change {}\n", key);
      return 1;
    }
  }
  auto after = corvane::inventory_game_folder(game);
  if (!after) {
    fmt::print(stderr, "{}\n", after.error().chain_text());
    return 1;
  }
  journal.after = std::move(*after);
  journal.restoring = false;
  if (auto written = corvane::write_journal(game, journal); !written) {
    fmt::print(stderr, "{}\n", written.error().chain_text());
    return 1;
  }
  ::sync();
  return 0;
}

int setup(const fs::path& game) {
  if (auto backed_up = corvane::back_up_game_folder(game); !backed_up) {
    fmt::print(stderr, "{}\n", backed_up.error().chain_text());
    return 1;
  }
  auto journal = corvane::load_journal(game);
  if (!journal) {
    fmt::print(stderr, "{}\n", journal.error().chain_text());
    return 1;
  }
  return change_and_record(game, std::move(*journal));
}

int rearm(const fs::path& game) {
  fs::path restored;
  for (const auto& entry : fs::directory_iterator(game)) {
    if (entry.path().filename().string().starts_with(kRestoredPrefix)) restored = entry.path();
  }
  if (restored.empty()) {
    fmt::print(stderr, "no restored folder in {}\n", game.string());
    return 1;
  }
  fs::rename(restored, corvane::rollback_folder(game));
  auto journal = corvane::load_journal(game);
  if (!journal) {
    fmt::print(stderr, "{}\n", journal.error().chain_text());
    return 1;
  }
  return change_and_record(game, std::move(*journal));
}

int run(const fs::path& game) {
  const auto start = std::chrono::steady_clock::now();
  auto restored = corvane::restore_from_rollback(game);
  const std::chrono::duration<double, std::milli> elapsed = std::chrono::steady_clock::now() - start;
  if (!restored) {
    fmt::print(stderr, "{}\n", restored.error().chain_text());
    return 1;
  }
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
