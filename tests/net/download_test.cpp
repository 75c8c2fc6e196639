/*
 * Runs download_component end to end against fake services. Each test sets replies for a path on
 * the fake file host, downloads into a nested destination under a temporary folder, and then
 * checks what it left behind: the destination, the part file, the cache folder under LOCALAPPDATA,
 * the progress log, the recorded retry waits and the captured download events. The Download
 * fixture owns all of these, and its helpers read them back. PinnedDownload adds a fake release
 * with a checksum pin, and fault injection makes chosen file system calls fail.
 */
#include "net/download.h"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>

#include <fmt/format.h>

#include "core/endpoints.h"
#include "core/file_digest.h"
#include "net/release_lookup.h"
#include "net_test_support.h"
#include "platform/fault_injection.h"
#include "support/fake_services.h"
#include "support/temp_dir.h"

namespace corvane {
namespace {

using platform::FaultOp;
using platform::FaultPlan;
using platform::InjectedError;
using platform::ScopedFault;

using nlohmann::json;
using test::contains;
using test::FakeRelease;
using test::FakeServices;
using test::ProgressCall;
using test::Reply;
using test::ScopedEnv;

constexpr uint64_t kTwoGiB = 2'147'483'648;

// A download on the fake services with a temporary LOCALAPPDATA, recorded
// retry waits, recorded progress calls and captured event lines.
class Download : public ::testing::Test {
 protected:
  // Every test downloads with the fixture's client and destination, the label "Tool" and the
  // fixture's progress log. The limits default to DownloadLimits{}.
  Result<void> run(const std::string& url, const DownloadLimits& limits = {}) {
    return download_component(client, url, destination, "Tool", progress, limits);
  }

  std::string file_url(std::string_view path) const { return net.url(HostRole::GithubFiles2, path); }

  // The "download" lines written so far.
  std::vector<json> download_events() const {
    std::vector<json> lines;
    std::istringstream in(captured.str());
    for (std::string line; std::getline(in, line);) {
      // Event kinds other than "download" are skipped. A line that is not JSON throws from
      // json::parse.
      json value = json::parse(line);
      if (value["event"] == "download") lines.push_back(std::move(value));
    }
    return lines;
  }

  std::vector<std::string> progress_messages() const {
    std::vector<std::string> messages;
    for (const ProgressCall& call : progress.calls) messages.push_back(call.message);
    return messages;
  }

  // The list is sorted by path. The error_code overload turns a missing cache folder into an empty
  // list instead of an exception.
  std::vector<fs::path> cache_files() const {
    std::vector<fs::path> files;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(cache_dir, ec)) files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
  }

  // True while the part file that download_part_path derives from the destination is still on
  // disk.
  bool leftover_part() const { return fs::exists(download_part_path(destination)); }

