// connect_proxy — a tunnelling HTTP proxy on 127.0.0.1 for runs that must
// show the engine's requests going through a proxy (a proxy environment
// variable, or the Windows Internet Settings under Wine), in front of
// standin_server or any other loopback HTTPS server.
//
//   connect_proxy --to PORT          [--log FILE] [--port-file FILE]
//   connect_proxy --endpoints FILE   [--log FILE] [--port-file FILE]
//
// --to PORT        "CONNECT <host>:443" for each of the nine approved hosts
//                  (the built-in endpoint names) is tunnelled to 127.0.0.1:PORT.
// --endpoints FILE the targets and ports come from the "connect_to" entries
//                  ("HOST:PORT:127.0.0.1:TO-PORT") of an endpoints file, such
//                  as the one standin_server prints: "CONNECT HOST:PORT" is
//                  tunnelled to 127.0.0.1:TO-PORT.
// --log FILE       every request line the proxy reads is appended to FILE, one
//                  per line, as received ("CONNECT github.com:443 HTTP/1.1"),
//                  flushed as it arrives; refused requests are logged too.
// --port-file FILE the listening port, in decimal with a line feed, is written
//                  to FILE (through a temporary file and a rename, so a reader
//                  never sees half of it).
//
// It listens on a free port of 127.0.0.1 and prints "port <n>" on standard
// output once it accepts connections. Any other request than a CONNECT to a
// known target gets 405 or 403; a target whose port refuses gets 502. It runs
// until its standard input closes or it gets SIGINT, SIGTERM or SIGHUP, then
// prints "tunnelled <n> requests" (the request lines read) and exits 0.
// Wrong arguments: a usage line on standard error, exit code 2.
#include <signal.h>
#include <unistd.h>

#include <pthread.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "support/connect_proxy.h"
#include "support/stop_signals.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kUsage =
    "usage: connect_proxy (--to PORT | --endpoints FILE) [--log FILE] [--port-file FILE]"
    " (stops when standard input closes)\n";

std::optional<int> port_number(const std::string& text) {
  char* end = nullptr;
  const long value = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || value < 1 || value > 65535) return std::nullopt;
  return static_cast<int>(value);
}

// "HOST:PORT:CONNECT-TO-HOST:CONNECT-TO-PORT" entries to loopback ports.
std::optional<std::map<std::string, int>> routes_of(const fs::path& endpoints_file) {
  std::ifstream in(endpoints_file);
  std::stringstream text;
  text << in.rdbuf();
  const auto json = nlohmann::json::parse(text.str(), nullptr, false);
  if (!in || json.is_discarded() || !json.contains("connect_to") || !json["connect_to"].is_array()) {
    return std::nullopt;
  }
  std::map<std::string, int> routes;
  for (const auto& entry : json["connect_to"]) {
    if (!entry.is_string()) return std::nullopt;
    const std::string value = entry.get<std::string>();
    const size_t last = value.rfind(':');
    const size_t second = value.find(':', value.find(':') + 1);
    const auto port = last == std::string::npos ? std::nullopt : port_number(value.substr(last + 1));
    if (second == std::string::npos || second >= last || !port) return std::nullopt;
    routes[value.substr(0, second)] = *port;
  }
  return routes;
}

bool write_port_file(const fs::path& file, int port) {
  const fs::path part = file.string() + ".part";
  {
    std::ofstream out(part, std::ios::trunc);
    out << port << "\n";
    if (!out) return false;
  }
  std::error_code error;
  fs::rename(part, file, error);
  return !error;
}

}  // namespace

int main(int argc, char** argv) {
  std::optional<std::map<std::string, int>> routes;
  fs::path log_file;
  fs::path port_file;
  for (int i = 1; i < argc; i += 2) {
    const std::string flag = argv[i];
    if (i + 1 >= argc) {
      std::fputs(kUsage, stderr);
      return 2;
    }
    const std::string value = argv[i + 1];
    if (flag == "--to" && !routes) {
      const auto port = port_number(value);
      if (port) routes = corvane::test::approved_hosts_to(*port);
      if (!port) {
        std::fprintf(stderr, "connect_proxy: not a port: %s\n", value.c_str());
        return 2;
      }
    } else if (flag == "--endpoints" && !routes) {
      routes = routes_of(value);
      if (!routes) {
        std::fprintf(stderr, "connect_proxy: no connect_to entries in %s\n", value.c_str());
        return 2;
      }
    } else if (flag == "--log") {
      log_file = value;
    } else if (flag == "--port-file") {
      port_file = value;
    } else {
      std::fputs(kUsage, stderr);
      return 2;
    }
  }
  if (!routes) {
    std::fputs(kUsage, stderr);
    return 2;
  }

  const sigset_t signals = corvane::test::stop_signals();
  int stopped_by = 0;
  corvane::test::ConnectProxy proxy(std::move(*routes), log_file);
  if (!port_file.empty() && !write_port_file(port_file, proxy.port())) {
    std::fprintf(stderr, "connect_proxy: cannot write %s\n", port_file.c_str());
    return 1;
  }
  std::printf("port %d\n", proxy.port());
  std::fflush(stdout);

  std::thread(corvane::test::stop_when_input_closes).detach();
  sigwait(&signals, &stopped_by);
  std::printf("tunnelled %zu requests\n", proxy.requests().size());
  std::fflush(stdout);
  return 0;
}
