#include "support/fake_services.h"

#include <httplib.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <charconv>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <thread>

#include <fmt/format.h>

#include "support/temp_dir.h"
#include "support/test_tls.h"

namespace corvane::test {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// Setup failures abort the whole test process instead of throwing, after printing what failed.
void require(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "fake services: %s\n", what);
    std::abort();
  }
}

// ASCII-only case folding, used for header names.
bool equals_ignoring_case(std::string_view a, std::string_view b) {
  auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

// A '%' followed by two hex digits becomes one byte, so "a%2Fb" gives "a/b"; a '%' without two hex
// digits after it stays literal.
std::string percent_decode(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    unsigned value = 0;
    if (text[i] == '%' && i + 2 < text.size() &&
        std::from_chars(text.data() + i + 1, text.data() + i + 3, value, 16).ptr == text.data() + i + 3) {
      out += static_cast<char>(value);
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// Skips the first character as the leading '/' and keeps empty pieces: "/a//b/" gives
// {"a","","b",""}, and "/" gives {""}.
std::vector<std::string> path_segments(std::string_view path) {
  std::vector<std::string> segments;
  size_t start = 1;
  while (start <= path.size()) {
    size_t slash = path.find('/', start);
    if (slash == std::string_view::npos) slash = path.size();
    segments.push_back(percent_decode(path.substr(start, slash - start)));
    start = slash + 1;
  }
  return segments;
}

// Returns the raw value of the first pair whose name matches exactly. No query, a missing name, or
// a name without '=' all give an empty string, so "?page" and "?page=" read the same.
std::string query_value(std::string_view target, std::string_view name) {
  size_t question = target.find('?');
  if (question == std::string_view::npos) return "";
  std::string_view query = target.substr(question + 1);
  while (!query.empty()) {
    size_t amp = query.find('&');
    std::string_view pair = query.substr(0, amp);
    size_t equals = pair.find('=');
    if (pair.substr(0, equals) == name && equals != std::string_view::npos) {
      return std::string(pair.substr(equals + 1));
    }
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return "";
}

// Drops the connection with a TCP reset: SO_LINGER zero, then the socket is
// swapped for an unconnected one so that closing it sends RST at once while
// the server library keeps a valid descriptor to close later.
void reset_connection(const SSL* ssl) {
  // Without an SSL handle or a valid descriptor nothing is reset.
  int fd = ssl ? SSL_get_fd(ssl) : -1;
  if (fd < 0) return;
  linger abort_on_close{1, 0};
  setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort_on_close, sizeof abort_on_close);
  int spare = ::socket(AF_INET, SOCK_STREAM, 0);
  if (spare >= 0) {
    ::dup2(spare, fd);
    ::close(spare);
  }
}

// A socket on 127.0.0.1 and its port: bound only (connections are refused)
// or listening (connections open, nobody ever answers).
std::pair<int, int> loopback_socket(bool listening) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  require(fd >= 0, "socket");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel choose the port; getsockname reads the chosen port back.
  require(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0, "bind");
  // The backlog lets connections complete in the kernel, although nothing ever accepts them.
  if (listening) require(::listen(fd, 16) == 0, "listen");
  socklen_t length = sizeof address;
  require(::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0, "getsockname");
  return {fd, ntohs(address.sin_port)};
}

}  // namespace

// Writes two lowercase hex digits per digest byte, 64 characters for SHA-256.
std::string sha256_hex(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  require(EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr) == 1, "SHA-256");
  std::string hex;
  for (unsigned int i = 0; i < length; ++i) hex += fmt::format("{:02x}", digest[i]);
  return hex;
}

// The first header whose name matches without regard to case wins.
std::optional<std::string> FakeRequest::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (equals_ignoring_case(key, name)) return value;
  }
  return std::nullopt;
}

Reply Reply::text(std::string body, std::string content_type) {
  Reply reply;
  reply.body = std::move(body);
  reply.content_type = std::move(content_type);
  return reply;
}

Reply Reply::json(const nlohmann::json& value) { return text(value.dump(), "application/json; charset=utf-8"); }

Reply Reply::bytes(std::string data) { return text(std::move(data), "application/octet-stream"); }

Reply Reply::with_status(int code) {
  Reply reply;
  reply.status = code;
  reply.body = fmt::format("status {}", code);
  return reply;
}