  test::TempDir dir;
  // Members are set up in declaration order, so LOCALAPPDATA already points into the temporary
  // folder before the client and the tests run, and the cache therefore lands in cache_dir.
  test::ScopedEnv local_app_data{"LOCALAPPDATA", (dir / "appdata").c_str()};
  fs::path cache_dir = dir / "appdata" / "velmora" / "downloads";
  FakeServices net;
  HttpClient client = test::fake_download_client();
  test::RecordedWaits recorded;
  test::ProgressLog progress;
  std::ostringstream captured;
  // It is constructed after `captured`, so every event line written during the test goes into that
  // stream.
  ScopedEventCapture capture{captured};
  // Neither `work` nor `nested` exists yet, so a download has to create both folders.
  fs::path destination = dir / "work" / "nested" / "Tool-1.2.zip";
};

// Appends "0,", "1,", "2," and so on until the text reaches `size`, then cuts it to exactly `size`
// bytes so bodies are not one repeated byte.
std::string sized_body(size_t size) {
  std::string body;
  for (size_t i = 0; body.size() < size; ++i) body += fmt::format("{},", i);
  body.resize(size);
  return body;
}

// 1572864 bytes is 1.5 MB, so the first report is 0 KB of 1.5 MB. The next-to-last call reports
// every byte with the percent held at 99. The final 100 percent "downloaded" call has no event
// line, which is why there is one event fewer than progress calls.
TEST_F(Download, StreamsToThePartFileReportsAndStoresInTheCache) {
  const std::string body = sized_body(1572864);
  net.on(HostRole::GithubFiles2, "/dl/Tool-1.2.zip", Reply::bytes(body));
  const std::string url = file_url("/dl/Tool-1.2.zip");
  ASSERT_TRUE(run(url));
  EXPECT_EQ(test::read_file(destination), body);
  EXPECT_FALSE(leftover_part());

  ASSERT_GE(progress.calls.size(), 3u);
  EXPECT_EQ(progress.calls.front(), (ProgressCall{0, "Tool: 0 KB / 1.5 MB"}));
  EXPECT_EQ(progress.calls.back(), (ProgressCall{100, "Tool: downloaded"}));
  const ProgressCall& full = progress.calls[progress.calls.size() - 2];
  EXPECT_EQ(full.percent, 99);
  EXPECT_TRUE(full.message.starts_with("Tool: 1.5 MB / 1.5 MB")) << full.message;

  auto events = download_events();
  ASSERT_EQ(events.size(), progress.calls.size() - 1);
  EXPECT_EQ(events.front()["downloadedBytes"], 0);
  EXPECT_EQ(events.front()["percent"], 0);
  EXPECT_EQ(events.front()["totalBytes"], body.size());
  EXPECT_TRUE(events.front()["bytesPerSecond"].is_null());
  EXPECT_EQ(events.front()["message"], "Tool: 0 KB / 1.5 MB");
  EXPECT_EQ(events.back()["downloadedBytes"], body.size());
  EXPECT_EQ(events.back()["message"], "Tool: 1.5 MB / 1.5 MB");
  // Event messages never carry the rate, and no event percent goes above 99.
  for (const json& event : events) {
    EXPECT_LE(event["percent"].get<int>(), 99);
    EXPECT_FALSE(contains(event["message"].get<std::string>(), "/s")) << event;
  }

  // The cache entry sits directly in the cache folder. Its sidecar holds the sha256_file_hex
  // digest of the entry.
  const fs::path entry = *download_cache_path(url);
  EXPECT_EQ(entry.parent_path(), cache_dir);
  EXPECT_EQ(test::read_file(entry), body);
  EXPECT_EQ(test::read_file(cache_sidecar_path(entry)), *sha256_file_hex(entry));
}

// The second run first overwrites the destination, to show that a cache hit replaces it. A hit
// makes one progress call at 100 with the cached label, writes no event and sends no request.
TEST_F(Download, CacheHitServesTheEntryWithoutRequestOrEvents) {
  net.on(HostRole::GithubFiles2, "/dl/Tool-1.2.zip", Reply::bytes("cached bytes"));
  const std::string url = file_url("/dl/Tool-1.2.zip");
  ASSERT_TRUE(run(url));
  const size_t events_before = download_events().size();
  progress.calls.clear();
  test::write_file(destination, "an older file");

  ASSERT_TRUE(run(url));
  EXPECT_EQ(test::read_file(destination), "cached bytes");
  EXPECT_EQ(progress.calls, (std::vector<ProgressCall>{{100, "Tool (cached)"}}));
  EXPECT_EQ(download_events().size(), events_before);
  EXPECT_EQ(net.requests().size(), 1u);
}

TEST_F(Download, FailedCopyFromTheCacheFallsBackToTheNetwork) {
  net.on(HostRole::GithubFiles2, "/dl/Tool-1.2.zip", Reply::bytes("cached bytes"));
  const std::string url = file_url("/dl/Tool-1.2.zip");
  ASSERT_TRUE(run(url));
  fs::remove(destination);
  // The copy from the cache cannot be renamed into place (the disk filled
  // up); the download that follows puts the file there.
  ScopedFault fault(FaultPlan::at_call(FaultOp::Rename, 1, InjectedError::DiskFull));
  // There are two requests, one per run, and the fallback finishes with the normal "downloaded"
  // call rather than the cached one.
  ASSERT_TRUE(run(url));
  EXPECT_TRUE(fault.fired());
  EXPECT_EQ(test::read_file(destination), "cached bytes");
  EXPECT_FALSE(leftover_part());
  EXPECT_EQ(net.requests().size(), 2u);
  EXPECT_EQ(progress.calls.back(), (ProgressCall{100, "Tool: downloaded"}));
}

// "bad bytes!" and "good bytes" are both 10 bytes long, so only the digest in the untouched
// sidecar tells them apart. The next run treats the entry as damaged, fetches again and rewrites
// the entry.
TEST_F(Download, DamagedCacheEntryIsDownloadedAgainAndReplaced) {
  net.on(HostRole::GithubFiles2, "/dl/Tool-1.2.zip", Reply::bytes("good bytes"));
  const std::string url = file_url("/dl/Tool-1.2.zip");
  ASSERT_TRUE(run(url));
  const fs::path entry = *download_cache_path(url);
  test::write_file(entry, "bad bytes!");

  ASSERT_TRUE(run(url));
  EXPECT_EQ(net.requests().size(), 2u);
  EXPECT_EQ(test::read_file(destination), "good bytes");
  EXPECT_EQ(test::read_file(entry), "good bytes");
  EXPECT_TRUE(cache_entry_is_valid(entry, std::nullopt));
}

// Only requests to the file host are counted: one per run, so two. No file is left in the cache
// folder.
TEST_F(Download, LatestLinksAreNeverCached) {
  const std::string repo = net.repository(Repo::Dx11Bridge);
  net.add_release(repo, FakeRelease("v2", {{"bridge.addon64", "bridge"}}));
  const std::string url = net.url(HostRole::GithubWeb, "/" + repo + "/releases/latest/download/bridge.addon64");
  ASSERT_TRUE(run(url));
  ASSERT_TRUE(run(url));
  EXPECT_EQ(test::read_file(destination), "bridge");
  size_t file_requests = 0;
  for (const auto& request : net.requests()) file_requests += request.host == net.host(HostRole::GithubFiles2);
  EXPECT_EQ(file_requests, 2u);
  EXPECT_TRUE(cache_files().empty());
}

// After two resets and then a success, waits of 2 and 4 are recorded. Each retry is announced as a
// 0 percent progress call numbered out of 3, before the transfer's own reports.
TEST_F(Download, TransientFailuresAreRetriedWithProgressLines) {
  net.on(HostRole::GithubFiles2, "/dl/Tool-1.2.zip",
         test::in_turn({Reply::reset(), Reply::reset(), Reply::bytes("ok")}));
  ASSERT_TRUE(run(file_url("/dl/Tool-1.2.zip")));
  EXPECT_EQ(recorded.waits, (std::vector<int>{2, 4}));
  const auto messages = progress_messages();
  ASSERT_GE(messages.size(), 3u);
  EXPECT_EQ(progress.calls[0], (ProgressCall{0, "Tool: retrying (1/3)"}));
  EXPECT_EQ(progress.calls[1], (ProgressCall{0, "Tool: retrying (2/3)"}));
  EXPECT_EQ(progress.calls.back(), (ProgressCall{100, "Tool: downloaded"}));
  EXPECT_EQ(test::read_file(destination), "ok");
}

// One first try and three retries make four requests, with waits of 2, 4 and 6. The fourth failure
// returns its error instead of announcing another retry, and no destination file is created.
TEST_F(Download, AfterTheFourthFailureTheErrorIsReturnedWithoutARetryLine) {
  net.on(HostRole::GithubFiles2, "/dl/Tool-1.2.zip", Reply::reset());
  const std::string url = file_url("/dl/Tool-1.2.zip");
  auto result = run(url);
  ASSERT_FALSE(result);
  EXPECT_TRUE(
      result.error().chain_text().starts_with("download failed: Tool: error sending request for url (" + url + ")"))
      << result.error().chain_text();
  EXPECT_EQ(recorded.waits, (std::vector<int>{2, 4, 6}));
  EXPECT_EQ(progress.calls,
            (std::vector<ProgressCall>{
                {0, "Tool: retrying (1/3)"}, {0, "Tool: retrying (2/3)"}, {0, "Tool: retrying (3/3)"}}));
  EXPECT_EQ(net.requests().size(), 4u);
  EXPECT_FALSE(fs::exists(destination));
}

// Each case fails on its single request and records no wait, progress call or event. The same
// path's reply is replaced per case, so request counts are compared against `before`.
TEST_F(Download, FinalFailuresAreNotRetried) {
  struct Case {
    const char* name;
    Reply reply;
    std::string error;
  };
  // Only the declared length is too large; the body is five bytes, so the refusal must come from
  // the declared length alone.
  Reply too_large = Reply::bytes("small");
  too_large.declared_length = kTwoGiB + 1;
  const Case cases[] = {
      {"404", Reply::with_status(404), "Tool: HTTP 404 Not Found"},
      {"503", Reply::with_status(503), "Tool: HTTP 503 Service Unavailable"},
      {"declared above 2 GiB", too_large, "The component download exceeds the 2 GB size limit"},
      {"redirect off the approved hosts", Reply::redirect("https://evil.test/x.zip"),
       "download failed: Tool: error following redirect for url (" + file_url("/dl/Tool-1.2.zip") +
           "): Component redirect left the approved HTTPS sources"},
  };
  for (const Case& c : cases) {
    net.on(HostRole::GithubFiles2, "/dl/Tool-1.2.zip", c.reply);
    const size_t before = net.requests().size();
    auto result = run(file_url("/dl/Tool-1.2.zip"));
    ASSERT_FALSE(result) << c.name;
    EXPECT_EQ(result.error().chain_text(), c.error) << c.name;
    EXPECT_EQ(net.requests().size(), before + 1) << c.name;
    EXPECT_FALSE(fs::exists(destination)) << c.name;
    EXPECT_FALSE(leftover_part()) << c.name;
  }
  EXPECT_TRUE(recorded.waits.empty());
  EXPECT_TRUE(progress.calls.empty());
  EXPECT_TRUE(download_events().empty());
}

// The refused forms are plain http, a host that is not approved, and an approved host with another
// port. None of them reaches the network, the progress log or the event output.
TEST_F(Download, UnapprovedUrlIsRefusedBeforeAnything) {
  for (const char* url : {"http://github.com/o/r/releases/download/v1/x.zip", "https://example.com/x.zip",
                          "https://github.com:8443/x.zip"}) {
    auto result = run(url);
    ASSERT_FALSE(result) << url;
    EXPECT_EQ(result.error().chain_text(), "This component URL is outside the approved HTTPS sources");
  }
  EXPECT_TRUE(net.requests().empty());
  EXPECT_TRUE(progress.calls.empty());
  EXPECT_TRUE(captured.str().empty());
}

// Exactly 2147483648 bytes passes the limit check, and the first event shows it as 2048.0 MB.
TEST_F(Download, DeclaredLengthOfExactlyTwoGibibytesIsAccepted) {
  Reply lie = Reply::bytes("short");
  lie.declared_length = kTwoGiB;
  net.on(HostRole::GithubFiles2, "/dl/Tool-1.2.zip", lie);
  auto result = run(file_url("/dl/Tool-1.2.zip"));
  ASSERT_FALSE(result);  // the body breaks off after five bytes
  EXPECT_FALSE(contains(result.error().chain_text(), "size limit")) << result.error().chain_text();
  auto events = download_events();
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.front()["totalBytes"], kTwoGiB);
  EXPECT_EQ(events.front()["message"], "Tool: 0 KB / 2048.0 MB");
}

