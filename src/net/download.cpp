/*
 * Brings one component onto the disk. download_component checks that the URL is approved and looks
 * up its checksum pin. It copies a valid cache entry into place when it can, and otherwise runs a
 * fresh DownloadAttempt inside the retry loop. Each attempt streams the body through the client's
 * callbacks into the ".part" sibling, then renames it over the destination. The pin, if any, is
 * then checked on the final file, which is stored in the cache only after passing.
 */
#include "net/download.h"

#include <chrono>
#include <optional>
#include <system_error>

#include <fmt/format.h>

#include "core/endpoints.h"
#include "core/file_digest.h"
#include "net/download_progress.h"
#include "net/retry_loop.h"
#include "net/sources.h"
#include "net/web_requests.h"
#include "platform/file_copy.h"
#include "platform/files.h"
#include "platform/os_error.h"
#include "platform/output_file.h"

namespace corvane {
namespace {

using Clock = std::chrono::steady_clock;

// Progress reports during the body are throttled to one per interval; reaching the declared total
// always triggers one.
constexpr std::chrono::milliseconds kReportInterval{250};

// Places the cache entry at `destination` through its ".part" sibling; on
// failure neither the sibling nor the destination is left behind.
bool copy_from_cache(const fs::path& entry, const fs::path& destination) {
  const fs::path temp = download_part_path(destination);
  (void)platform::remove_file(temp);  // a leftover would make the exclusive create fail
  // The rename runs only after a successful copy. Either failure falls through to removing both
  // names, so a partial copy never stands at the destination.
  if (platform::copy_to_new_file(entry, temp) && platform::rename_over(temp, destination)) return true;
  (void)platform::remove_file(temp);
  (void)platform::remove_file(destination);
  return false;
}

// One attempt from nothing: GET, check the head, stream the body into the
// ".part" sibling with reports, check completeness, rename into place.
class DownloadAttempt {
 public:
  // The label is held as a view and the destination and limits by reference, so the attempt must
  // not outlive the caller's arguments. download_component builds and runs it within one
  // expression.
  DownloadAttempt(std::string_view label, const fs::path& destination, ProgressFn progress,
                  const DownloadLimits& limits)
      : label_(label),
        destination_(destination),
        temp_(download_part_path(destination)),
        progress_(progress),
        limits_(limits) {}

  // The clocks start here. on_head opens the output file and on_chunk writes each piece; both pass
  // their outcome through refused, so run can tell a callback's error from the client's.
  Result<void> run(const HttpClient& client, std::string_view url) {
    start_ = last_report_ = Clock::now();
    HeadFn on_head = [this](const HttpResponse& head) { return refused(accept_head(head)); };
    ChunkFn on_chunk = [this](std::string_view chunk) { return refused(take_chunk(chunk)); };
    auto response = client.get_stream(url, {}, on_head, on_chunk);
    if (!response) {
      // The callbacks' errors stand as they are; the client's get the label.
      Error error = own_error_ ? std::move(response.error()) : body_failure(std::move(response.error()));
      discard_temp();
      return fail(std::move(error));
    }
    // A successful response that never called on_head created no file, so there is nothing to
    // remove.
    if (!file_) return fail(body_failure(Error("no answer head arrived")));
    // Without a declared length total_ is 0 and completeness is not checked. For example, 900 of a
    // declared 1000 bytes fails here and deletes the part file.
    if (total_ != 0 && received_ != total_) {
      discard_temp();
      return fail(body_failure(Error(fmt::format("Incomplete download: received {} of {} bytes", received_, total_))));
    }
    // Flushed before closing so the renamed file holds every byte; the close runs only if the
    // flush succeeded.
    auto closed = file_->flush_to_disk().and_then([&] { return file_->close(); });
    if (!closed) {
      discard_temp();
      return fail(body_failure(std::move(closed.error())));
    }
    // The handle is dropped before the rename, so the file is no longer open when it moves.
    file_.reset();
    // A failed rename leaves the complete ".part" where it is; the next
    // attempt replaces it.
    return platform::rename_over(temp_, destination_);
  }

 private:
  // Returns the outcome unchanged; the flag lets run keep this already-labelled error instead of
  // wrapping it a second time.
  Result<void> refused(Result<void> outcome) {
    if (!outcome) own_error_ = true;
    return outcome;
  }

  Error body_failure(Error cause) const {
    return Error::wrap(fmt::format("download failed: {}", label_), std::move(cause));
  }

  // Status, folder creation and declared size are checked before any file exists. A missing
  // Content-Length counts as 0 and passes the size check.
  Result<void> accept_head(const HttpResponse& head) {
    if (!head.is_success()) return fail(fmt::format(kHttpStatusError, label_, head.status_text()));
    if (auto made = platform::create_parent_folders(destination_); !made) return made;
    total_ = head.content_length.value_or(0);
    if (total_ > limits_.max_download_bytes) return fail(std::string(kDeclaredSizeTooLarge));
    report_download_progress(progress_, label_, 0, total_, std::nullopt);
    // Removed rather than opened: nothing left at that name, a link
    // included, is ever written through.
    (void)platform::remove_file(temp_);
    // Exclusive creation on the name just cleared; if something appears there in between, the
    // attempt fails with a labelled error.
    auto created = platform::OutputFile::create_new(temp_);
    if (!created) return fail(body_failure(std::move(created.error())));
    file_.emplace(std::move(*created));
    return {};
  }

