/*
 * Turns PEM text into an in-memory certificate store and builds certificate chains with the
 * system's CryptoAPI. The two meet in the optional trust store: what the loader returns can be
 * passed to the chain builder as an extra source of certificates. Both hand back owning pointers
 * that release the system objects.
 */
#include "platform/pem_certificates_windows.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string_view>
#include <vector>

#include "platform/wide_text.h"

namespace morvane::platform {

std::optional<CertStore> load_pem_certificates(const std::string& file) {
    std::ifstream in(std::filesystem::path(widen(file)), std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    CertStore store(CertOpenStore(CERT_STORE_PROV_MEMORY, 0, 0, 0, nullptr));
    // A file that cannot be opened leaves the stream failed. An empty one passes here and is
    // turned away at the end, where no certificate was added.
    if (!in || !store) return std::nullopt;
    constexpr std::string_view kBegin = "-----BEGIN CERTIFICATE-----";
    constexpr std::string_view kEnd = "-----END CERTIFICATE-----";
    int added = 0;
    for (size_t begin = text.find(kBegin); begin != std::string::npos; begin = text.find(kBegin, begin + 1)) {
        const size_t end = text.find(kEnd, begin);
        if (end == std::string::npos) break;
        const std::string block = text.substr(begin, end + kEnd.size() - begin);
        DWORD size = 0;
        // The first call only asks for the decoded size, the second fills the buffer. A block that
        // does not decode is skipped, and the search goes on with the next one.
        if (!CryptStringToBinaryA(block.data(), static_cast<DWORD>(block.size()), CRYPT_STRING_BASE64HEADER,
                                  nullptr, &size, nullptr, nullptr))
            continue;
        std::vector<BYTE> der(size);
        if (CryptStringToBinaryA(block.data(), static_cast<DWORD>(block.size()), CRYPT_STRING_BASE64HEADER,
                                 der.data(), &size, nullptr, nullptr) &&
            CertAddEncodedCertificateToStore(store.get(), X509_ASN_ENCODING, der.data(), size,
                                             CERT_STORE_ADD_ALWAYS, nullptr))
            ++added;
    }
    if (added == 0) return std::nullopt;
    return store;
}

std::optional<Chain> build_chain(PCCERT_CONTEXT certificate, const char* usage, HCERTSTORE trust) {
    // The collection only refers to its member stores, so certificates from both can be searched
    // without copying them.
    CertStore extra(CertOpenStore(CERT_STORE_PROV_COLLECTION, 0, 0, 0, nullptr));
    if (!extra) return std::nullopt;
    CertAddStoreToCollection(extra.get(), certificate->hCertStore, 0, 0);
    if (trust != nullptr) CertAddStoreToCollection(extra.get(), trust, 0, 0);
    LPSTR usages[] = {const_cast<LPSTR>(usage)};
    CERT_CHAIN_PARA parameters{};
    parameters.cbSize = sizeof parameters;
    // With a single usage in the list, AND simply requires that one.
    parameters.RequestedUsage.dwType = USAGE_MATCH_TYPE_AND;
    parameters.RequestedUsage.Usage.cUsageIdentifier = 1;
    parameters.RequestedUsage.Usage.rgpszUsageIdentifier = usages;
    PCCERT_CHAIN_CONTEXT built = nullptr;
    // Success means only that a chain was built: an untrusted or expired one also arrives here,
    // with its faults recorded in its trust status.
    if (!CertGetCertificateChain(nullptr, certificate, nullptr, extra.get(), &parameters, 0, nullptr, &built))
        return std::nullopt;
    return Chain(built);
}

}  // namespace morvane::platform
