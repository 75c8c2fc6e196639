// test_tls.h — a certificate authority and a server certificate made at test
// time (OpenSSL), so the fake services speak real TLS that the engine's
// client verifies against a CA file.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <openssl/evp.h>
#include <openssl/x509.h>

namespace corvane::test {

struct X509Free {
  void operator()(X509* cert) const { X509_free(cert); }
};
struct PkeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};

struct TestTls {
  std::string ca_pem;  // the CA certificate, to trust
  std::unique_ptr<X509, X509Free> server_cert;
  std::unique_ptr<EVP_PKEY, PkeyFree> server_key;
};

// A fresh CA and a server certificate it signed for `dns_names` and 127.0.0.1,
// both with P-256 keys and signatures every verifier we meet accepts (see
// has_full_length_signature). Aborts the test program if OpenSSL fails (nothing a test could go on with).
TestTls make_test_tls(const std::vector<std::string>& dns_names);

// Whether `cert`'s ECDSA signature has r and s of the full 32 bytes, as
// Wine's certificate checks need.
bool has_full_length_signature(const X509* cert);

}  // namespace corvane::test
