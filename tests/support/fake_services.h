// fake_services.h — every outside service the engine talks to, played by one
// local HTTPS server (cpp-httplib) with a test CA. It answers for all nine
// approved hosts by their Host header and points the engine at itself with an
// endpoints file (connect_to every host:443 to 127.0.0.1, ca_file the test
// CA) named by VELMORA_ENDPOINTS, so nothing leaves the machine.
//
//   FakeServices net;
//   net.add_release(net.repository(Repo::Feeder), {"v1.19.0", {{"RUZA5-Feeder-1.19.0.zip", zip_bytes}}});
//   net.on(HostRole::ReshadeSite, "/", Reply::text(R"(<a href="/downloads/ReShade_Setup_6.8.0_Addon.exe">)"));
//   net.on(HostRole::GithubApi, "/repos/o/r/releases?per_page=100", Reply::with_status(403));
//   ... run the code under test, then look at net.requests().
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/endpoints.h"

namespace corvane::test {

// One request as the server saw it.
struct FakeRequest {
  std::string method;  // "GET", "HEAD"
  std::string host;    // the Host header without a port
  std::string target;  // path and query, as sent
  std::string path;    // without the query
  std::vector<std::pair<std::string, std::string>> headers;

  // The first header of that name, any letter case.
  std::optional<std::string> header(std::string_view name) const;
};

// One answer, with the faults it should show.
struct Reply {
  int status = 200;
  std::string body;
  std::string content_type = "text/plain; charset=utf-8";
  std::vector<std::pair<std::string, std::string>> headers;

  std::chrono::milliseconds head_delay{0};  // wait before the head is sent
  std::optional<uint64_t> declared_length;  // Content-Length to declare instead of the body's
  std::optional<size_t> close_after;        // close the connection after this many body bytes
  std::optional<size_t> reset_after;        // reset (RST) the connection after this many body bytes
  bool reset_before_head = false;           // reset the connection instead of answering
  size_t stall_after = 0;                   // with stall: pause once after this many body bytes
  std::chrono::milliseconds stall{0};
  std::chrono::milliseconds piece_delay{0};  // wait before each 16 KiB piece: a slow line all the way
  bool chunked = false;                      // chunked transfer coding: no Content-Length is declared
  // Called once after the head is sent, before the first body byte: a body
  // held back until the caller lets it go.
  std::function<void()> before_body;

  static Reply text(std::string body, std::string content_type = "text/html; charset=utf-8");
  static Reply json(const nlohmann::json& value);
  static Reply bytes(std::string data);  // application/octet-stream
  static Reply with_status(int code);    // a short text body
  static Reply redirect(std::string location, int code = 302);
  static Reply reset();  // the connection is reset before any answer
};

using Handler = std::function<Reply(const FakeRequest&)>;

// The SHA-256 of `bytes` as lower-case hex, as GitHub lists asset digests.
std::string sha256_hex(std::string_view bytes);

// Answers with each reply in turn; the last one repeats.
Handler in_turn(std::vector<Reply> replies);

struct FakeAsset {
  FakeAsset(std::string name, std::string bytes, std::optional<std::string> digest = std::nullopt)
      : name(std::move(name)), bytes(std::move(bytes)), digest(std::move(digest)) {}

  std::string name;
  std::string bytes;
  // The API's "digest" field; default: "sha256:" and the real digest of the
  // bytes. "" lists none.
  std::optional<std::string> digest;
};

struct FakeRelease {
  FakeRelease(std::string tag, std::vector<FakeAsset> assets = {}, bool prerelease = false, std::string body = "")
      : tag(std::move(tag)), assets(std::move(assets)), prerelease(prerelease), body(std::move(body)) {}

  std::string tag;
  std::vector<FakeAsset> assets;
  bool prerelease = false;  // never the latest release
  std::string body;         // the release notes (API "body")
};

// Connection faults for every request to one host.
enum class ConnectionFault {
  None,
  Refuse,  // the TCP connection is refused
  Silent,  // the connection opens but nothing ever answers
};

class FakeServices {
 public:
  // Release list pages hold this many releases each.
  static constexpr size_t kReleasesPerPage = 10;
  // Owners written into the endpoints file: every repository gets
  // kOwner except the second PreSR fork, which gets kForkOwner.
  static constexpr std::string_view kOwner = "fake-owner";
  static constexpr std::string_view kForkOwner = "fake-fork-owner";
  static constexpr std::string_view kProjectPage = "https://velmora.test/engine";

  // Starts the server and sets VELMORA_ENDPOINTS; the destructor stops it and
  // restores the variable.
  FakeServices();
  ~FakeServices();
  FakeServices(const FakeServices&) = delete;
  FakeServices& operator=(const FakeServices&) = delete;

  // Answers for `target` on `host`. The target is matched with its query
  // first ("/x?page=2"), then without ("/x"). These answers win over the
  // release catalogue, so a test can break one page of a scripted release.
  void on(HostRole host, std::string target, Reply reply);
  void on(HostRole host, std::string target, Handler handler);

  // Scripts a GitHub release of `repo` ("owner/name"). Releases are listed in
  // the order added (add the newest first, as GitHub lists them); the latest
  // is the first one that is not a pre-release. Serves, for each repository:
  //   API  /repos/{repo}/releases[?...]         every release (JSON array)
  //   API  /repos/{repo}/releases/tags/{tag}    one release
  //   API  /repos/{repo}/releases/latest        the latest release
  //   web  /{repo}/releases?page={n}            release list pages linking /{repo}/releases/tag/{tag}
  //   web  /{repo}/releases/tag/{tag}           the release page
  //   web  /{repo}/releases/expanded_assets/{tag}  links /{repo}/releases/download/{tag}/{name}
  //   web  /{repo}/releases/latest              302 to the latest tag page (to /{repo}/releases if none)
  //   web  /{repo}/releases/latest/download/{name}  302 to the latest release's download link
  //   web  /{repo}/releases/download/{tag}/{name}   302 to asset_url(...) on the file host
  //   file host: the asset bytes
  void add_release(std::string repo, FakeRelease release);
  // Where a release download link redirects (on GithubFiles2).
  std::string asset_url(std::string_view repo, std::string_view tag, std::string_view name) const;

  void set_connection_fault(HostRole host, ConnectionFault fault);

  // Changes the endpoints file (a fresh file, VELMORA_ENDPOINTS updated), for
  // example edit_endpoints([](auto& j) { j["checksum_pins"]["feeder"] = digest; }).
  void edit_endpoints(const std::function<void(nlohmann::json&)>& edit);

  // "https://{host}{target}".
  std::string url(HostRole host, std::string_view target) const;
  // "fake-owner/RUZA5-Feeder": the repository path the endpoints file gives.
  std::string repository(Repo repo) const;
  const std::string& host(HostRole role) const;

  // Every request so far, in arrival order.
  std::vector<FakeRequest> requests() const;
  // How many requests asked for `target` (path and query) on `host`.
  size_t count(HostRole host, std::string_view target) const;

  int port() const;
  const std::filesystem::path& ca_file() const;
  std::filesystem::path endpoints_file() const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace corvane::test
