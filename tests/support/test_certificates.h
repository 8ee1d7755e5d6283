#pragma once

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <memory>
#include <string>

namespace morvane::testing {

struct X509Free {
    void operator()(X509* certificate) const { X509_free(certificate); }
};
struct EvpPkeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
using X509Ptr = std::unique_ptr<X509, X509Free>;
using EvpPkeyPtr = std::unique_ptr<EVP_PKEY, EvpPkeyFree>;

// A throw-away certificate authority and one server certificate it issued for
// 127.0.0.1 and "localhost", valid for a day. Made fresh for every test server so
// no key material lives in the tree.
struct TestCertificates {
    std::string ca_pem;
    X509Ptr server_certificate;
    EvpPkeyPtr server_key;
};

TestCertificates make_test_certificates();

}  // namespace morvane::testing
