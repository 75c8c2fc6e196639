// Google Benchmark entry: the fixed cases register themselves; the PE cases
// need a scratch folder and the inventory case a game folder, given as the
// first argument left after the benchmark flags or in
// CORVANE_BENCH_GAME_FOLDER (left out when neither is set).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>

#include "bench_cases.h"
#include "support/temp_dir.h"

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  std::filesystem::path game_folder;
  if (argc > 2) {
    std::cerr << "usage: engine_bench [benchmark flags] [game folder]\n";
    return 2;
  }
  if (argc == 2) {
    game_folder = argv[1];
  } else if (const char* env = std::getenv("CORVANE_BENCH_GAME_FOLDER"); env != nullptr && *env != '\0') {
    game_folder = env;
  }

  corvane::test::TempDir scratch;
  corvane::bench::register_pe_benchmarks(scratch.path());
  if (!game_folder.empty()) corvane::bench::register_inventory_benchmark(game_folder);

  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
