#pragma once

#include <string>
#include <string_view>

#include "platform/result.h"

namespace morvane {

// The verifiers behind MetadataKey. Ed25519 is OpenSSL's on every system (BCrypt has
// none); ECDSA and RSASSA-PSS are the system's own: OpenSSL on Linux, BCrypt on
// Windows (key_verifiers_openssl.cpp, key_verifiers_bcrypt.cpp). A key is held as its
// DER encoding (SubjectPublicKeyInfo); a failure text says why a key is unusable.
enum class KeyScheme { Ed25519, EcdsaP256Sha256, RsaPssSha256 };

Result<std::string> ed25519_key_der(std::string_view public_hex);
bool ed25519_verify(std::string_view der, std::string_view message, std::string_view signature);

// For the ECDSA and RSASSA-PSS schemes: a key in PEM, and a signature in the scheme's
// form (DER for ECDSA). RSA keys under 2048 bits are refused: a signature check is
// only as strong as its key.
Result<std::string> system_key_der(KeyScheme scheme, std::string_view pem);
bool system_verify(KeyScheme scheme, std::string_view der, std::string_view message,
                   std::string_view signature);

}  // namespace morvane
