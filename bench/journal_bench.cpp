// The journal of a large game: formatting journal.json and reading it back
// for 100,000 and 1,000,000 unchanged files. Both must grow linearly.
#include <benchmark/benchmark.h>

#include <string>

#include "journal/journal.h"

namespace corvane::bench {
namespace {

// Every key gets the same 64-character digest in both `before` and `after`, so the journal
// describes `files` unchanged files; the end hint only affects insertion speed, not where a key
// lands.
Journal journal_of(int64_t files) {
  Journal journal;
  // `after` is engaged even when `files` is 0, so the formatted journal always carries an after
  // set.
  journal.after.emplace();
  for (int64_t i = 0; i < files; ++i) {
    const std::string key = "reshade-shaders/Shaders/effect" + std::to_string(i) + ".fx";
    journal.before.emplace_hint(journal.before.end(), key, std::string(64, 'c'));
    journal.after->emplace_hint(journal.after->end(), key, std::string(64, 'c'));
  }
  return journal;
}

void BM_FormatJournal(benchmark::State& state) {
  const Journal journal = journal_of(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(format_journal(journal));
  // Counting iterations times files makes the rate files per second, so linear growth shows as a
  // similar rate at both sizes.
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_FormatJournal)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

void BM_ReadJournal(benchmark::State& state) {
  // The text is formatted once, outside the loop, so only parsing is timed.
  const std::string text = format_journal(journal_of(state.range(0)));
  for (auto _ : state) {
    auto journal = read_journal(text);
    if (!journal) {
      state.SkipWithError(journal.error().chain_text().c_str());
      break;
    }
    benchmark::DoNotOptimize(journal->before.size());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ReadJournal)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace corvane::bench
