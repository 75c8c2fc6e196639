/*
 * Computes SHA-256 digests as lower-case hex over a whole file, a prefix of one, or many regular
 * files at once. Sha256 wraps the platform hash; the file functions stream the file through a
 * fixed buffer into it. sha256_regular_files_hex shares an atomic index among up to eight threads
 * and stops handing out files past the earliest failure found.
 */
#include "core/file_digest.h"

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/file_reader.h"

namespace corvane {
namespace {

// Each byte becomes two digits, high nibble first; for example, 0xAB becomes "ab".
std::string lowercase_hex(const unsigned char* bytes, size_t size) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(size * 2);
  for (size_t i = 0; i < size; ++i) {
    hex.push_back(kDigits[bytes[i] >> 4]);
    hex.push_back(kDigits[bytes[i] & 0x0F]);
  }
  return hex;
}

// Hashing is bound by one core per file (the system's SHA-256 uses the
// processor's SHA instructions); more threads than cores, or than this, gain nothing.
constexpr unsigned kMostHashThreads = 8;

// hardware_concurrency may return 0, hence the floor of one core. For example, 16 cores and 3
// files give 3 threads.
unsigned hash_threads(size_t files) {
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  return static_cast<unsigned>(std::min<size_t>({cores, kMostHashThreads, files}));
}

}  // namespace

Result<Sha256> Sha256::start() {
  auto hash = platform::Sha256Hash::start();
  if (!hash) return fail(std::move(hash.error()));
  return Sha256(std::move(*hash));
}

void Sha256::update(std::string_view bytes) { hash_.update(bytes); }

std::string Sha256::finish_hex() {
  const platform::Sha256Digest digest = hash_.finish();
  return lowercase_hex(digest.data(), digest.size());
}

Result<std::string> sha256_file_hex(const std::filesystem::path& path, size_t chunk_bytes) {
  return sha256_file_prefix_hex(path, UINT64_MAX, chunk_bytes);
}

Result<std::string> sha256_file_prefix_hex(const std::filesystem::path& path, uint64_t max_bytes, size_t chunk_bytes) {
  auto file = platform::FileReader::open(path);
  if (!file) return fail(std::move(file.error()));
  return sha256_reader_hex(*file, max_bytes, chunk_bytes);
}

Result<std::string> sha256_reader_hex(platform::FileReader& file, uint64_t max_bytes, size_t chunk_bytes) {
  auto sha = Sha256::start();
  if (!sha) return fail(std::move(sha.error()));
  // A chunk_bytes of 0 still gives a one-byte buffer, so each read can make progress.
  std::vector<char> buffer(std::max<size_t>(chunk_bytes, 1));
  uint64_t left = max_bytes;
  while (left > 0) {
    // Never reads past max_bytes; UINT64_MAX means the whole file.
    const size_t want = static_cast<size_t>(std::min<uint64_t>(buffer.size(), left));
    auto got = file.read(buffer.data(), want);
    if (!got) return fail(std::move(got.error()));
    // A read of zero bytes means end of file, so a file shorter than max_bytes is hashed as far as
    // it goes.
    if (*got == 0) break;
    sha->update(std::string_view(buffer.data(), *got));
    left -= *got;
  }
  return sha->finish_hex();
}

std::vector<Result<std::string>> sha256_regular_files_hex(const std::vector<std::filesystem::path>& paths,
                                                          size_t chunk_bytes) {
  // Every slot starts as the not-hashed error, and a slot no thread reaches keeps it.
  std::vector<Result<std::string>> digests(paths.size(), fail(std::string(kNotHashedMessage)));
  std::atomic<size_t> next{0};
  // Files after the first failure are not needed by anyone.
  std::atomic<size_t> first_failure{paths.size()};
  const auto work = [&] {
    // next++ claims an index atomically, so each file is hashed by at most one thread. Files
    // already claimed past a later-recorded failure still finish.
    for (size_t i = next++; i < paths.size() && i < first_failure; i = next++) {
      auto file = platform::FileReader::open_regular(paths[i]);
      if (file) {
        digests[i] = sha256_reader_hex(*file, UINT64_MAX, chunk_bytes);
      } else {
        digests[i] = fail(std::move(file.error()));
      }
      if (!digests[i]) {
        // Lowers first_failure to i only while i is smaller. On failure, compare_exchange_weak
        // reloads the current value into failed, so the loop ends once a smaller index is stored.
        size_t failed = first_failure;
        while (i < failed && !first_failure.compare_exchange_weak(failed, i)) {
        }
      }
    }
  };
  std::vector<std::thread> helpers;
  // Starts at 1 because the calling thread also runs work below.
  for (unsigned t = 1; t < hash_threads(paths.size()); ++t) {
    try {
      helpers.emplace_back(work);
    } catch (const std::system_error&) {
      break;  // no more threads to be had: the ones running share the work
    }
  }
  work();
  // Every helper is joined before returning because work captures digests, next and first_failure
  // by reference.
  for (std::thread& helper : helpers) helper.join();
  return digests;
}

}  // namespace corvane
