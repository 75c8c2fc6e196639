// The PE readers on a real image built by mingw-w64 (a few KiB, two imports)
// and on a writer-built image whose import section is larger than the 64 KiB
// prefix the readers start from, so the head is grown.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include <fmt/format.h>

#include "bench_cases.h"
#include "game/pe_reader.h"
#include "support/pe_writer.h"

namespace corvane::bench {
namespace {

namespace fs = std::filesystem;

// 400 DLLs of 30 functions each, plus d3d12.dll and dxgi.dll, give 402 imported DLLs and 12,002
// imported functions, which is the 402 in the label below.
constexpr int kManyImportDlls = 400;
constexpr int kFunctionsPerDll = 30;

fs::path write_many_imports_image(const fs::path& scratch) {
  auto writer = test::PeWriter::pe32_plus();
  writer.import("d3d12.dll", {"D3D12CreateDevice"}).import("dxgi.dll", {"CreateDXGIFactory2"});
  for (int d = 0; d < kManyImportDlls; ++d) {
    std::vector<std::string> functions;
    for (int f = 0; f < kFunctionsPerDll; ++f) functions.push_back(fmt::format("GameModule{}_Function{}", d, f));
    // `{:03d}` pads the index, so the names run from gamemodule000.dll to gamemodule399.dll.
    writer.import(fmt::format("gamemodule{:03d}.dll", d), std::move(functions));
  }
  return writer.write(scratch / "many_imports.exe");
}

void register_image(const std::string& label, const fs::path& path) {
  benchmark::RegisterBenchmark(("exe_bitness/" + label).c_str(), [path](benchmark::State& state) {
    for (auto _ : state) {
      auto bits = exe_bitness(path);
      if (!bits) {
        state.SkipWithError(bits.error().chain_text().c_str());
        break;
      }
      benchmark::DoNotOptimize(*bits);
    }
  });
  benchmark::RegisterBenchmark(("pe_imported_dlls/" + label).c_str(), [path](benchmark::State& state) {
    size_t count = 0;
    for (auto _ : state) {
      auto dlls = pe_imported_dlls(path);
      // `pe_imported_dlls` returns a plain list, so an empty list is its only sign of failure;
      // that is checked once, after the loop.
      count = dlls.size();
      benchmark::DoNotOptimize(dlls);
    }
    state.counters["dlls"] = static_cast<double>(count);
    if (count == 0) state.SkipWithError("no imports read");
  });
  benchmark::RegisterBenchmark(("read_pe_head/" + label).c_str(), [path](benchmark::State& state) {
    size_t bytes = 0;
    for (auto _ : state) {
      auto head = read_pe_head(path);
      // `head_bytes` records the size of the last head read, which shows how far the head was
      // grown beyond the starting prefix for the writer image.
      bytes = head ? head->size() : 0;
      benchmark::DoNotOptimize(head);
    }
    state.counters["head_bytes"] = static_cast<double>(bytes);
    if (bytes == 0) state.SkipWithError("no PE head read");
  });
  // The import walk alone, on a head already in memory.
  benchmark::RegisterBenchmark(("imported_dlls_in_head/" + label).c_str(), [path](benchmark::State& state) {
    // The head is read once, before the loop, so only the import walk is timed; if the read fails,
    // the case is skipped before any iteration.
    const auto head = read_pe_head(path);
    if (!head) {
      state.SkipWithError("no PE head read");
      return;
    }
    for (auto _ : state) {
      auto dlls = imported_dlls_in_head(*head);
      benchmark::DoNotOptimize(dlls);
    }
  });
}

}  // namespace

void register_pe_benchmarks(const fs::path& scratch) {
  // The fixture is read from the source tree named by `CORVANE_SOURCE_DIR`, not from a copy.
  register_image("fixture_d3d12_x64", fs::path(CORVANE_SOURCE_DIR) / "tests/fixtures/pe/d3d12_x64.exe");
  // The image is written when the case is registered, so `scratch` must still exist when the
  // registered cases run.
  register_image("writer_402_imports", write_many_imports_image(scratch));
}

}  // namespace corvane::bench