// A chunked reply declares no length, so the 100000-byte limit is only hit while receiving the
// 300000-byte body. The failure removes the part file and is not retried, so there is one request.
TEST_F(Download, ReceivedSizeLimitEndsTheTransferAndDeletesThePartFile) {
  Reply endless = Reply::bytes(sized_body(300000));
  endless.chunked = true;
  net.on(HostRole::GithubFiles2, "/dl/Tool-1.2.zip", endless);
  auto result = run(file_url("/dl/Tool-1.2.zip"), DownloadLimits{.max_download_bytes = 100000});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().chain_text(), "download failed: Tool: The component download exceeds the size limit");
  EXPECT_FALSE(leftover_part());
  EXPECT_FALSE(fs::exists(destination));
  EXPECT_EQ(net.requests().size(), 1u);
}

// With no declared length, every event has a null total, percent 0 and no " / " in its message.
TEST_F(Download, UndeclaredLengthReportsWithoutTotal) {
  Reply chunked = Reply::bytes(sized_body(200000));
  chunked.chunked = true;
  net.on(HostRole::GithubFiles2, "/dl/Tool-1.2.zip", chunked);
  ASSERT_TRUE(run(file_url("/dl/Tool-1.2.zip")));
  EXPECT_EQ(fs::file_size(destination), 200000u);
  auto events = download_events();
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.front()["message"], "Tool: 0 KB");
  for (const json& event : events) {
    EXPECT_EQ(event["percent"], 0);
    EXPECT_TRUE(event["totalBytes"].is_null());
    EXPECT_FALSE(contains(event["message"].get<std::string>(), " / "));
  }
}

