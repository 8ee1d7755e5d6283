#pragma once

// Windows only: for the sources that judge certificates with the system's functions
// (the installer signature check, the WinHTTP client's server check).
#include <windows.h>
// wincrypt.h needs the types windows.h declares first.
#include <wincrypt.h>

#include <memory>
#include <optional>
#include <string>

namespace morvane::platform {

struct CertStoreClose {
    void operator()(HCERTSTORE store) const { CertCloseStore(store, 0); }
};
using CertStore = std::unique_ptr<void, CertStoreClose>;

// The certificates of a PEM file in a store of their own, for a test that replaces the
// system's store; nothing when the file cannot be read or holds no certificate.
std::optional<CertStore> load_pem_certificates(const std::string& file);

struct ChainFree {
    void operator()(PCCERT_CHAIN_CONTEXT chain) const { CertFreeCertificateChain(chain); }
};
using Chain = std::unique_ptr<const CERT_CHAIN_CONTEXT, ChainFree>;

// The chain of a certificate built for one use (an extended key usage's OID), from the
// certificates that came with it and, where a test gives one, its own trust store;
// nothing when no chain can be built. Judging the chain is the caller's.
std::optional<Chain> build_chain(PCCERT_CONTEXT certificate, const char* usage, HCERTSTORE trust);

}  // namespace morvane::platform
