// standin_server — the outside sources of a native-DLSS ReShade-route install,
// played on this machine for scripts/run-sample.sh: the fake-services HTTPS
// server on 127.0.0.1 with its test CA, publishing small stand-in components
// (never the real ones). It prints "endpoints <file>" once it answers; an
// engine run with VELMORA_ENDPOINTS=<file> reaches only this server. It runs
// until its standard input closes or it gets SIGINT, SIGTERM or SIGHUP, then
// prints "served <n> requests" and one "<METHOD> https://<host><target>" line
// per request, and removes its temporary folder (CA, endpoints file).
//
// One option breaks the road for the Wine cases (scripts/run-wine-engine-cases.sh):
//   --model-missing  the model's release asset answers 404, so an install
//                    fails at its model step, after it placed other files;
//   --model-held     the model's download sends its head, then holds its
//                    body back until the server stops: an install waits there,
//                    after its backup, for as long as a test needs.
#include <signal.h>
#include <unistd.h>

#include <pthread.h>

#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string_view>
#include <thread>

#include "support/fake_services.h"
#include "support/native_road.h"
#include "support/stop_signals.h"

namespace {

// A body held back until release() (the server stopping).
class Hold {
 public:
  void wait() {
    std::unique_lock lock(mutex_);
    released_cv_.wait(lock, [&] { return released_; });
  }
  void release() {
    {
      std::lock_guard lock(mutex_);
      released_ = true;
    }
    released_cv_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable released_cv_;
  bool released_ = false;
};

// The model's asset on the file host, as the road publishes it.
void break_model(corvane::test::FakeServices& net, const corvane::test::NativeRoad& road, std::string_view how,
                 Hold& hold) {
  using corvane::test::Reply;
  const std::string repo = net.repository(corvane::Repo::AddonBuilds);
  const std::string url = net.asset_url(repo, road.model_tag, "nvngx_dlssnr_310.8.RQ-v2.zip");
  const std::string prefix = "https://" + net.host(corvane::HostRole::GithubFiles2);
  const std::string path = url.substr(prefix.size(), url.find('?') - prefix.size());
  if (how == "--model-missing") {
    net.on(corvane::HostRole::GithubFiles2, path, Reply::with_status(404));
    return;
  }
  Reply held = Reply::bytes(corvane::test::zip_of("nvngx_dlssnr.dll", road.model));
  held.before_body = [&hold] { hold.wait(); };
  net.on(corvane::HostRole::GithubFiles2, path, held);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string_view option = argc == 2 ? argv[1] : "";
  if (argc > 2 || (argc == 2 && option != "--model-missing" && option != "--model-held")) {
    std::fprintf(stderr, "usage: standin_server [--model-missing | --model-held] (stops when standard input closes)\n");
    return 2;
  }
  const sigset_t signals = corvane::test::stop_signals();
  int stopped_by = 0;
  Hold hold;
  {
    corvane::test::FakeServices net;
    const corvane::test::NativeRoad road = corvane::test::publish_native_road(net);
    if (!option.empty()) break_model(net, road, option, hold);
    // Read after publishing: the road's checksum pins rewrite the file.
    std::printf("endpoints %s\n", net.endpoints_file().c_str());
    std::fflush(stdout);

    std::thread(corvane::test::stop_when_input_closes).detach();
    sigwait(&signals, &stopped_by);
    hold.release();

    const auto requests = net.requests();
    std::printf("served %zu requests\n", requests.size());
    for (const auto& request : requests) {
      std::printf("%s https://%s%s\n", request.method.c_str(), request.host.c_str(), request.target.c_str());
    }
    std::fflush(stdout);
  }
  return 0;
}