Reply Reply::redirect(std::string location, int code) {
  Reply reply;
  reply.status = code;
  reply.content_type = "text/html; charset=utf-8";
  reply.headers.emplace_back("Location", std::move(location));
  return reply;
}

Reply Reply::reset() {
  Reply reply;
  reply.reset_before_head = true;
  return reply;
}

// Replies go out in call order, and the last repeats for every later request, so {A,B} gives A, B,
// B, B. The atomic counter keeps that order across concurrent server threads.
Handler in_turn(std::vector<Reply> replies) {
  auto shared = std::make_shared<const std::vector<Reply>>(std::move(replies));
  auto next = std::make_shared<std::atomic<size_t>>(0);
  return [shared, next](const FakeRequest&) {
    size_t index = next->fetch_add(1);
    return (*shared)[std::min(index, shared->size() - 1)];
  };
}

struct FakeServices::State {
  TempDir dir;
  Endpoints names = default_endpoints();
  std::unique_ptr<httplib::SSLServer> server;
  std::thread thread;
  int port = 0;
  fs::path ca_file;
  std::unique_ptr<ScopedEnv> env;
  // Created on first use by set_connection_fault and reused for every host given that fault; -1
  // means not created yet.
  std::pair<int, int> refusing{-1, 0};  // fd, port
  std::pair<int, int> silent{-1, 0};

  // Guards routes, releases, log, endpoints, generation and endpoints_path, and pairs with wake
  // for pause; names, port and ca_file are set in the constructor and only read afterwards.
  mutable std::mutex mutex;
  std::condition_variable wake;
  bool stopping = false;
  std::map<std::pair<std::string, std::string>, Handler> routes;  // (host, target)
  std::map<std::string, std::vector<FakeRelease>> releases;       // by repository path
  std::vector<FakeRequest> log;
  json endpoints;
  int generation = 0;
  fs::path endpoints_path;

  // Sleeps, but wakes early when the server stops.
  void pause(std::chrono::milliseconds duration) {
    std::unique_lock lock(mutex);
    // Returns at once when stopping is already set, so delayed replies are cut short and the
    // destructor's join is not held up.
    wake.wait_for(lock, duration, [&] { return stopping; });
  }

  std::string url(HostRole role, std::string_view target) const { return names.url(role, target); }

  // Each write goes to a new numbered file; setenv changes this process's environment, which later
  // engine runs inherit through child_environment.
  void write_endpoints_file() {
    endpoints_path = dir.path() / fmt::format("endpoints-{}.json", ++generation);
    write_file(endpoints_path, endpoints.dump(2));
    ::setenv(std::string(kEndpointsVariable).c_str(), endpoints_path.c_str(), 1);
  }

  std::string connect_to(HostRole role, int target_port) const {
    return fmt::format("{}:443:127.0.0.1:{}", names.host(role), target_port);
  }

  std::optional<Reply> catalogue_reply(const FakeRequest& request) const;
  void serve(const httplib::Request& raw, httplib::Response& response);
  void apply(const Reply& reply, const httplib::Request& raw, httplib::Response& response);
};

