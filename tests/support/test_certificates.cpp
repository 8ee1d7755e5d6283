/*
 * Builds a certificate authority and a server certificate signed by it, in memory, with OpenSSL.
 * Both go through the same steps: make_key(), make_certificate() for the basic fields, the
 * issuer's name, the extensions, and sign() last, because the signature covers all that was set
 * before it. The authority comes first, since the server certificate takes its issuer name, key
 * identifier and signature from it. A failure in a step guarded by check() throws.
 */
#include "support/test_certificates.h"

#include <openssl/bio.h>
#include <openssl/ecdsa.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <stdexcept>

namespace morvane::testing {
namespace {

void check(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(std::string("test certificates: ") + what);
}

EvpPkeyPtr make_key() {
    EvpPkeyPtr key(EVP_EC_gen("P-256"));
    check(key != nullptr, "key generation");
    return key;
}

// Whether both halves of the certificate's ECDSA signature fill the curve's 32 bytes.
bool full_length_signature(const X509* certificate) {
    const ASN1_BIT_STRING* signature = nullptr;
    X509_get0_signature(&signature, nullptr, certificate);
    const unsigned char* bytes = ASN1_STRING_get0_data(signature);
    ECDSA_SIG* parts = d2i_ECDSA_SIG(nullptr, &bytes, ASN1_STRING_length(signature));
    check(parts != nullptr, "signature");
    // BN_num_bytes leaves out leading zero bytes, so a number whose top byte is zero counts as 31
    // or fewer.
    const bool full =
        BN_num_bytes(ECDSA_SIG_get0_r(parts)) == 32 && BN_num_bytes(ECDSA_SIG_get0_s(parts)) == 32;
    ECDSA_SIG_free(parts);
    return full;
}

// Wine's certificate chain check fails an ECDSA signature whose r or s is shorter than
// the curve's size (about one signature in 128), which the Windows suites and the Wine
// comparison would meet now and then as an untrusted chain; such a draw is signed again.
void sign(X509* certificate, EVP_PKEY* issuer_key, const char* what) {
    do {
        // ECDSA draws a fresh random number for each signature, so signing the same content again
        // gives another r and s, and the loop seldom needs a second round.
        check(X509_sign(certificate, issuer_key, EVP_sha256()) > 0, what);
    } while (!full_length_signature(certificate));
}

void add_extension(X509* certificate, X509* issuer, int nid, const char* value) {
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    // Values such as "hash" and "keyid" are worked out from the certificates in this context: the
    // subject's own key for the first, the issuer's key identifier for the second.
    X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    check(extension != nullptr, "extension");
    // The certificate keeps its own copy, so the extension is freed here; -1 appends it after
    // those already present.
    X509_add_ext(certificate, extension, -1);
    X509_EXTENSION_free(extension);
}

X509Ptr make_certificate(const char* common_name, long serial, EVP_PKEY* key) {
    X509Ptr certificate(X509_new());
    check(certificate != nullptr, "certificate");
    // Versions count from zero: 2 means X.509 v3, the version that allows extensions.
    X509_set_version(certificate.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(certificate.get()), serial);
    // Starting an hour in the past keeps the certificate valid for a clock that runs a little
    // behind.
    X509_gmtime_adj(X509_getm_notBefore(certificate.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(certificate.get()), 24 * 3600);
    X509_set_pubkey(certificate.get(), key);
    X509_NAME* name = X509_get_subject_name(certificate.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(common_name),
                               -1, -1, 0);
    return certificate;
}

std::string to_pem(X509* certificate) {
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
    check(PEM_write_bio_X509(bio.get(), certificate) == 1, "PEM");
    char* data = nullptr;
    // The pointer leads into the BIO's own memory, so the text is copied out before the BIO is
    // freed.
    long size = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<size_t>(size));
}

}  // namespace

TestCertificates make_test_certificates() {
    EvpPkeyPtr ca_key = make_key();
    X509Ptr ca = make_certificate("Morvane Test CA", 1, ca_key.get());
    // Issuer and subject are the same name, which marks this as a root.
    X509_set_issuer_name(ca.get(), X509_get_subject_name(ca.get()));
    add_extension(ca.get(), ca.get(), NID_basic_constraints, "critical,CA:TRUE");
    add_extension(ca.get(), ca.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
    // Must be in place before the server certificate is built: its "keyid" extension copies this
    // identifier.
    add_extension(ca.get(), ca.get(), NID_subject_key_identifier, "hash");
    sign(ca.get(), ca_key.get(), "CA signature");

    EvpPkeyPtr server_key = make_key();
    X509Ptr server = make_certificate("127.0.0.1", 2, server_key.get());
    X509_set_issuer_name(server.get(), X509_get_subject_name(ca.get()));
    add_extension(server.get(), ca.get(), NID_basic_constraints, "critical,CA:FALSE");
    add_extension(server.get(), ca.get(), NID_ext_key_usage, "serverAuth");
    // Clients compare the host in the URL with these entries, and a numeric address matches only
    // one of type IP.
    add_extension(server.get(), ca.get(), NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
    add_extension(server.get(), ca.get(), NID_authority_key_identifier, "keyid");
    sign(server.get(), ca_key.get(), "server signature");

    // The authority's private key is not handed out; it is freed on return, so nothing more can be
    // signed with it.
    return TestCertificates{to_pem(ca.get()), std::move(server), std::move(server_key)};
}

}  // namespace morvane::testing