// The connection closes after 50000 of 100000 bytes on every try, so all three retries are used.
// The old file, the missing part file and the empty cache show that a partial body replaces
// nothing.
TEST_F(Download, IncompleteBodyLeavesTheOldFileAndNoPartFile) {
  Reply broken = Reply::bytes(sized_body(100000));
  broken.close_after = 50000;
  net.on(HostRole::GithubFiles2, "/dl/Tool-1.2.zip", broken);
  test::write_file(destination, "previous install");
  auto result = run(file_url("/dl/Tool-1.2.zip"));
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().chain_text().starts_with("download failed: Tool: error reading response body"))
      << result.error().chain_text();
  EXPECT_EQ(recorded.waits.size(), 3u);
  EXPECT_FALSE(leftover_part());
  EXPECT_EQ(test::read_file(destination), "previous install");
  EXPECT_TRUE(cache_files().empty());
}

// The reply pauses 400 ms half way through, longer than the 0.2 s the rate window needs between
// samples. So at least one event carries a float rate, and at least one message ends with a rate
// after the separator.
TEST_F(Download, ARateAppearsOnceTheTransferHasRunLongEnough) {
  Reply slow = Reply::bytes(sized_body(600000));
  slow.stall_after = 300000;
  slow.stall = std::chrono::milliseconds(400);
  net.on(HostRole::GithubFiles2, "/dl/Tool-1.2.zip", slow);
  ASSERT_TRUE(run(file_url("/dl/Tool-1.2.zip")));
  bool rated_event = false;
  for (const json& event : download_events()) rated_event |= event["bytesPerSecond"].is_number_float();
  EXPECT_TRUE(rated_event);
  bool rated_line = false;
  for (const ProgressCall& call : progress.calls)
    rated_line |= contains(call.message, " \xC2\xB7 ") && call.message.ends_with("/s");
  EXPECT_TRUE(rated_line);
}

