// inventory_game_folder on a generated game folder (bench/make_game_tree.py):
// the walk of the folder and its tracked folders and the SHA-256 of every
// tracked file. The first iteration warms the page cache like every later one.
#include <benchmark/benchmark.h>

#include "bench_cases.h"
#include "journal/inventory.h"

namespace corvane::bench {

void register_inventory_benchmark(const std::filesystem::path& game_folder) {
  benchmark::RegisterBenchmark("inventory_game_folder",
                               [game_folder](benchmark::State& state) {
                                 size_t files = 0;
                                 for (auto _ : state) {
                                   auto inventory = inventory_game_folder(game_folder);
                                   if (!inventory) {
                                     state.SkipWithError(inventory.error().chain_text().c_str());
                                     break;
                                   }
                                   files = inventory->size();
                                 }
                                 state.counters["files"] = static_cast<double>(files);
                               })
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
}

}  // namespace corvane::bench
