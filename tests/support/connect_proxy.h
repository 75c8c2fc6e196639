// connect_proxy.h — an HTTP proxy on 127.0.0.1 that only tunnels: it takes
// "CONNECT host:port" for the targets it was given, connects each to its
// loopback port and passes bytes both ways; every other request is refused.
// Each request line it reads is logged, so a test sees what went through it.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace corvane::test {

class ConnectProxy {
 public:
  // `routes`: a CONNECT target as the client writes it ("github.com:443",
  // compared ignoring ASCII case) to the port on 127.0.0.1 it is tunnelled
  // to. `log_file`, when not empty, gets every request line read, one per
  // line, appended and flushed as it arrives. Aborts the program when it
  // cannot listen.
  ConnectProxy(std::map<std::string, int> routes, std::filesystem::path log_file = {});
  // Stops listening and ends every tunnel.
  ~ConnectProxy();
  ConnectProxy(const ConnectProxy&) = delete;
  ConnectProxy& operator=(const ConnectProxy&) = delete;

  int port() const;
  // Every request line read so far ("CONNECT github.com:443 HTTP/1.1"), in order.
  std::vector<std::string> requests() const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

// Every approved host of the built-in endpoints at port 443, to `port`.
std::map<std::string, int> approved_hosts_to(int port);

}  // namespace corvane::test
