#include "platform/sha256.h"

#include <windows.h>
// windows.h first: bcrypt.h needs its types.
#include <bcrypt.h>

#include <algorithm>
#include <climits>

namespace corvane::platform {
namespace {

bool succeeded(NTSTATUS status) { return status >= 0; }

// One algorithm provider for the whole run: opening one is the costly part,
// and its handle serves any number of hashes on any thread.
BCRYPT_ALG_HANDLE sha256_provider() {
  static const BCRYPT_ALG_HANDLE provider = [] {
    BCRYPT_ALG_HANDLE opened = nullptr;
    if (!succeeded(BCryptOpenAlgorithmProvider(&opened, BCRYPT_SHA256_ALGORITHM, nullptr, 0)))
      return BCRYPT_ALG_HANDLE{};
    return opened;
  }();
  return provider;
}

}  // namespace

struct Sha256Hash::State {
  BCRYPT_HASH_HANDLE hash = nullptr;
};

void Sha256Hash::StateFree::operator()(State* state) const {
  if (state->hash != nullptr) BCryptDestroyHash(state->hash);
  delete state;
}

Result<Sha256Hash> Sha256Hash::start() {
  const BCRYPT_ALG_HANDLE provider = sha256_provider();
  std::unique_ptr<State, StateFree> state(new State);
  // No buffer given: CNG keeps the hash object itself.
  if (provider == nullptr || !succeeded(BCryptCreateHash(provider, &state->hash, nullptr, 0, nullptr, 0, 0))) {
    return fail("SHA-256 is not available");
  }
  return Sha256Hash(std::move(state));
}

void Sha256Hash::update(std::string_view bytes) {
  // BCryptHashData takes a 32-bit length.
  while (!bytes.empty()) {
    const auto piece = static_cast<ULONG>(std::min<size_t>(bytes.size(), ULONG_MAX));
    BCryptHashData(state_->hash, reinterpret_cast<PUCHAR>(const_cast<char*>(bytes.data())), piece, 0);
    bytes.remove_prefix(piece);
  }
}

Sha256Digest Sha256Hash::finish() {
  Sha256Digest digest{};
  BCryptFinishHash(state_->hash, digest.data(), static_cast<ULONG>(digest.size()), 0);
  return digest;
}

}  // namespace corvane::platform
