// standin_server — the outside sources of a native-DLSS ReShade-route install,
// played on this machine for scripts/run-sample.sh: the fake-services HTTPS
// server on 127.0.0.1 with its test CA, publishing small stand-in components
// (never the real ones). It prints "endpoints <file>" once it answers; an
// engine run with VELMORA_ENDPOINTS=<file> reaches only this server. It runs
// until its standard input closes or it gets SIGINT, SIGTERM or SIGHUP, then
// prints "served <n> requests" and one "<METHOD> https://<host><target>" line
// per request, and removes its temporary folder (CA, endpoints file).
#include <signal.h>
#include <unistd.h>

#include <pthread.h>

#include <cerrno>
#include <cstdio>
#include <thread>

#include "support/fake_services.h"
#include "support/native_road.h"

namespace {

// Blocks the stop signals in this thread and every thread started after it,
// so that they are taken only by sigwait below.
sigset_t stop_signals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  return set;
}

// Reads standard input to its end, then asks the process to stop.
void stop_when_input_closes() {
  char buffer[256];
  while (true) {
    const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (got == 0 || (got < 0 && errno != EINTR)) break;
  }
  ::kill(::getpid(), SIGTERM);
}

}  // namespace

int main(int argc, char** /*argv*/) {
  if (argc != 1) {
    std::fprintf(stderr, "usage: standin_server (stops when standard input closes)\n");
    return 2;
  }
  const sigset_t signals = stop_signals();
  int stopped_by = 0;
  {
    corvane::test::FakeServices net;
    (void)corvane::test::publish_native_road(net);
    // Read after publishing: the road's checksum pins rewrite the file.
    std::printf("endpoints %s\n", net.endpoints_file().c_str());
    std::fflush(stdout);

    std::thread(stop_when_input_closes).detach();
    sigwait(&signals, &stopped_by);

    const auto requests = net.requests();
    std::printf("served %zu requests\n", requests.size());
    for (const auto& request : requests) {
      std::printf("%s https://%s%s\n", request.method.c_str(), request.host.c_str(), request.target.c_str());
    }
    std::fflush(stdout);
  }
  return 0;
}
