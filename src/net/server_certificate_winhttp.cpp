#include <windows.h>
// wincrypt.h and winhttp.h need the types windows.h declares first.
#include <wincrypt.h>
#include <winhttp.h>

#include <algorithm>
#include <array>
#include <memory>
#include <string_view>

#include "net/server_certificate_winhttp.h"
#include "platform/pem_certificates_windows.h"
#include "platform/wide_text.h"

namespace morvane {
namespace {

struct CertificateFree {
    void operator()(PCCERT_CONTEXT certificate) const { CertFreeCertificateContext(certificate); }
};
using Certificate = std::unique_ptr<const CERT_CONTEXT, CertificateFree>;

struct LocalFreer {
    void operator()(void* memory) const { LocalFree(memory); }
};

// The four bytes of a dotted IPv4 address; nothing for any other text.
std::optional<std::array<BYTE, 4>> ipv4_bytes(std::string_view host) {
    std::array<BYTE, 4> bytes{};
    size_t part = 0;
    unsigned value = 0;
    size_t digits = 0;
    for (size_t at = 0; at <= host.size(); ++at) {
        if (at == host.size() || host[at] == '.') {
            if (digits == 0 || digits > 3 || value > 255 || part == 4) return std::nullopt;
            bytes[part++] = static_cast<BYTE>(value);
            value = 0;
            digits = 0;
        } else if (host[at] >= '0' && host[at] <= '9') {
            value = value * 10 + static_cast<unsigned>(host[at] - '0');
            ++digits;
        } else {
            return std::nullopt;
        }
    }
    if (part != 4) return std::nullopt;
    return bytes;
}

// Whether the certificate lists the address among its alternative names. Done here,
// since not every system's SSL policy matches an address against them.
bool names_address(PCCERT_CONTEXT server, const std::array<BYTE, 4>& address) {
    const CERT_INFO& info = *server->pCertInfo;
    const CERT_EXTENSION* extension =
        CertFindExtension(szOID_SUBJECT_ALT_NAME2, info.cExtension, info.rgExtension);
    if (extension == nullptr) return false;
    CERT_ALT_NAME_INFO* names = nullptr;
    DWORD size = 0;
    if (!CryptDecodeObjectEx(X509_ASN_ENCODING, X509_ALTERNATE_NAME, extension->Value.pbData,
                             extension->Value.cbData, CRYPT_DECODE_ALLOC_FLAG, nullptr, &names, &size))
        return false;
    std::unique_ptr<void, LocalFreer> owned(names);
    for (DWORD index = 0; index < names->cAltEntry; ++index) {
        const CERT_ALT_NAME_ENTRY& entry = names->rgAltEntry[index];
        if (entry.dwAltNameChoice == CERT_ALT_NAME_IP_ADDRESS && entry.IPAddress.cbData == address.size() &&
            std::equal(address.begin(), address.end(), entry.IPAddress.pbData))
            return true;
    }
    return false;
}

// Whether the certificate names the host, by the system's SSL policy with every other
// finding set aside (the chain was judged already).
bool names_host(PCCERT_CHAIN_CONTEXT chain, PCCERT_CONTEXT server, const std::string& host) {
    if (auto address = ipv4_bytes(host)) return names_address(server, *address);
    std::wstring name = platform::widen(host);
    SSL_EXTRA_CERT_CHAIN_POLICY_PARA extra{};
    extra.cbSize = sizeof extra;
    extra.dwAuthType = AUTHTYPE_SERVER;
    extra.fdwChecks = SECURITY_FLAG_IGNORE_UNKNOWN_CA | SECURITY_FLAG_IGNORE_CERT_DATE_INVALID |
                      SECURITY_FLAG_IGNORE_CERT_WRONG_USAGE;
    extra.pwszServerName = name.data();
    CERT_CHAIN_POLICY_PARA policy{};
    policy.cbSize = sizeof policy;
    policy.pvExtraPolicyPara = &extra;
    CERT_CHAIN_POLICY_STATUS verdict{};
    verdict.cbSize = sizeof verdict;
    if (!CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_SSL, chain, &policy, &verdict)) return false;
    return verdict.dwError != static_cast<DWORD>(CERT_E_CN_NO_MATCH);
}

// What the TLS library behind libcurl reports for a chain with these findings.
std::string chain_problem(const CERT_SIMPLE_CHAIN& chain, DWORD errors) {
    const std::string prefix = "SSL certificate problem: ";
    if (errors & CERT_TRUST_IS_NOT_TIME_VALID) return prefix + "certificate has expired";
    if (errors & CERT_TRUST_IS_REVOKED) return prefix + "certificate revoked";
    if (errors & CERT_TRUST_IS_NOT_VALID_FOR_USAGE) return prefix + "unsupported certificate purpose";
    const CERT_CHAIN_ELEMENT& last = *chain.rgpElement[chain.cElement - 1];
    const bool ends_self_signed = (last.TrustStatus.dwInfoStatus & CERT_TRUST_IS_SELF_SIGNED) != 0;
    if (ends_self_signed && chain.cElement == 1) return prefix + "self-signed certificate";
    if (ends_self_signed) return prefix + "self-signed certificate in certificate chain";
    if (errors & (CERT_TRUST_IS_UNTRUSTED_ROOT | CERT_TRUST_IS_PARTIAL_CHAIN))
        return prefix + "unable to get local issuer certificate";
    return prefix + "certificate verify failed";
}

}  // namespace

std::optional<std::string> certificate_refusal(PCCERT_CONTEXT server, const std::string& host,
                                               HCERTSTORE trust) {
    const std::string failed = "SSL certificate problem: certificate verify failed";
    // The certificates the server sent besides its own, and a test's own authorities.
    auto built = platform::build_chain(server, szOID_PKIX_KP_SERVER_AUTH, trust);
    if (!built) return failed;
    const platform::Chain& chain = *built;
    const CERT_SIMPLE_CHAIN& simple = *chain->rgpChain[0];
    // Revocation is never fetched, as libcurl's TLS library does not fetch it either.
    DWORD errors = chain->TrustStatus.dwErrorStatus &
                   ~(CERT_TRUST_REVOCATION_STATUS_UNKNOWN | CERT_TRUST_IS_OFFLINE_REVOCATION);
    if (trust != nullptr) {
        // A test's trust file replaces the system's store: the chain must end at one of its
        // certificates, whatever the system trusts.
        const PCCERT_CONTEXT root = simple.rgpElement[simple.cElement - 1]->pCertContext;
        Certificate anchor(
            CertFindCertificateInStore(trust, X509_ASN_ENCODING, 0, CERT_FIND_EXISTING, root, nullptr));
        errors = anchor ? errors & ~CERT_TRUST_IS_UNTRUSTED_ROOT : errors | CERT_TRUST_IS_UNTRUSTED_ROOT;
    }
    if (errors != 0) return chain_problem(simple, errors);
    if (!names_host(chain.get(), server, host))
        return "SSL: no alternative certificate subject name matches target host name '" + host + "'";
    return std::nullopt;
}

}  // namespace morvane