std::optional<Reply> FakeServices::State::catalogue_reply(const FakeRequest& request) const {
  // Recognizes three path shapes by host and leading segments and strips each prefix, leaving s
  // relative to the repository's releases. Any other shape, or a repository with no added
  // releases, gives nullopt, which serve turns into 404.
  std::vector<std::string> s = path_segments(request.path);
  bool api = request.host == names.host(HostRole::GithubApi);
  bool web = request.host == names.host(HostRole::GithubWeb);
  bool files = request.host == names.host(HostRole::GithubFiles2);

  // File host: /github-production-release-asset/{owner}/{name}/{tag}/{file}
  std::vector<FakeRelease> list;
  std::string repo;
  // "/github-production-release-asset/o/n/v1/a.bin" gives repo "o/n", with s[3] "v1" and s[4]
  // "a.bin".
  if (files && s.size() == 5 && s[0] == "github-production-release-asset") {
    repo = s[1] + "/" + s[2];
  } else if (api && s.size() >= 4 && s[0] == "repos" && s[3] == "releases") {
    repo = s[1] + "/" + s[2];
    // "/repos/o/n/releases/tags/v1" leaves s as {"tags","v1"}.
    s.erase(s.begin(), s.begin() + 4);
  } else if (web && s.size() >= 3 && s[2] == "releases") {
    repo = s[0] + "/" + s[1];
    // "/o/n/releases" leaves s empty, and "/o/n/releases/" leaves {""}.
    s.erase(s.begin(), s.begin() + 3);
  } else {
    return std::nullopt;
  }
  {
    std::lock_guard lock(mutex);
    auto found = releases.find(repo);
    if (found == releases.end()) return std::nullopt;
    // The list is copied under the lock so replies are built without holding it; releases stay in
    // the order they were added.
    list = found->second;
  }
  auto by_tag = [&](std::string_view tag) -> const FakeRelease* {
    auto it = std::find_if(list.begin(), list.end(), [&](const FakeRelease& r) { return r.tag == tag; });
    return it == list.end() ? nullptr : &*it;
  };
  // Latest is the first added release that is not a prerelease, not the newest by tag.
  auto latest = std::find_if(list.begin(), list.end(), [](const FakeRelease& r) { return !r.prerelease; });
  auto download_link = [&](std::string_view tag, std::string_view name) {
    return fmt::format("/{}/releases/download/{}/{}", repo, tag, name);
  };

  if (files) {
    const FakeRelease* release = by_tag(s[3]);
    if (!release) return Reply::with_status(404);
    for (const FakeAsset& asset : release->assets) {
      if (asset.name == s[4]) return Reply::bytes(asset.bytes);
    }
    return Reply::with_status(404);
  }

  if (api) {
    auto release_json = [&](const FakeRelease& r) {
      json assets = json::array();
      for (const FakeAsset& asset : r.assets) {
        json entry = {{"name", asset.name},
                      {"size", asset.bytes.size()},
                      {"browser_download_url", url(HostRole::GithubWeb, download_link(r.tag, asset.name))}};
        // Without an explicit digest, an asset gets "sha256:" plus its hash; an explicit empty
        // string leaves the field out.
        std::string digest = asset.digest.value_or("sha256:" + sha256_hex(asset.bytes));
        if (!digest.empty()) entry["digest"] = digest;
        assets.push_back(entry);
      }
      return json{{"tag_name", r.tag},
                  {"name", r.tag},
                  {"prerelease", r.prerelease},
                  {"draft", false},
                  {"body", r.body},
                  {"assets", assets},
                  {"html_url", url(HostRole::GithubWeb, fmt::format("/{}/releases/tag/{}", repo, r.tag))}};
    };
    // An empty remainder lists every release with no paging.
    if (s.empty()) {
      json all = json::array();
      for (const FakeRelease& r : list) all.push_back(release_json(r));
      return Reply::json(all);
    }
    if (s.size() == 2 && s[0] == "tags") {
      const FakeRelease* release = by_tag(s[1]);
      return release ? Reply::json(release_json(*release)) : Reply::with_status(404);
    }
    if (s.size() == 1 && s[0] == "latest") {
      return latest == list.end() ? Reply::with_status(404) : Reply::json(release_json(*latest));
    }
    return std::nullopt;
  }

  // Web host, below /{repo}/releases.
  if (s.empty() || (s.size() == 1 && s[0].empty())) {
    std::string page_text = query_value(request.target, "page");
    // A value that is missing, non-numeric or below 1 reads as 1; with n releases per page, page 3
    // starts at index 2n.
    size_t page = page_text.empty() ? 1 : std::max(1, std::atoi(page_text.c_str()));
    std::string html = "<!DOCTYPE html>\n<html><body><div class=\"releases\">\n";
    size_t first = (page - 1) * kReleasesPerPage;
    for (size_t i = first; i < list.size() && i < first + kReleasesPerPage; ++i) {
      html += fmt::format("<section><h2><a href=\"/{}/releases/tag/{}\">{}</a></h2></section>\n", repo, list[i].tag,
                          list[i].tag);
    }
    // A page past the end still answers 200, with a notice instead of entries.
    if (first >= list.size()) html += "<p>There aren't any releases here</p>\n";
    html += "</div></body></html>\n";
    return Reply::text(html);
  }
  if (s.size() == 2 && s[0] == "tag") {
    const FakeRelease* release = by_tag(s[1]);
    if (!release) return Reply::with_status(404);
    return Reply::text(
        fmt::format("<!DOCTYPE html>\n<html><body><h1>{}</h1>\n<include-fragment "
                    "src=\"/{}/releases/expanded_assets/{}\"></include-fragment></body></html>\n",
                    release->tag, repo, release->tag));
  }
  if (s.size() == 2 && s[0] == "expanded_assets") {
    const FakeRelease* release = by_tag(s[1]);
    if (!release) return Reply::with_status(404);
    std::string html = "<ul>\n";
    for (const FakeAsset& asset : release->assets) {
      html += fmt::format("<li><a href=\"{}\" rel=\"nofollow\" data-turbo=\"false\">{}</a></li>\n",
                          download_link(release->tag, asset.name), asset.name);
    }
    html += fmt::format("<li><a href=\"/{}/archive/refs/tags/{}.zip\" rel=\"nofollow\">Source code (zip)</a></li>\n",
                        repo, release->tag);
    return Reply::text(html + "</ul>\n");
  }
  // With no release outside prerelease, latest redirects to the release list instead of a tag.
  if (s.size() == 1 && s[0] == "latest") {
    if (latest == list.end()) return Reply::redirect(url(HostRole::GithubWeb, fmt::format("/{}/releases", repo)));
    return Reply::redirect(url(HostRole::GithubWeb, fmt::format("/{}/releases/tag/{}", repo, latest->tag)));
  }
  if (s.size() == 3 && s[0] == "latest" && s[1] == "download") {
    if (latest == list.end()) return Reply::with_status(404);
    return Reply::redirect(url(HostRole::GithubWeb, download_link(latest->tag, s[2])));
  }
  if (s.size() == 3 && s[0] == "download") {
    const FakeRelease* release = by_tag(s[1]);
    if (!release) return Reply::with_status(404);
    for (const FakeAsset& asset : release->assets) {
      if (asset.name == s[2]) {
        // Redirects to the file host using the path shape that the file-host branch above parses.
        return Reply::redirect(fmt::format("https://{}/github-production-release-asset/{}/{}/{}?sp=r&sig=fake",
                                           names.host(HostRole::GithubFiles2), repo, release->tag, asset.name));
      }
    }
    return Reply::with_status(404);
  }
  return std::nullopt;
}

