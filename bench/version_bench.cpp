// Release version ordering: the sort key of 1,000 release tags of the shapes
// GitHub releases carry (stable, -rc, beta, alpha, -pre, four-part builds),
// and sorting them.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/version_order.h"

namespace corvane::bench {
namespace {

constexpr size_t kTagCount = 1000;

std::vector<std::string> release_tags() {
  std::mt19937 random(5);  // fixed: every run sorts the same input
  // Each part is drawn from 0 to 30; the major number is reduced further below.
  std::uniform_int_distribution<int> part(0, 30);
  std::vector<std::string> tags;
  tags.reserve(kTagCount);
  for (size_t i = 0; i < kTagCount; ++i) {
    // `% 7` keeps major numbers between 0 and 6, so many tags share a major number and the sort
    // must compare later parts.
    const int major = part(random) % 7, minor = part(random), patch = part(random);
    // `i % 6` cycles through the six shapes: cases 0 to 3 get 167 tags each, and cases 4 and 5 get
    // 166 each.
    switch (i % 6) {
      case 0: tags.push_back(fmt::format("v{}.{}.{}", major, minor, patch)); break;
      case 1: tags.push_back(fmt::format("v{}.{}.{}-rc{}", major, minor, patch, part(random) % 5)); break;
      case 2: tags.push_back(fmt::format("v{}.{}-beta.{}", major, minor, part(random))); break;
      // The build part is a multiple of 37, from 0 to 1110, so it can be three or four digits
      // long.
      case 3: tags.push_back(fmt::format("v{}.{}.{}.{}", major, minor, patch, part(random) * 37)); break;
      case 4: tags.push_back(fmt::format("v{}.{}.{}-Alpha{}", major, minor, patch, part(random))); break;
      default: tags.push_back(fmt::format("v{}.{}.{}-pre.{}.RQ", major, minor, patch, part(random))); break;
    }
  }
  // The shuffle uses the same seeded engine, so the input is out of order but identical on every
  // run.
  std::shuffle(tags.begin(), tags.end(), random);
  return tags;
}

void BM_ParseVersionKey1000Tags(benchmark::State& state) {
  const auto tags = release_tags();
  for (auto _ : state) {
    for (const auto& tag : tags) benchmark::DoNotOptimize(parse_version_key(tag, 1));
  }
  // One item is one tag, so the rate is tags parsed per second.
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * tags.size()));
}
BENCHMARK(BM_ParseVersionKey1000Tags);

void BM_SortTaggedVersions1000(benchmark::State& state) {
  std::vector<TaggedVersion> versions;
  for (const auto& tag : release_tags()) versions.push_back({parse_version_key(tag, 1), tag});
  for (auto _ : state) {
    // The copy is made while timing is paused, so each sort starts from the shuffled order rather
    // than from a vector the previous iteration already sorted.
    state.PauseTiming();
    auto copy = versions;
    state.ResumeTiming();
    sort_tagged_versions(copy);
    benchmark::DoNotOptimize(copy.data());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * versions.size()));
}
BENCHMARK(BM_SortTaggedVersions1000);

}  // namespace
}  // namespace corvane::bench