  Result<void> take_chunk(std::string_view chunk) {
    // Guards against a chunk arriving before a head was accepted.
    if (!file_) return fail(body_failure(Error("no answer head arrived")));
    if (auto written = file_->write(chunk); !written) return fail(body_failure(std::move(written.error())));
    received_ += chunk.size();
    // The limit is checked after the write, so at most one chunk past it reaches the part file;
    // run then deletes it.
    if (received_ > limits_.max_download_bytes) return fail(body_failure(Error(std::string(kReceivedSizeTooLarge))));
    const Clock::time_point now = Clock::now();
    // For example, 100 ms after the last report with 500 of 1000 bytes, nothing is sent; at 1000
    // of 1000 a report goes out at once.
    if (now - last_report_ >= kReportInterval || (total_ != 0 && received_ >= total_)) {
      last_report_ = now;
      const double seconds = std::chrono::duration<double>(now - start_).count();
      report_download_progress(progress_, label_, received_, total_, rate_.sample(seconds, received_));
    }
    return {};
  }

  // Does nothing when this attempt never opened a file, so a failure before the head leaves an
  // earlier complete part alone.
  void discard_temp() {
    if (!file_) return;
    file_.reset();
    (void)platform::remove_file(temp_);
  }

  std::string_view label_;
  const fs::path& destination_;
  const fs::path temp_;
  ProgressFn progress_;
  const DownloadLimits& limits_;

  std::optional<platform::OutputFile> file_;
  // Set when a callback refused, so the client's error is already in its final form.
  bool own_error_ = false;
  // The declared Content-Length, or 0 when none was given.
  uint64_t total_ = 0;
  uint64_t received_ = 0;
  Clock::time_point start_;
  Clock::time_point last_report_;
  RateWindow rate_;
};

}  // namespace

// The file goes first, then the cache entry with its sidecar and part name.
void discard_rejected_download(std::string_view url, const fs::path& file) {
  (void)platform::remove_file(file);
  forget_cache_entry(url);
}

// Appended to the whole file name, not replacing the extension: "mods/a.zip" gives
// "mods/a.zip.part".
fs::path download_part_path(const fs::path& destination) {
  fs::path name = destination.filename();
  name += ".part";
  return destination.parent_path() / name;
}

Result<void> download_component(const HttpClient& client, std::string_view url, const fs::path& destination,
                                std::string_view label, ProgressFn progress) {
  return download_component(client, url, destination, label, progress, DownloadLimits{});
}

Result<void> download_component(const HttpClient& client, std::string_view url, const fs::path& destination,
                                std::string_view label, ProgressFn progress, const DownloadLimits& limits) {
  // Approval and the pin lookup come before the cache, so an unapproved URL is refused even when a
  // cached copy exists.
  auto approved = check_approved_url(url);
  if (!approved) return fail(std::move(approved.error()));
  // An error from the endpoints or the lookup fails the call; an empty optional means the URL has
  // no pin.
  auto pin = active_endpoints().and_then([&](const Endpoints& e) { return e.checksum_pin_for(url); });
  if (!pin) return fail(std::move(pin.error()));

  const std::optional<fs::path> entry = download_cache_path(url);
  // A hit needs a cacheable URL and an entry whose sidecar, and pin if any, match. A failed copy
  // falls through to a normal download.
  if (entry && cache_entry_is_valid(*entry, *pin)) {
    if (auto made = platform::create_parent_folders(destination); !made) return made;
    if (copy_from_cache(*entry, destination)) {
      progress(100, fmt::format("{} (cached)", label));
      return {};
    }
  }

  // Each try builds a fresh attempt, so no file or counter carries over; the second callback gets
  // the number of the attempt that failed.
  auto downloaded =
      run_with_retries([&](int) { return DownloadAttempt(label, destination, progress, limits).run(client, url); },
                       [&](int failed) { progress(0, fmt::format("{}: retrying ({}/3)", label, failed)); });
  if (!downloaded) return downloaded;
  progress(100, fmt::format("{}: downloaded", label));

  // The pin is checked on the renamed destination, so a mismatch has to delete it and forget the
  // cache entry.
  if (*pin) {
    auto digest = sha256_file_hex(destination);
    if (!digest) return fail(std::move(digest.error()));
    if (*digest != **pin) {
      discard_rejected_download(url, destination);
      return fail(fmt::format(
          "The {} download does not match the reviewed component checksum. No component was installed.", label));
    }
  }
  // Only a download that passed its pin, if it has one, reaches the cache, and storing is best
  // effort.
  if (entry) store_in_cache(destination, *entry, limits.max_cache_bytes);
  return {};
}

}  // namespace corvane
