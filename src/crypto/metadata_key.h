#pragma once

#include <string>
#include <string_view>

#include "crypto/key_verifiers.h"
#include "platform/result.h"

namespace morvane {

// A public key as the update framework's metadata lists it, of one of the kinds its
// specification names: Ed25519 (the publishing tool's own), ECDSA on P-256 and
// RSASSA-PSS, both over SHA-256, which hardware tokens and cloud key services hold.
class MetadataKey {
public:
    // Whether `read` knows the kind; metadata may list keys of others, which then
    // verify nothing.
    static bool supports(std::string_view keytype, std::string_view scheme);
    // Reads "keytype", "scheme" and "keyval"."public" as metadata writes them: an
    // Ed25519 key in hexadecimal, the other kinds in PEM. Failure text: "Unusable
    // publisher key: {}".
    static Result<MetadataKey> read(std::string_view keytype, std::string_view scheme,
                                    std::string_view public_text);

    // Whether the signature is this key's signature of the message, in the form the
    // scheme writes (raw for Ed25519, DER for ECDSA).
    bool verify(std::string_view message, std::string_view signature) const;

    // The key's DER encoding, the same for one key whatever id names it.
    const std::string& identity() const { return m_der; }

private:
    MetadataKey(KeyScheme scheme, std::string der) : m_scheme(scheme), m_der(std::move(der)) {}

    KeyScheme m_scheme;
    std::string m_der;
};

}  // namespace morvane