// The first folder creation is refused. The OS error text comes back unchanged, no retry wait is
// recorded, and `work` is not created.
TEST_F(Download, DestinationFolderThatCannotBeCreatedIsAFileSystemError) {
  net.on(HostRole::GithubFiles2, "/dl/Tool-1.2.zip", Reply::bytes("bytes"));
  ScopedFault fault(FaultPlan::at_call(FaultOp::Mkdir, 1, InjectedError::AccessDenied));
  auto result = run(file_url("/dl/Tool-1.2.zip"));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().chain_text(), "Access is denied. (os error 13)");
  EXPECT_TRUE(recorded.waits.empty());
  EXPECT_FALSE(fs::exists(dir / "work"));
}

// The Feeder build is one of the four pinned downloads.
class PinnedDownload : public Download {
 protected:
  // Publishes the release and sets `reviewed` to the digest of the package bytes, obtained by
  // writing them to a scratch file. The pin itself is set per test through pin().
  void SetUp() override {
    net.add_release(repo, FakeRelease("v1.19.0", {{"RUZA5-Feeder-1.19.0.zip", package}}));
    url = net.url(HostRole::GithubWeb, "/" + repo + "/releases/download/v1.19.0/RUZA5-Feeder-1.19.0.zip");
    test::TempDir scratch;
    reviewed = *sha256_file_hex(scratch.write("p", package));
  }

  // Sets checksum_pins.feeder in the fake endpoints document. Tests that never call this run with
  // no pin.
  void pin(const std::string& digest) {
    net.edit_endpoints([&](json& j) { j["checksum_pins"]["feeder"] = digest; });
  }

  // Base members are initialized before these, so `net` already exists when the repository name is
  // read.
  std::string repo = net.repository(Repo::Feeder);
  std::string package = "feeder package bytes";
  std::string url;
  std::string reviewed;
};

