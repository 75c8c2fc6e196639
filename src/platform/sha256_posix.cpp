/*
 * SHA-256 over OpenSSL's EVP: start() creates and initialises one digest context per hash,
 * update() feeds it, finish() reads it once, and the deleter frees it with its State.
 */
#include "platform/sha256.h"

#include <openssl/evp.h>

namespace corvane::platform {

struct Sha256Hash::State {
  EVP_MD_CTX* context = nullptr;
};

void Sha256Hash::StateFree::operator()(State* state) const {
  EVP_MD_CTX_free(state->context);
  delete state;
}

Result<Sha256Hash> Sha256Hash::start() {
  std::unique_ptr<State, StateFree> state(new State);
  state->context = EVP_MD_CTX_new();
  // On failure, the unique_ptr's deleter frees whatever was created.
  if (state->context == nullptr || EVP_DigestInit_ex(state->context, EVP_sha256(), nullptr) != 1) {
    return fail("SHA-256 is not available");
  }
  return Sha256Hash(std::move(state));
}

void Sha256Hash::update(std::string_view bytes) { EVP_DigestUpdate(state_->context, bytes.data(), bytes.size()); }

Sha256Digest Sha256Hash::finish() {
  Sha256Digest digest{};
  unsigned int length = 0;
  EVP_DigestFinal_ex(state_->context, digest.data(), &length);
  return digest;
}

}  // namespace corvane::platform
