/*
 * Runs a loopback HTTP CONNECT proxy for tests, mapping request targets such as host:443 to local
 * ports. The constructor binds a system-chosen port and starts an acceptor thread. Each client
 * gets its own thread, which reads the request head, logs the request line, checks the method and
 * route, connects to the mapped loopback port, answers 200 and relays bytes both ways. State sits
 * behind a shared_ptr, and its mutex guards the logged lines, the thread list and the log file.
 * The destructor writes to a stop pipe that wakes every poll, then joins the acceptor before the
 * tunnel threads.
 */
#include "support/connect_proxy.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>

#include <fmt/format.h>

#include "core/endpoints.h"

namespace corvane::test {

namespace {

// A request head longer than this is not one a client of ours sends.
constexpr size_t kMaxHeadBytes = 16384;
constexpr size_t kPieceBytes = 16384;

// A setup failure prints the failing step and aborts the whole test process rather than returning.
void require(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "connect proxy: %s\n", what);
    std::abort();
  }
}

// Lower-cases ASCII letters only and passes every other byte unchanged, so route keys and request
// targets fold the same way.
std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// Loops until every byte is sent, since send may take only part of the data. MSG_NOSIGNAL turns a
// closed peer into an error instead of SIGPIPE, and EINTR is retried.
bool write_all(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t sent = ::send(fd, data, size, MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    data += sent;
    size -= static_cast<size_t>(sent);
  }
  return true;
}

bool write_all(int fd, std::string_view text) { return write_all(fd, text.data(), text.size()); }

