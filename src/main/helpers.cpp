/*
 * Holds small helpers: a streaming SHA-256 of a file through OpenSSL's EVP interface, its context
 * freed by a unique_ptr deleter on every return, plus hex encoding, an address's last segment,
 * UTF-16 text with a trailing zero unit and a separator test.
 */
#include "main/helpers.h"

#include <array>
#include <memory>

#include <openssl/evp.h>

#include "platform/file_reader.h"
#include "util/utf8.h"

namespace corvane {
namespace {

constexpr size_t kDigestBufferBytes = 8192;

struct DigestContextFree {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

std::string lowercase_hex(const unsigned char* bytes, size_t size) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(size * 2);
  for (size_t i = 0; i < size; ++i) {
    // The high nibble comes first, then the low one; byte 0xA7 gives 'a' then '7'.
    hex.push_back(kDigits[bytes[i] >> 4]);
    hex.push_back(kDigits[bytes[i] & 0x0F]);
  }
  return hex;
}

}  // namespace

Result<std::string> sha256_file_hex(const std::filesystem::path& path) {
  auto file = platform::FileReader::open(path);
  if (!file) return fail(std::move(file.error()));
  const std::unique_ptr<EVP_MD_CTX, DigestContextFree> context(EVP_MD_CTX_new());
  if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1) {
    return fail("SHA-256 is not available");
  }
  std::array<char, kDigestBufferBytes> buffer{};
  for (;;) {
    auto got = file->read(buffer.data(), buffer.size());
    if (!got) return fail(std::move(got.error()));
    // A read of zero bytes marks the end of the file; a read error returns before any digest is
    // produced.
    if (*got == 0) break;
    EVP_DigestUpdate(context.get(), buffer.data(), *got);
  }
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int length = 0;
  // For SHA-256 `length` is 32, which gives 64 hex digits.
  EVP_DigestFinal_ex(context.get(), digest.data(), &length);
  return lowercase_hex(digest.data(), length);
}

std::string url_file_name(std::string_view address) {
  const size_t slash = address.rfind('/');
  // For "a/b/c.zip" the last slash is at index 3, giving "c.zip"; an address ending in "/" gives
  // an empty name.
  return std::string(slash == std::string_view::npos ? address : address.substr(slash + 1));
}

std::u16string to_wide(std::string_view text) {
  std::u16string wide = util::utf8_to_utf16(text);
  // The explicit zero unit lets data() be passed where a NUL-terminated wide string is expected.
  wide.push_back(u'\0');
  return wide;
}

bool has_path_separator(std::string_view text) { return text.find_first_of("/\\") != std::string_view::npos; }

}  // namespace corvane
