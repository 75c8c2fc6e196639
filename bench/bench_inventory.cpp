// bench_inventory <game folder>: runs inventory_game_folder once and prints
// "files <count> elapsed_ms <milliseconds>" for bench/run.sh; exits 1 with
// the error chain when the inventory fails.
#include <chrono>
#include <cstdio>
#include <filesystem>

#include <fmt/core.h>

#include "journal/inventory.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    fmt::print(stderr, "usage: bench_inventory <game folder>\n");
    return 2;
  }
  const auto start = std::chrono::steady_clock::now();
  auto inventory = corvane::inventory_game_folder(std::filesystem::path(argv[1]));
  const std::chrono::duration<double, std::milli> elapsed = std::chrono::steady_clock::now() - start;
  if (!inventory) {
    fmt::print(stderr, "{}\n", inventory.error().chain_text());
    return 1;
  }
  fmt::print("files {} elapsed_ms {:.1f}\n", inventory->size(), elapsed.count());
  return 0;
}