void FakeServices::State::serve(const httplib::Request& raw, httplib::Response& response) {
  FakeRequest request;
  request.method = raw.method;
  std::string host = raw.get_header_value("Host");
  // Drops the port from Host but keeps a bracketed IPv6 literal whole: "h:443" gives "h", and
  // "[::1]:443" gives "[::1]".
  request.host =
      !host.empty() && host.front() == '[' ? host.substr(0, host.find(']') + 1) : host.substr(0, host.find(':'));
  request.target = raw.target;
  request.path = raw.target.substr(0, raw.target.find('?'));
  for (const auto& [name, value] : raw.headers) request.headers.emplace_back(name, value);

  Handler handler;
  {
    std::lock_guard lock(mutex);
    // Logged before any route runs, so resets and 421 replies also show in requests() and count().
    log.push_back(request);
    auto found = routes.find({request.host, request.target});
    // An exact target, query included, takes priority over the bare path.
    if (found == routes.end()) found = routes.find({request.host, request.path});
    if (found != routes.end()) handler = found->second;
  }
  std::optional<Reply> reply;
  if (handler) {
    // The handler runs outside the lock, so it may block or call back into FakeServices.
    reply = handler(request);
  } else if (!names.is_approved_host(request.host)) {
    reply = Reply::with_status(421);
  } else {
    reply = catalogue_reply(request);
  }
  apply(reply.value_or(Reply::with_status(404)), raw, response);
}

