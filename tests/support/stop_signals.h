// stop_signals.h — how the tests' stand-in programs stop: on SIGINT, SIGTERM
// or SIGHUP, taken by sigwait, or when their standard input closes.
#pragma once

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

namespace corvane::test {

// Blocks the stop signals in this thread and every thread started after it,
// so that they are taken only by sigwait.
inline sigset_t stop_signals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  return set;
}

// Reads standard input to its end, then asks the process to stop.
inline void stop_when_input_closes() {
  char buffer[256];
  while (true) {
    const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (got == 0 || (got < 0 && errno != EINTR)) break;
  }
  ::kill(::getpid(), SIGTERM);
}

}  // namespace corvane::test