int connect_loopback(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return -1;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

struct ConnectProxy::State {
  std::map<std::string, int> routes;  // keys in lower case
  std::filesystem::path log_file;
  int listener = -1;
  int port = 0;
  std::array<int, 2> stop_pipe{-1, -1};  // readable once the proxy stops
  std::thread acceptor;

  // Guards lines, tunnels and the log file; routes, port and the descriptors are fixed before the
  // acceptor starts.
  mutable std::mutex mutex;
  std::vector<std::string> lines;
  std::vector<std::thread> tunnels;

  // Opens the file in append mode for each line, under the lock so concurrent tunnels do not
  // interleave their lines.
  void log(const std::string& line) {
    std::lock_guard lock(mutex);
    lines.push_back(line);
    if (log_file.empty()) return;
    if (std::FILE* file = std::fopen(log_file.c_str(), "a")) {
      std::fprintf(file, "%s\n", line.c_str());
      std::fclose(file);
    }
  }

  // Waits until `fd` is readable; false once the proxy stops.
  bool wait_readable(int fd) const {
    std::array<pollfd, 2> watched{pollfd{fd, POLLIN, 0}, pollfd{stop_pipe[0], POLLIN, 0}};
    while (true) {
      const int ready = ::poll(watched.data(), watched.size(), -1);
      if (ready < 0 && errno == EINTR) continue;
      // The stop pipe is checked first, so a stop wins even when fd is also readable.
      if (ready < 0 || watched[1].revents != 0) return false;
      if (watched[0].revents != 0) return true;
    }
  }

  void accept_loop();
  void serve(int client);
  void relay(int client, int server, std::string early_bytes);
};

void ConnectProxy::State::accept_loop() {
  // A failed accept is skipped and the loop waits again.
  while (wait_readable(listener)) {
    const int client = ::accept(listener, nullptr, nullptr);
    if (client < 0) continue;
    // Each tunnel thread is stored under the lock so the destructor can take and join them all;
    // the thread closes its client once serve returns.
    std::lock_guard lock(mutex);
    tunnels.emplace_back([this, client] {
      serve(client);
      ::close(client);
    });
  }
}

void ConnectProxy::State::serve(int client) {
  std::string head;
  size_t end = std::string::npos;
  // Reads until the blank line that ends the head. The size cap is checked only between reads, so
  // a head may grow past kMaxHeadBytes by up to one 4096-byte read before the client is dropped
  // without a reply.
  while ((end = head.find("\r\n\r\n")) == std::string::npos) {
    if (head.size() > kMaxHeadBytes || !wait_readable(client)) return;
    std::array<char, 4096> buffer;
    const ssize_t got = ::recv(client, buffer.data(), buffer.size(), 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return;
    head.append(buffer.data(), static_cast<size_t>(got));
  }
  const std::string line = head.substr(0, head.find("\r\n"));
  // The request line is logged before any check, so refused requests show in requests() too.
  log(line);
  // "CONNECT host:port HTTP/1.1"
  const size_t first = line.find(' ');
  // For "CONNECT Host:443 HTTP/1.1", first is 7 and second is 16, so the target is substr(8, 8),
  // "Host:443", looked up as "host:443".
  const size_t second = first == std::string::npos ? first : line.find(' ', first + 1);
  if (first == std::string::npos || second == std::string::npos || line.substr(0, first) != "CONNECT") {
    (void)write_all(client, "HTTP/1.1 405 Method Not Allowed\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    return;
  }
  const auto route = routes.find(lower(line.substr(first + 1, second - first - 1)));
  if (route == routes.end()) {
    (void)write_all(client, "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    return;
  }
  const int server = connect_loopback(route->second);
  if (server < 0) {
    (void)write_all(client, "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    return;
  }
  // Bytes that arrived after the head belong to the tunnel and are sent to the server first; the
  // client socket is closed by the thread that called serve.
  if (write_all(client, "HTTP/1.1 200 Connection established\r\n\r\n")) relay(client, server, head.substr(end + 4));
  ::close(server);
}

// Passes bytes both ways until both sides have ended their sending; an end
// on one side is passed on as a half close.
void ConnectProxy::State::relay(int client, int server, std::string early_bytes) {
  if (!early_bytes.empty() && !write_all(server, early_bytes)) return;
  std::array<pollfd, 3> watched{pollfd{client, POLLIN, 0}, pollfd{server, POLLIN, 0}, pollfd{stop_pipe[0], POLLIN, 0}};
  // other[i] is where bytes read from watched[i] go: client to server, and server to client.
  std::array<int, 2> other{server, client};
  std::array<char, kPieceBytes> buffer;
  int open_sides = 2;
  while (open_sides > 0) {
    const int ready = ::poll(watched.data(), watched.size(), -1);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0 || watched[2].revents != 0) return;
    for (size_t i = 0; i < 2; ++i) {
      if (watched[i].fd < 0 || watched[i].revents == 0) continue;
      const ssize_t got = ::recv(watched[i].fd, buffer.data(), buffer.size(), 0);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) return;  // a reset ends the tunnel both ways
      if (got == 0) {
        ::shutdown(other[i], SHUT_WR);
        watched[i].fd = -1;
        --open_sides;
        continue;
      }
      if (!write_all(other[i], buffer.data(), static_cast<size_t>(got))) return;
    }
  }
}

ConnectProxy::ConnectProxy(std::map<std::string, int> routes, std::filesystem::path log_file)
    : state_(std::make_shared<State>()) {
  State& s = *state_;
  for (auto& [target, port] : routes) s.routes[lower(target)] = port;
  s.log_file = std::move(log_file);
  require(::pipe(s.stop_pipe.data()) == 0, "pipe");
  s.listener = ::socket(AF_INET, SOCK_STREAM, 0);
  require(s.listener >= 0, "socket");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The address is zeroed, so port 0 lets the system pick a free port, which getsockname then
  // reads back.
  require(::bind(s.listener, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0, "bind");
  require(::listen(s.listener, 64) == 0, "listen");
  socklen_t length = sizeof address;
  require(::getsockname(s.listener, reinterpret_cast<sockaddr*>(&address), &length) == 0, "getsockname");
  s.port = ntohs(address.sin_port);
  // The thread gets a raw pointer; the destructor joins it before state_ is released.
  State* raw = &s;
  s.acceptor = std::thread([raw] { raw->accept_loop(); });
}

ConnectProxy::~ConnectProxy() {
  State& s = *state_;
  (void)!::write(s.stop_pipe[1], "x", 1);
  // Joining the acceptor first means no tunnel is added after the swap below. The tunnels are
  // joined outside the lock because serve takes it through log.
  s.acceptor.join();
  std::vector<std::thread> tunnels;
  {
    std::lock_guard lock(s.mutex);
    tunnels.swap(s.tunnels);
  }
  for (std::thread& tunnel : tunnels) tunnel.join();
  ::close(s.listener);
  ::close(s.stop_pipe[0]);
  ::close(s.stop_pipe[1]);
}

int ConnectProxy::port() const { return state_->port; }

std::vector<std::string> ConnectProxy::requests() const {
  std::lock_guard lock(state_->mutex);
  return state_->lines;
}

// Sends every default endpoint host on port 443 to one local port; the constructor lowers the
// keys.
std::map<std::string, int> approved_hosts_to(int port) {
  std::map<std::string, int> routes;
  const Endpoints names = default_endpoints();
  for (const std::string& host : names.hosts) routes[host + ":443"] = port;
  return routes;
}

}  // namespace corvane::test
