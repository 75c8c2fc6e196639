// special_files.h — the files a reader must not trust: a named pipe (which
// blocks a plain open until a writer comes) and a huge sparse file (which
// costs no disk). A call that may meet a pipe runs under a watchdog that
// frees it by opening the pipe's writing end, so a regression fails the test
// instead of hanging the run.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>

namespace corvane::test {

// A size no reader of a small file should take in: 6 GiB.
inline constexpr uint64_t kHugeFileBytes = 6ULL << 30;

// Makes a named pipe at `path` (parent folders too), replacing nothing.
void make_fifo(const std::filesystem::path& path);

// Makes `path` a sparse file of `size` bytes of zeros (parent folders too).
void make_sparse_file(const std::filesystem::path& path, uint64_t size = kHugeFileBytes);

// AddressSanitizer maps its shadow memory as data, so under it a data limit
// stops the process at start: its builds run without the limits below.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kDataLimitsWork = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kDataLimitsWork = false;
#else
inline constexpr bool kDataLimitsWork = true;
#endif
#else
inline constexpr bool kDataLimitsWork = true;
#endif

// Lowers this process's data segment limit (RLIMIT_DATA, which covers the
// heap) for its life, so a reader that tries to hold a huge file fails the
// test with std::bad_alloc instead of passing slowly (not under
// AddressSanitizer: kDataLimitsWork).
class ScopedDataLimit {
 public:
  explicit ScopedDataLimit(uint64_t bytes);
  ~ScopedDataLimit();
  ScopedDataLimit(const ScopedDataLimit&) = delete;
  ScopedDataLimit& operator=(const ScopedDataLimit&) = delete;

 private:
  uint64_t old_soft_ = 0;
};

// Runs `call`; when it has not returned after `limit`, it is taken to be
// stuck on one of `fifos`: the test fails, and each pipe gets a writer that
// closes at once, so the call can end. Returns whether `call` ended in time.
bool returns_despite_fifos(const std::function<void()>& call, std::initializer_list<std::filesystem::path> fifos,
                           std::chrono::seconds limit = std::chrono::seconds(60));

}  // namespace corvane::test