void FakeServices::State::apply(const Reply& reply, const httplib::Request& raw, httplib::Response& response) {
  // Reset is checked before the delay or the status, so the client gets a reset where a response
  // head would be.
  if (reply.reset_before_head) {
    reset_connection(raw.ssl);
    return;
  }
  if (reply.head_delay.count() > 0) pause(reply.head_delay);
  response.status = reply.status;
  for (const auto& [name, value] : reply.headers) response.set_header(name, value);
  // A chunked body goes out in pieces of 16384 bytes and ignores every other fault field.
  if (reply.chunked) {
    response.set_chunked_content_provider(
        reply.content_type, [body = reply.body](size_t offset, httplib::DataSink& sink) {
          if (offset < body.size()) {
            sink.write(body.data() + offset, std::min<size_t>(body.size() - offset, 16384));
          } else {
            sink.done();
          }
          return true;
        });
    return;
  }
  // Any fault field sends the body through a content provider instead of set_content.
  bool plain = !reply.declared_length && !reply.close_after && !reply.reset_after && reply.stall.count() == 0 &&
               reply.piece_delay.count() == 0 && !reply.before_body;
  if (plain) {
    response.set_content(reply.body, reply.content_type);
    return;
  }
  // Sends the body in pieces up to the next fault, then breaks off: a declared
  // length beyond the body ends in a closed connection, like a server that
  // died mid-transfer.
  auto stalled = std::make_shared<bool>(false);
  const SSL* ssl = raw.ssl;
  // With a declared length of 1000 and a 600-byte body, the provider returns false at offset 600
  // and the transfer stops short.
  size_t declared = reply.declared_length.value_or(reply.body.size());
  response.set_content_provider(declared, reply.content_type,
                                [this, reply, stalled, ssl](size_t offset, size_t, httplib::DataSink& sink) {
                                  if (reply.before_body && offset == 0) reply.before_body();
                                  // The stall happens once, at the first call at or past
                                  // stall_after; pieces before it are cut to end at stall_after,
                                  // so the pause falls exactly there.
                                  if (reply.stall.count() > 0 && !*stalled && offset >= reply.stall_after) {
                                    *stalled = true;
                                    pause(reply.stall);
                                  }
                                  if (reply.piece_delay.count() > 0) pause(reply.piece_delay);
                                  size_t stop = reply.body.size();
                                  if (reply.close_after) stop = std::min(stop, *reply.close_after);
                                  if (reply.reset_after) stop = std::min(stop, *reply.reset_after);
                                  if (offset >= stop) {
                                    // Returning false aborts the transfer; only reset_after adds a
                                    // reset, while close_after just stops.
                                    if (reply.reset_after && offset >= *reply.reset_after) reset_connection(ssl);
                                    return false;
                                  }
                                  size_t end = std::min(stop, offset + 16384);
                                  if (reply.stall.count() > 0 && !*stalled && offset < reply.stall_after)
                                    end = std::min(end, reply.stall_after);
                                  return sink.write(reply.body.data() + offset, end - offset);
                                });
}

