// bench_cases.h — registration of the benchmark groups whose inputs are only
// known at run time (files written to a temporary folder, a generated game
// tree named on the command line or in the environment).
#pragma once

#include <filesystem>

namespace corvane::bench {

// The PE reader cases on the committed fixture and on a writer-built image
// with many imports written below `scratch`.
void register_pe_benchmarks(const std::filesystem::path& scratch);

// inventory_game_folder on `game_folder`.
void register_inventory_benchmark(const std::filesystem::path& game_folder);

}  // namespace corvane::bench