TEST_F(PinnedDownload, MatchingPinIsDownloadedCachedAndServedFromTheCache) {
  pin(reviewed);
  ASSERT_TRUE(run(url));
  EXPECT_EQ(test::read_file(destination), package);
  ASSERT_TRUE(run(url));
  EXPECT_EQ(progress.calls.back(), (ProgressCall{100, "Tool (cached)"}));
  // The web-host path is the URL with its scheme and host removed. The second run is a cache hit,
  // so that path is requested only once.
  EXPECT_EQ(net.count(HostRole::GithubWeb, url.substr(std::string("https://github.com").size())), 1u);
}

TEST_F(PinnedDownload, MismatchDeletesTheDestinationAndTheCacheEntry) {
  // 64 'a' characters cannot equal the package digest, so the download is rejected.
  pin(std::string(64, 'a'));
  auto result = run(url);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().chain_text(),
            "The Tool download does not match the reviewed component checksum. No component was installed.");
  EXPECT_FALSE(fs::exists(destination));
  EXPECT_TRUE(cache_files().empty());

  // A valid cache entry that fails the pin is no hit, and goes with the failed download.
  const fs::path entry = *download_cache_path(url);
  // This hand-made entry has a correct sidecar and so is a valid cache entry, but it fails the
  // pin. The run fetches again, making a second web-host request, and then removes the entry.
  test::write_file(entry, package);
  test::write_file(cache_sidecar_path(entry), reviewed);
  ASSERT_FALSE(run(url));
  EXPECT_TRUE(cache_files().empty());
  EXPECT_EQ(net.count(HostRole::GithubWeb, url.substr(std::string("https://github.com").size())), 2u);
}

// Checks that run once the bytes have arrived. In each case the file host's
// first answer fails the check and its second passes: the failed try leaves
// no file, no cache entry and no sidecar, so the next try fetches again.
TEST_F(PinnedDownload, ARejectedDownloadLeavesNothingAndTheNextTryFetchesAgain) {
  // Release `tag` lists `file` with the digest of `package`; its file host
  // answers `first`, then `package`.
  auto release = [&](const std::string& tag, const std::string& file, Reply first) {
    net.add_release(repo, FakeRelease(tag, {{file, package}}));
    // The fake file host serves `first` for this path and the package on the second request.
    const std::string asset_path = fmt::format("/github-production-release-asset/{}/{}/{}", repo, tag, file);
    net.on(HostRole::GithubFiles2, asset_path, test::in_turn({std::move(first), Reply::bytes(package)}));
    return net.url(HostRole::GithubWeb, fmt::format("/{}/releases/download/{}/{}", repo, tag, file));
  };
  Reply too_long = Reply::bytes(package + " and more");
  too_long.chunked = true;  // nothing declared: the limit is met while receiving
  // The package is 20 bytes and the too-long body 29, so a limit of exactly the package size
  // passes the second reply and stops the first.
  DownloadLimits small;
  small.max_download_bytes = package.size();

  struct Case {
    const char* check;
    std::string url;
    std::function<Result<void>(const std::string& url)> attempt;
    std::string error;
  };
  // The pinned case uses the fixture URL, whose two file-host replies are set below.
  const std::vector<Case> cases = {
      {"checksum pin", url, [&](const std::string& u) { return run(u); },
       "The Tool download does not match the reviewed component checksum. No component was installed."},
      {"GitHub's digest", release("v1.18.0", "RUZA5-Feeder-1.18.0.zip", Reply::bytes("tampered")),
       [&](const std::string& u) {
         // The GitHub digest check runs only when the download succeeded, and it checks the
         // destination file.
         return run(u).and_then([&] { return verify_github_digest(client, repo, u, destination); });
       },
       "the RUZA5-Feeder-1.18.0.zip download does not match the checksum GitHub lists for it; try again"},
      {"size limit", release("v1.17.0", "RUZA5-Feeder-1.17.0.zip", too_long),
       [&](const std::string& u) { return run(u, small); },
       "download failed: Tool: The component download exceeds the size limit"},
  };
  // The pin matches the package, so only the tampered first reply of the pinned asset fails it.
  pin(reviewed);
  const std::string pinned_asset =
      fmt::format("/github-production-release-asset/{}/v1.19.0/RUZA5-Feeder-1.19.0.zip", repo);
  net.on(HostRole::GithubFiles2, pinned_asset, test::in_turn({Reply::bytes("tampered"), Reply::bytes(package)}));

  ScopedEnv api_on("VELMORA_NO_API", nullptr);
  for (const Case& c : cases) {
    const std::string download_path = c.url.substr(std::string("https://github.com").size());
    auto first = c.attempt(c.url);
    ASSERT_FALSE(first) << c.check;
    EXPECT_EQ(first.error().chain_text(), c.error) << c.check;
    EXPECT_FALSE(fs::exists(destination)) << c.check;
    EXPECT_FALSE(leftover_part()) << c.check;
    EXPECT_TRUE(cache_files().empty()) << c.check;

    // The second attempt makes the second web-host request for the path and leaves a valid cache
    // entry.
    auto second = c.attempt(c.url);
    ASSERT_TRUE(second) << c.check << ": " << second.error().chain_text();
    EXPECT_EQ(test::read_file(destination), package) << c.check;
    EXPECT_EQ(net.count(HostRole::GithubWeb, download_path), 2u) << c.check;
    EXPECT_TRUE(cache_entry_is_valid(*download_cache_path(c.url), std::nullopt)) << c.check;
    // Clearing the destination and cache keeps one case's output from satisfying the next case's
    // checks.
    fs::remove(destination);
    fs::remove_all(cache_dir);
  }
}

