#include "crypto/metadata_key.h"

#include <optional>

namespace morvane {
namespace {

std::optional<KeyScheme> scheme_of(std::string_view keytype, std::string_view scheme) {
    if (keytype == "ed25519" && scheme == "ed25519") return KeyScheme::Ed25519;
    // Older writers name the ECDSA key type after its scheme.
    if ((keytype == "ecdsa" || keytype == "ecdsa-sha2-nistp256") && scheme == "ecdsa-sha2-nistp256")
        return KeyScheme::EcdsaP256Sha256;
    if (keytype == "rsa" && scheme == "rsassa-pss-sha256") return KeyScheme::RsaPssSha256;
    return std::nullopt;
}

}  // namespace

bool MetadataKey::supports(std::string_view keytype, std::string_view scheme) {
    return scheme_of(keytype, scheme).has_value();
}

Result<MetadataKey> MetadataKey::read(std::string_view keytype, std::string_view scheme,
                                      std::string_view public_text) {
    const auto kind = scheme_of(keytype, scheme);
    if (!kind)
        return make_error("Unusable publisher key: the scheme " + std::string(keytype) + "/" +
                          std::string(scheme) + " is not supported");
    auto der =
        *kind == KeyScheme::Ed25519 ? ed25519_key_der(public_text) : system_key_der(*kind, public_text);
    if (!der.ok()) return make_error("Unusable publisher key: " + der.error());
    return MetadataKey(*kind, std::move(der).value());
}

bool MetadataKey::verify(std::string_view message, std::string_view signature) const {
    if (signature.empty()) return false;
    if (m_scheme == KeyScheme::Ed25519) return ed25519_verify(m_der, message, signature);
    return system_verify(m_scheme, m_der, message, signature);
}

}  // namespace morvane
