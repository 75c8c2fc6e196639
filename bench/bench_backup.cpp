// bench_backup <game folder>: runs the install's backup stage once (the
// inventory, the copies into the rollback folder, the journal) and prints
// "files <count> elapsed_ms <milliseconds>" for bench/run.sh. The game folder
// must have no rollback folder; the script removes it between runs. Exits 1
// with the error chain when the backup fails.
#include <chrono>
#include <cstdio>
#include <filesystem>

#include <fmt/core.h>

#include "journal/backup.h"
#include "journal/journal.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    fmt::print(stderr, "usage: bench_backup <game folder>\n");
    return 2;
  }
  const std::filesystem::path game(argv[1]);
  const auto start = std::chrono::steady_clock::now();
  auto backed_up = corvane::back_up_game_folder(game);
  const std::chrono::duration<double, std::milli> elapsed = std::chrono::steady_clock::now() - start;
  if (!backed_up) {
    fmt::print(stderr, "{}\n", backed_up.error().chain_text());
    return 1;
  }
  auto journal = corvane::load_journal(game);
  if (!journal) {
    fmt::print(stderr, "{}\n", journal.error().chain_text());
    return 1;
  }
  fmt::print("files {} elapsed_ms {:.1f}\n", journal->before.size(), elapsed.count());
  return 0;
}