TEST_F(PinnedDownload, UnconfiguredPinFailsClosed) {
  // With no pin configured, the error names the missing key and nothing is requested.
  auto result = run(url);
  ASSERT_FALSE(result);
  EXPECT_TRUE(contains(result.error().chain_text(), "checksum_pins.feeder")) << result.error().chain_text();
  EXPECT_TRUE(net.requests().empty());
}

TEST_F(Download, StoringPrunesOldestFilesFirstAndSkipsTheSidecarOfADeletedEntry) {
  net.on(HostRole::GithubFiles2, "/dl/Tool-1.2.zip", Reply::bytes("new entry"));
  const std::string url = file_url("/dl/Tool-1.2.zip");
  const fs::path entry = *download_cache_path(url);
  // Each file claims kTwoGiB / 2 bytes through resize_file without writing data, and is dated
  // `shift` hours from now, so the cache's total size and the file ages are cheap to set up.
  auto sparse = [&](const char* name, uint64_t size, std::chrono::hours shift) {
    const fs::path path = cache_dir / name;
    test::write_file(path, "");
    fs::resize_file(path, size);
    fs::last_write_time(path, fs::file_time_type::clock::now() + shift);
    return path;
  };
  // Older than the new entry: the oldest goes first and is enough.
  const fs::path oldest = sparse("old-1.zip", kTwoGiB / 2, std::chrono::hours(-30));
  const fs::path older = sparse("old-2.zip", kTwoGiB / 2, std::chrono::hours(-20));
  // Storing the new entry removes the 30-hour-old file and keeps the 20-hour-old one.
  ASSERT_TRUE(run(url));
  EXPECT_FALSE(fs::exists(oldest));
  EXPECT_TRUE(fs::exists(older));
  EXPECT_TRUE(cache_entry_is_valid(entry, std::nullopt));

  // Files dated in the future make the new entry the oldest: it goes first,
  // and its sidecar is not written.
  fs::remove(entry);
  fs::remove(cache_sidecar_path(entry));
  fs::remove(older);
  const fs::path later = sparse("later.zip", kTwoGiB / 2, std::chrono::hours(1000));
  const fs::path latest = sparse("latest.zip", kTwoGiB / 2, std::chrono::hours(2000));
  // The download still succeeds and fills the destination. The new entry is pruned and gets no
  // sidecar, while both future-dated files stay.
  ASSERT_TRUE(run(url));
  EXPECT_EQ(test::read_file(destination), "new entry");
  EXPECT_FALSE(fs::exists(entry));
  EXPECT_FALSE(fs::exists(cache_sidecar_path(entry)));
  EXPECT_TRUE(fs::exists(later));
  EXPECT_TRUE(fs::exists(latest));
}

}  // namespace
}  // namespace corvane