// Order matters here: the certificate must name every host, the server must be bound before its
// port is known, and the endpoints file comes last because connect_to needs that port.
FakeServices::FakeServices() : state_(std::make_shared<State>()) {
  State& s = *state_;
  std::vector<std::string> host_names(s.names.hosts.begin(), s.names.hosts.end());
  TestTls tls = make_test_tls(host_names);
  s.ca_file = s.dir.write("test-ca.pem", tls.ca_pem);

  s.server = std::make_unique<httplib::SSLServer>(tls.server_cert.get(), tls.server_key.get());
  require(s.server->is_valid(), "TLS server setup");
  s.server->set_keep_alive_timeout(1);
  // Handlers hold a plain State pointer, which stays valid because the destructor stops the server
  // and joins its thread while state_ is still alive.
  State* raw_state = &s;
  s.server->Get(".*", [raw_state](const httplib::Request& req, httplib::Response& res) { raw_state->serve(req, res); });
  s.port = s.server->bind_to_any_port("127.0.0.1");
  require(s.port > 0, "binding the server");
  s.thread = std::thread([raw_state] { raw_state->server->listen_after_bind(); });
  // Waits up to about 5 seconds (500 × 10 ms) for the listening thread, then aborts.
  for (int i = 0; i < 500 && !s.server->is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  require(s.server->is_running(), "starting the server");

  json connect = json::array();
  for (HostRole role : kAllHostRoles) connect.push_back(s.connect_to(role, s.port));
  json owners = json::object();
  for (size_t i = 0; i < kRepoCount; ++i) {
    auto repo = static_cast<Repo>(i);
    owners[std::string(repo_key(repo))] = std::string(repo == Repo::OptiPresr ? kForkOwner : kOwner);
  }
  s.endpoints = {{"connect_to", connect},
                 {"ca_file", s.ca_file.string()},
                 {"owners", owners},
                 {"project_page", std::string(kProjectPage)}};
  s.env = std::make_unique<ScopedEnv>(std::string(kEndpointsVariable), nullptr);
  s.write_endpoints_file();
}

FakeServices::~FakeServices() {
  State& s = *state_;
  {
    std::lock_guard lock(s.mutex);
    // Setting stopping and waking the waiters first ends paused replies, so stop() and join() can
    // return promptly.
    s.stopping = true;
  }
  s.wake.notify_all();
  s.server->stop();
  s.thread.join();
  if (s.refusing.first >= 0) ::close(s.refusing.first);
  if (s.silent.first >= 0) ::close(s.silent.first);
  s.env.reset();
}

void FakeServices::on(HostRole host, std::string target, Reply reply) {
  // Each matching request gets its own copy of the same reply.
  on(host, std::move(target), [reply = std::move(reply)](const FakeRequest&) { return reply; });
}

void FakeServices::on(HostRole host, std::string target, Handler handler) {
  std::lock_guard lock(state_->mutex);
  // Registering the same host and target again replaces the earlier handler.
  state_->routes[{state_->names.host(host), std::move(target)}] = std::move(handler);
}

void FakeServices::add_release(std::string repo, FakeRelease release) {
  std::lock_guard lock(state_->mutex);
  state_->releases[std::move(repo)].push_back(std::move(release));
}

std::string FakeServices::asset_url(std::string_view repo, std::string_view tag, std::string_view name) const {
  return fmt::format("https://{}/github-production-release-asset/{}/{}/{}?sp=r&sig=fake", host(HostRole::GithubFiles2),
                     repo, tag, name);
}

void FakeServices::set_connection_fault(HostRole host, ConnectionFault fault) {
  State& s = *state_;
  int target = s.port;
  // Refuse points the host at a bound port that is not listening, Silent points it at a listener
  // that never accepts, and any other value points it back at the server.
  if (fault == ConnectionFault::Refuse) {
    if (s.refusing.first < 0) s.refusing = loopback_socket(false);
    target = s.refusing.second;
  } else if (fault == ConnectionFault::Silent) {
    if (s.silent.first < 0) s.silent = loopback_socket(true);
    target = s.silent.second;
  }
  std::lock_guard lock(s.mutex);
  // Indexes connect_to by the role's number, which relies on kAllHostRoles being in enum order, as
  // the constructor pushed them.
  s.endpoints["connect_to"][static_cast<size_t>(host)] = s.connect_to(host, target);
  s.write_endpoints_file();
}

void FakeServices::edit_endpoints(const std::function<void(nlohmann::json&)>& edit) {
  std::lock_guard lock(state_->mutex);
  edit(state_->endpoints);
  // Every edit produces a new numbered file and repoints the variable at it.
  state_->write_endpoints_file();
}

std::string FakeServices::url(HostRole host, std::string_view target) const { return state_->url(host, target); }

std::string FakeServices::repository(Repo repo) const {
  return fmt::format("{}/{}", repo == Repo::OptiPresr ? kForkOwner : kOwner, repo_name(repo));
}

const std::string& FakeServices::host(HostRole role) const { return state_->names.host(role); }

std::vector<FakeRequest> FakeServices::requests() const {
  std::lock_guard lock(state_->mutex);
  // Returns a copy, so the caller can inspect it while requests keep arriving.
  return state_->log;
}

// Compares the full target, query included, with the host name mapped for that role.
size_t FakeServices::count(HostRole host, std::string_view target) const {
  std::lock_guard lock(state_->mutex);
  const std::string& name = state_->names.host(host);
  return static_cast<size_t>(std::count_if(state_->log.begin(), state_->log.end(),
                                           [&](const FakeRequest& r) { return r.host == name && r.target == target; }));
}

int FakeServices::port() const { return state_->port; }

const fs::path& FakeServices::ca_file() const { return state_->ca_file; }

fs::path FakeServices::endpoints_file() const {
  std::lock_guard lock(state_->mutex);
  return state_->endpoints_path;
}

}  // namespace corvane::test
