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

}  // namespace morvane::platform
