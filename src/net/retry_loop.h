// retry_loop.h — repeating a network request that failed transiently: up to
// kMaxRequestAttempts attempts, the waits of retry_wait between them, and a
// replaceable wait so that tests run the same loop without sleeping.
#pragma once

#include <chrono>
#include <functional>
#include <utility>

#include "net/retry_rule.h"
#include "util/error.h"

namespace corvane {

using RetryWaitFn = std::function<void(std::chrono::seconds)>;

// Blocks the calling thread for `duration`, or hands it to the wait a
// ScopedRetryWait installed.
void wait_before_retry(std::chrono::seconds duration);

// Replaces the wait between attempts while it lives (tests record the waits
// instead of sleeping through them). Main thread only; does not nest.
class ScopedRetryWait {
 public:
  explicit ScopedRetryWait(RetryWaitFn wait);
  ~ScopedRetryWait();
  ScopedRetryWait(const ScopedRetryWait&) = delete;
  ScopedRetryWait& operator=(const ScopedRetryWait&) = delete;
};

// Runs attempt(n) for n = 1, 2, ... until it succeeds, its error is not
// retryable, or kMaxRequestAttempts attempts failed; then returns the last
// result. Before each wait, before_wait(n) hears of the failed attempt n.
template <class Attempt, class BeforeWait>
auto run_with_retries(Attempt&& attempt, BeforeWait&& before_wait) -> decltype(attempt(1)) {
  for (int n = 1;; ++n) {
    auto result = attempt(n);
    if (result || n >= kMaxRequestAttempts || !is_retryable_error(result.error())) return result;
    before_wait(n);
    wait_before_retry(retry_wait(n));
  }
}

template <class Attempt>
auto run_with_retries(Attempt&& attempt) -> decltype(attempt(1)) {
  return run_with_retries(std::forward<Attempt>(attempt), [](int) {});
}

}  // namespace corvane
