#include "core/file_digest.h"

#include <algorithm>
#include <array>
#include <memory>
#include <vector>

#include <openssl/evp.h>

#include "platform/file_reader.h"

namespace corvane {
namespace {

struct DigestContextFree {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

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

}  // namespace

Result<std::string> sha256_file_hex(const std::filesystem::path& path, size_t chunk_bytes) {
  return sha256_file_prefix_hex(path, UINT64_MAX, chunk_bytes);
}

Result<std::string> sha256_file_prefix_hex(const std::filesystem::path& path, uint64_t max_bytes,
                                           size_t chunk_bytes) {
  auto file = platform::FileReader::open(path);
  if (!file) return fail(std::move(file.error()));
  return sha256_reader_hex(*file, max_bytes, chunk_bytes);
}

Result<std::string> sha256_reader_hex(platform::FileReader& file, uint64_t max_bytes, size_t chunk_bytes) {
  const std::unique_ptr<EVP_MD_CTX, DigestContextFree> context(EVP_MD_CTX_new());
  if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1) {
    return fail("SHA-256 is not available");
  }
  std::vector<char> buffer(std::max<size_t>(chunk_bytes, 1));
  uint64_t left = max_bytes;
  while (left > 0) {
    const size_t want = static_cast<size_t>(std::min<uint64_t>(buffer.size(), left));
    auto got = file.read(buffer.data(), want);
    if (!got) return fail(std::move(got.error()));
    if (*got == 0) break;
    EVP_DigestUpdate(context.get(), buffer.data(), *got);
    left -= *got;
  }
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int length = 0;
  EVP_DigestFinal_ex(context.get(), digest.data(), &length);
  return lowercase_hex(digest.data(), length);
}

}  // namespace corvane
