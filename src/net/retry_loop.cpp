/*
 * Holds one process-wide wait slot that is empty until a ScopedRetryWait fills it;
 * wait_before_retry calls it when set and sleeps otherwise, and the destructor empties it again.
 */
#include "net/retry_loop.h"

#include <thread>

namespace corvane {
namespace {

RetryWaitFn& installed_wait() {
  static RetryWaitFn wait;
  return wait;
}

}  // namespace

void wait_before_retry(std::chrono::seconds duration) {
  if (const RetryWaitFn& wait = installed_wait()) {
    wait(duration);
    return;
  }
  std::this_thread::sleep_for(duration);
}

ScopedRetryWait::ScopedRetryWait(RetryWaitFn wait) { installed_wait() = std::move(wait); }

ScopedRetryWait::~ScopedRetryWait() { installed_wait() = nullptr; }

}  // namespace corvane
