// sha256.h — SHA-256 through the system's own cryptography: OpenSSL's EVP
// off Windows, CNG (bcrypt) on Windows. Bytes go in pieces, in order; the
// digest is that of their concatenation.
#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <string_view>

#include "util/error.h"

namespace corvane::platform {

inline constexpr size_t kSha256Bytes = 32;
using Sha256Digest = std::array<unsigned char, kSha256Bytes>;

class Sha256Hash {
 public:
  // Fails with "SHA-256 is not available" when the system cannot make one.
  static Result<Sha256Hash> start();

  void update(std::string_view bytes);
  // The digest of everything given so far. Call once.
  Sha256Digest finish();

 private:
  struct State;
  struct StateFree {
    void operator()(State* state) const;
  };
  explicit Sha256Hash(std::unique_ptr<State, StateFree> state) : state_(std::move(state)) {}
  std::unique_ptr<State, StateFree> state_;
};

}  // namespace corvane::platform
