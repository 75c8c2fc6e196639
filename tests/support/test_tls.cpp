/*
 * Creates a throwaway certificate authority and a server certificate it signs, using OpenSSL, and
 * returns the CA as PEM plus the server certificate and key. Both keys are P-256. Each signature
 * is redone until its ECDSA r and s both take 32 bytes, which has_full_length_signature decides.
 * Any OpenSSL failure ends the program through check, so callers never see a partial result.
 */
#include "support/test_tls.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <cstdlib>

namespace corvane::test {

namespace {

void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "test TLS setup failed: %s\n", what);
    std::abort();
  }
}

std::unique_ptr<EVP_PKEY, PkeyFree> make_key() {
  // Each call generates a new P-256 key, so every TestTls has its own CA and server keys.
  EVP_PKEY* key = EVP_EC_gen("P-256");
  check(key != nullptr, "EC key generation");
  return std::unique_ptr<EVP_PKEY, PkeyFree>(key);
}

void add_extension(X509* cert, X509* issuer, int nid, const std::string& value) {
  X509V3_CTX ctx;
  // The context names both issuer and subject, which lets "hash" and "keyid:always" values be
  // computed from their keys. The extension is freed after adding because X509_add_ext stores its
  // own copy.
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
  check(ext != nullptr, "certificate extension");
  check(X509_add_ext(cert, ext, -1) == 1, "adding an extension");
  X509_EXTENSION_free(ext);
}

std::unique_ptr<X509, X509Free> make_cert(EVP_PKEY* key, const char* common_name) {
  std::unique_ptr<X509, X509Free> cert(X509_new());
  check(cert != nullptr, "X509_new");
  // Version numbers start at zero, so 2 means X.509 v3, the version that may carry extensions.
  X509_set_version(cert.get(), 2);
  unsigned char serial_bytes[8];
  check(RAND_bytes(serial_bytes, sizeof serial_bytes) == 1, "serial number");
  // Clearing the top bit keeps the serial positive, since DER INTEGERs are signed.
  serial_bytes[0] &= 0x7F;
  BIGNUM* serial = BN_bin2bn(serial_bytes, sizeof serial_bytes, nullptr);
  BN_to_ASN1_INTEGER(serial, X509_get_serialNumber(cert.get()));
  BN_free(serial);
  // Valid from one hour ago until seven days ahead, so a verifier whose clock is slightly behind
  // still accepts it.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 7 * 24 * 3600);
  X509_set_pubkey(cert.get(), key);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(common_name), -1, -1, 0);
  return cert;
}

// Wine's certificate code takes each ECDSA signature number as exactly 32
// bytes and refuses a valid signature whose r or s is shorter (its 32-byte
// form begins with a zero byte, about one signature in 128). ECDSA draws a
// fresh nonce at every signing, so signing again gives another signature.
constexpr int kSigningTries = 200;

void sign_for_every_verifier(X509* cert, EVP_PKEY* key, const char* what) {
  // Each X509_sign replaces the previous signature. At about one short signature in 128 per try,
  // needing all 200 tries is negligible; when it does happen, check(false) aborts.
  for (int tries = 0; tries < kSigningTries; ++tries) {
    check(X509_sign(cert, key, EVP_sha256()) > 0, what);
    if (has_full_length_signature(cert)) return;
  }
  check(false, what);
}

}  // namespace

bool has_full_length_signature(const X509* cert) {
  const ASN1_BIT_STRING* signature = nullptr;
  X509_get0_signature(&signature, nullptr, cert);
  if (signature == nullptr) return false;
  const unsigned char* der = signature->data;
  // BN_num_bytes gives the minimal length. For example, an r whose 32-byte form starts with 0x00
  // counts 31 and makes this false.
  ECDSA_SIG* parsed = d2i_ECDSA_SIG(nullptr, &der, signature->length);
  if (parsed == nullptr) return false;
  const bool full = BN_num_bytes(ECDSA_SIG_get0_r(parsed)) == 32 && BN_num_bytes(ECDSA_SIG_get0_s(parsed)) == 32;
  ECDSA_SIG_free(parsed);
  return full;
}

TestTls make_test_tls(const std::vector<std::string>& dns_names) {
  auto ca_key = make_key();
  auto ca = make_cert(ca_key.get(), "Velmora Test CA");
  // Self-issued: the issuer is its own subject, and its extensions are built with itself as
  // issuer.
  X509_set_issuer_name(ca.get(), X509_get_subject_name(ca.get()));
  add_extension(ca.get(), ca.get(), NID_basic_constraints, "critical,CA:TRUE");
  add_extension(ca.get(), ca.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
  // Must come before the server's authority key identifier, which "keyid:always" copies from this
  // CA's subject key identifier.
  add_extension(ca.get(), ca.get(), NID_subject_key_identifier, "hash");
  sign_for_every_verifier(ca.get(), ca_key.get(), "signing the CA");

  TestTls tls;
  tls.server_key = make_key();
  // With no DNS names, the subject CN falls back to "localhost".
  tls.server_cert = make_cert(tls.server_key.get(), dns_names.empty() ? "localhost" : dns_names[0].c_str());
  X509* server = tls.server_cert.get();
  X509_set_issuer_name(server, X509_get_subject_name(ca.get()));
  std::string names = "IP:127.0.0.1";
  for (const std::string& dns : dns_names) names += ",DNS:" + dns;
  add_extension(server, ca.get(), NID_subject_alt_name, names);
  add_extension(server, ca.get(), NID_basic_constraints, "critical,CA:FALSE");
  add_extension(server, ca.get(), NID_key_usage, "critical,digitalSignature");
  add_extension(server, ca.get(), NID_ext_key_usage, "serverAuth");
  add_extension(server, ca.get(), NID_authority_key_identifier, "keyid:always");
  sign_for_every_verifier(server, ca_key.get(), "signing the server certificate");

  BIO* bio = BIO_new(BIO_s_mem());
  check(bio != nullptr && PEM_write_bio_X509(bio, ca.get()) == 1, "writing the CA");
  char* data = nullptr;
  long length = BIO_get_mem_data(bio, &data);
  // The memory BIO owns `data`, so the PEM is copied out before BIO_free.
  tls.ca_pem.assign(data, static_cast<size_t>(length));
  BIO_free(bio);
  return tls;
}

}  // namespace corvane::test
