#include <windows.h>
// The cryptography and trust headers need the types windows.h declares first.
#include <softpub.h>
#include <wincrypt.h>
#include <wintrust.h>

#include <memory>
#include <optional>

#include "platform/pem_certificates_windows.h"
#include "platform/signature_check.h"
#include "platform/wide_text.h"

// Windows answers this question with Get-AuthenticodeSignature; here the same system
// functions it rests on do the verifying, without a script: WinVerifyTrust checks the
// file's signature and digest, and the signer's chain is then built and judged by the
// Authenticode policy explicitly, because a trust provider may pass a signature whose
// chain ends at a root the store does not trust.
namespace morvane::platform {
namespace {

struct CertificateFree {
    void operator()(PCCERT_CONTEXT certificate) const { CertFreeCertificateContext(certificate); }
};
using Certificate = std::unique_ptr<const CERT_CONTEXT, CertificateFree>;

// Keeps WinVerifyTrust's state for as long as its signer is read, then gives it back.
class TrustCheck {
public:
    explicit TrustCheck(const std::filesystem::path& file) {
        m_file.cbStruct = sizeof m_file;
        m_file.pcwszFilePath = file.c_str();
        m_data.cbStruct = sizeof m_data;
        m_data.dwUIChoice = WTD_UI_NONE;
        m_data.fdwRevocationChecks = WTD_REVOKE_NONE;
        m_data.dwUnionChoice = WTD_CHOICE_FILE;
        m_data.pFile = &m_file;
        m_data.dwStateAction = WTD_STATEACTION_VERIFY;
        // Nothing is fetched from the network to judge an installer.
        m_data.dwProvFlags = WTD_CACHE_ONLY_URL_RETRIEVAL;
        m_status = WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &m_action, &m_data);
    }
    ~TrustCheck() {
        m_data.dwStateAction = WTD_STATEACTION_CLOSE;
        WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &m_action, &m_data);
    }
    TrustCheck(const TrustCheck&) = delete;
    TrustCheck& operator=(const TrustCheck&) = delete;

    LONG status() const { return m_status; }

    // The certificate that made the primary signature, when the provider found one.
    PCCERT_CONTEXT signer() const {
        CRYPT_PROVIDER_DATA* provider = WTHelperProvDataFromStateData(m_data.hWVTStateData);
        if (provider == nullptr) return nullptr;
        CRYPT_PROVIDER_SGNR* signer = WTHelperGetProvSignerFromChain(provider, 0, FALSE, 0);
        if (signer == nullptr) return nullptr;
        CRYPT_PROVIDER_CERT* certificate = WTHelperGetProvCertFromChain(signer, 0);
        return certificate != nullptr ? certificate->pCert : nullptr;
    }

private:
    GUID m_action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
    WINTRUST_FILE_INFO m_file{};
    WINTRUST_DATA m_data{};
    LONG m_status = 0;
};

// The status names Get-AuthenticodeSignature gives WinVerifyTrust's answers.
SignatureStatus status_for(LONG answer) {
    switch (answer) {
        case ERROR_SUCCESS:
            return SignatureStatus::Valid;
        case TRUST_E_NOSIGNATURE:
            return SignatureStatus::NotSigned;
        case TRUST_E_BAD_DIGEST:
        case CRYPT_E_HASH_VALUE:
            return SignatureStatus::HashMismatch;
        case TRUST_E_SUBJECT_FORM_UNKNOWN:
        case TRUST_E_PROVIDER_UNKNOWN:
            return SignatureStatus::NotSupportedFileFormat;
        default:
            return SignatureStatus::UnknownError;
    }
}

// Answers the provider may give for a sound signature whose chain it could not vouch
// for; the explicit chain check below decides those.
bool chain_left_open(LONG answer) {
    return answer == ERROR_SUCCESS || answer == CERT_E_UNTRUSTEDROOT || answer == CERT_E_CHAINING;
}

// Builds the signer's chain for code signing and judges it by the Authenticode policy.
// With a test trust store, the chain must end at one of its certificates instead of at
// a root of the system's store.
bool chain_trusted(PCCERT_CONTEXT signer, HCERTSTORE trust) {
    // The certificates the signature carries, and the test's own authorities.
    auto built = build_chain(signer, szOID_PKIX_KP_CODE_SIGNING, trust);
    if (!built) return false;
    const Chain& chain = *built;

    CERT_CHAIN_POLICY_PARA policy{};
    policy.cbSize = sizeof policy;
    policy.dwFlags = trust != nullptr ? CERT_CHAIN_POLICY_ALLOW_UNKNOWN_CA_FLAG : 0;
    CERT_CHAIN_POLICY_STATUS verdict{};
    verdict.cbSize = sizeof verdict;
    if (!CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_AUTHENTICODE, chain.get(), &policy, &verdict) ||
        verdict.dwError != 0)
        return false;
    // A policy may pass a chain that does not reach any root (one whose issuer is
    // nowhere to be found), so the chain's own findings are held to as well; only
    // revocation, which nothing here may fetch, is left unknown.
    DWORD tolerated = CERT_TRUST_REVOCATION_STATUS_UNKNOWN | CERT_TRUST_IS_OFFLINE_REVOCATION;
    if (trust != nullptr) tolerated |= CERT_TRUST_IS_UNTRUSTED_ROOT;
    if ((chain->TrustStatus.dwErrorStatus & ~tolerated) != 0) return false;
    if (trust == nullptr) return true;
    const CERT_SIMPLE_CHAIN& simple = *chain->rgpChain[0];
    const PCCERT_CONTEXT root = simple.rgpElement[simple.cElement - 1]->pCertContext;
    Certificate anchor(
        CertFindCertificateInStore(trust, X509_ASN_ENCODING, 0, CERT_FIND_EXISTING, root, nullptr));
    return anchor != nullptr;
}

// The subject as Windows writes a certificate's Subject: "CN=..., O=..., C=...".
std::string subject_of(PCCERT_CONTEXT certificate) {
    CERT_NAME_BLOB* name = &certificate->pCertInfo->Subject;
    const DWORD format = CERT_X500_NAME_STR | CERT_NAME_STR_REVERSE_FLAG;
    const DWORD size = CertNameToStrW(X509_ASN_ENCODING, name, format, nullptr, 0);
    if (size <= 1) return {};
    std::wstring text(size, L'\0');
    CertNameToStrW(X509_ASN_ENCODING, name, format, text.data(), size);
    text.resize(size - 1);
    return narrow(text);
}

}  // namespace

Result<SignatureOutcome> check_authenticode_signature(const std::filesystem::path& file,
                                                      const std::string& trust_store) {
    std::optional<CertStore> trust;
    if (!trust_store.empty()) {
        trust = load_pem_certificates(trust_store);
        if (!trust) return make_error("The trust store " + trust_store + " could not be read");
    }
    TrustCheck check(file);
    if (!chain_left_open(check.status()))
        return SignatureOutcome(SignatureVerdict{status_for(check.status()), ""});
    PCCERT_CONTEXT signer = check.signer();
    if (signer == nullptr || !chain_trusted(signer, trust ? trust->get() : nullptr))
        return SignatureOutcome(SignatureVerdict{SignatureStatus::UnknownError, ""});
    return SignatureOutcome(SignatureVerdict{SignatureStatus::Valid, subject_of(signer)});
}

}  // namespace morvane::platform
