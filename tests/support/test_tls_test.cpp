// The test certificate authority's certificates carry signatures that Wine's
// certificate checks accept: r and s of the DER ECDSA-Sig-Value are full
// length, checked on the bytes themselves over many generations.
#include "support/test_tls.h"

#include <gtest/gtest.h>

#include <openssl/bio.h>
#include <openssl/pem.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace corvane::test {
namespace {

// One DER element's contents at `at` with the tag expected; short and
// one-byte long lengths only, which is all a P-256 signature uses.
std::optional<std::vector<uint8_t>> der_element(const std::vector<uint8_t>& der, size_t& at, uint8_t tag) {
  if (at + 2 > der.size() || der[at] != tag) return std::nullopt;
  size_t length = der[at + 1];
  at += 2;
  if (length == 0x81) {
    if (at >= der.size()) return std::nullopt;
    length = der[at++];
  } else if (length > 0x80) {
    return std::nullopt;
  }
  if (at + length > der.size()) return std::nullopt;
  std::vector<uint8_t> contents(der.begin() + static_cast<std::ptrdiff_t>(at),
                                der.begin() + static_cast<std::ptrdiff_t>(at + length));
  at += length;
  return contents;
}

// Why the INTEGER is not a full-length P-256 number; empty when it is: 32
// bytes whose first is not zero (and below 0x80, or DER would want a sign
// byte), or 33 bytes of which only the sign byte 0x00 comes before them.
std::string integer_fault(const std::vector<uint8_t>& integer) {
  if (integer.size() == 33) return integer[0] == 0x00 && integer[1] >= 0x80 ? "" : "33 bytes without a sign byte";
  if (integer.size() == 32) return integer[0] != 0x00 && integer[0] < 0x80 ? "" : "32 bytes, not minimal";
  return std::to_string(integer.size()) + " bytes";
}

// Why the certificate's signature would be refused; empty when it passes.
std::string signature_fault(const X509* cert) {
  const ASN1_BIT_STRING* bits = nullptr;
  X509_get0_signature(&bits, nullptr, cert);
  if (bits == nullptr) return "no signature";
  const std::vector<uint8_t> der(bits->data, bits->data + bits->length);
  size_t at = 0;
  const auto sequence = der_element(der, at, 0x30);
  if (!sequence || at != der.size()) return "not one SEQUENCE";
  size_t inner = 0;
  for (const char* name : {"r", "s"}) {
    const auto integer = der_element(*sequence, inner, 0x02);
    if (!integer) return std::string(name) + " is not an INTEGER";
    if (auto fault = integer_fault(*integer); !fault.empty()) return std::string(name) + ": " + fault;
  }
  return inner == sequence->size() ? "" : "bytes after s";
}

std::unique_ptr<X509, X509Free> read_pem(const std::string& pem) {
  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  std::unique_ptr<X509, X509Free> cert(PEM_read_bio_X509(bio, nullptr, nullptr, nullptr));
  BIO_free(bio);
  return cert;
}

TEST(TestTls, IntegerRuleOfTheCheck) {
  std::vector<uint8_t> full(32, 0x11);
  EXPECT_EQ(integer_fault(full), "");
  std::vector<uint8_t> signed_full(33, 0x91);
  signed_full[0] = 0x00;
  EXPECT_EQ(integer_fault(signed_full), "");
  EXPECT_EQ(integer_fault(std::vector<uint8_t>(31, 0x11)), "31 bytes");
  std::vector<uint8_t> padded(33, 0x11);
  padded[0] = 0x00;
  EXPECT_EQ(integer_fault(padded), "33 bytes without a sign byte");
}

// One generation in 64 had a short r or s before the harness re-signed; a
// few hundred generations meet one almost surely.
TEST(TestTls, EveryGenerationSignsWithFullLengthNumbers) {
  constexpr int kGenerations = 500;
  for (int i = 0; i < kGenerations; ++i) {
    TestTls tls = make_test_tls({"github.com", "reshade.me"});
    const auto ca = read_pem(tls.ca_pem);
    ASSERT_NE(ca, nullptr);
    ASSERT_EQ(signature_fault(ca.get()), "") << "the CA of generation " << i;
    ASSERT_EQ(signature_fault(tls.server_cert.get()), "") << "the server certificate of generation " << i;
    ASSERT_TRUE(has_full_length_signature(ca.get()));
    ASSERT_TRUE(has_full_length_signature(tls.server_cert.get()));
    // Still the CA's own signature and the server's by the CA.
    std::unique_ptr<EVP_PKEY, PkeyFree> ca_key(X509_get_pubkey(ca.get()));
    ASSERT_EQ(X509_verify(ca.get(), ca_key.get()), 1);
    ASSERT_EQ(X509_verify(tls.server_cert.get(), ca_key.get()), 1);
  }
}

}  // namespace
}  // namespace corvane::test
