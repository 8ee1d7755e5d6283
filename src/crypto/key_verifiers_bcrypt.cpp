#include <windows.h>
// bcrypt.h and wincrypt.h need the types windows.h declares first.
#include <bcrypt.h>
#include <wincrypt.h>

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <string_view>

#include "crypto/hex_text.h"
#include "crypto/key_verifiers.h"
#include "crypto/sha256.h"

namespace morvane {
namespace {

constexpr std::size_t kP256CoordinateSize = 32;
constexpr ULONG kSha256Size = 32;
constexpr DWORD kSmallestRsaBits = 2048;

struct KeyDestroy {
    void operator()(void* key) const { BCryptDestroyKey(static_cast<BCRYPT_KEY_HANDLE>(key)); }
};
using KeyHandle = std::unique_ptr<void, KeyDestroy>;
// What CryptDecodeObjectEx allocates with CRYPT_DECODE_ALLOC_FLAG.
struct LocalMemoryFree {
    void operator()(void* memory) const { LocalFree(memory); }
};
template <typename T>
using Decoded = std::unique_ptr<T, LocalMemoryFree>;

BYTE* bytes_of(std::string_view text) {
    return reinterpret_cast<BYTE*>(const_cast<char*>(text.data()));
}

template <typename T>
Decoded<T> decode(LPCSTR type, std::string_view der) {
    void* decoded = nullptr;
    DWORD size = 0;
    if (!CryptDecodeObjectEx(X509_ASN_ENCODING, type, bytes_of(der), static_cast<DWORD>(der.size()),
                             CRYPT_DECODE_ALLOC_FLAG, nullptr, &decoded, &size))
        return nullptr;
    return Decoded<T>(static_cast<T*>(decoded));
}

struct ImportedKey {
    Decoded<CERT_PUBLIC_KEY_INFO> info;
    KeyHandle key;
};

ImportedKey import_key(std::string_view der) {
    ImportedKey imported{decode<CERT_PUBLIC_KEY_INFO>(X509_PUBLIC_KEY_INFO, der), nullptr};
    BCRYPT_KEY_HANDLE key = nullptr;
    if (imported.info &&
        CryptImportPublicKeyInfoEx2(X509_ASN_ENCODING, imported.info.get(), 0, nullptr, &key))
        imported.key.reset(key);
    return imported;
}

// The curve is named by the key's parameters: the DER of the curve's object id.
bool is_p256(const CERT_PUBLIC_KEY_INFO& info) {
    static constexpr unsigned char kP256Curve[] = {0x06, 0x08, 0x2A, 0x86, 0x48,
                                                   0xCE, 0x3D, 0x03, 0x01, 0x07};
    const CRYPT_OBJID_BLOB& parameters = info.Algorithm.Parameters;
    return std::string_view(info.Algorithm.pszObjId) == szOID_ECC_PUBLIC_KEY &&
           parameters.cbData == sizeof kP256Curve &&
           std::equal(kP256Curve, kP256Curve + sizeof kP256Curve, parameters.pbData);
}

DWORD bits_of(const CERT_PUBLIC_KEY_INFO& info) {
    return CertGetPublicKeyLength(X509_ASN_ENCODING, const_cast<CERT_PUBLIC_KEY_INFO*>(&info));
}

bool is_usable_rsa(const CERT_PUBLIC_KEY_INFO& info) {
    return std::string_view(info.Algorithm.pszObjId) == szOID_RSA_RSA && bits_of(info) >= kSmallestRsaBits;
}

Result<std::string> der_of_pem(std::string_view pem) {
    DWORD size = 0;
    if (!CryptStringToBinaryA(pem.data(), static_cast<DWORD>(pem.size()), CRYPT_STRING_BASE64HEADER, nullptr,
                              &size, nullptr, nullptr))
        return make_error("not a PEM public key");
    std::string der(size, '\0');
    if (!CryptStringToBinaryA(pem.data(), static_cast<DWORD>(pem.size()), CRYPT_STRING_BASE64HEADER,
                              bytes_of(der), &size, nullptr, nullptr))
        return make_error("not a PEM public key");
    der.resize(size);
    return der;
}

// One coordinate of the signature, from the little-endian integer the decoder gives,
// as the big-endian 32 bytes BCrypt takes.
bool put_coordinate(const CRYPT_UINT_BLOB& value, unsigned char* out) {
    for (DWORD i = kP256CoordinateSize; i < value.cbData; ++i)
        if (value.pbData[i] != 0) return false;
    const DWORD used = std::min<DWORD>(value.cbData, kP256CoordinateSize);
    for (DWORD i = 0; i < used; ++i) out[kP256CoordinateSize - 1 - i] = value.pbData[i];
    return true;
}

// ECDSA signatures come DER-encoded (r and s as ASN.1 integers); BCrypt takes r||s.
std::optional<std::array<unsigned char, 2 * kP256CoordinateSize>> raw_ecdsa_signature(std::string_view der) {
    auto signature = decode<CERT_ECC_SIGNATURE>(X509_ECC_SIGNATURE, der);
    std::array<unsigned char, 2 * kP256CoordinateSize> raw{};
    if (!signature || !put_coordinate(signature->r, raw.data()) ||
        !put_coordinate(signature->s, raw.data() + kP256CoordinateSize))
        return std::nullopt;
    return raw;
}

bool verify_ecdsa(BCRYPT_KEY_HANDLE key, std::string& digest, std::string_view signature) {
    auto raw = raw_ecdsa_signature(signature);
    return raw && BCRYPT_SUCCESS(BCryptVerifySignature(key, nullptr, bytes_of(digest), kSha256Size,
                                                       raw->data(), static_cast<ULONG>(raw->size()), 0));
}

// BCrypt checks one salt length at a time; signers use the digest's (the common
// choice) or the most the key allows.
bool verify_rsa_pss(const ImportedKey& imported, std::string& digest, std::string_view signature) {
    const ULONG modulus_bytes = (bits_of(*imported.info) + 7) / 8;
    for (const ULONG salt : {kSha256Size, modulus_bytes - kSha256Size - 2}) {
        BCRYPT_PSS_PADDING_INFO padding{BCRYPT_SHA256_ALGORITHM, salt};
        if (BCRYPT_SUCCESS(BCryptVerifySignature(imported.key.get(), &padding, bytes_of(digest), kSha256Size,
                                                 bytes_of(signature), static_cast<ULONG>(signature.size()),
                                                 BCRYPT_PAD_PSS)))
            return true;
    }
    return false;
}

}  // namespace

Result<std::string> system_key_der(KeyScheme scheme, std::string_view pem) {
    auto der = MORVANE_TRY(der_of_pem(pem));
    const ImportedKey imported = import_key(der);
    if (!imported.key) return make_error("not a PEM public key");
    if (scheme == KeyScheme::EcdsaP256Sha256 && !is_p256(*imported.info))
        return make_error("not a P-256 key");
    if (scheme == KeyScheme::RsaPssSha256 && !is_usable_rsa(*imported.info))
        return make_error("not an RSA key of 2048 bits or more");
    return der;
}

bool system_verify(KeyScheme scheme, std::string_view der, std::string_view message,
                   std::string_view signature) {
    const ImportedKey imported = import_key(der);
    if (!imported.key) return false;
    std::string digest = hex_bytes(sha256_hex(message)).value_or("");
    if (scheme == KeyScheme::EcdsaP256Sha256) return verify_ecdsa(imported.key.get(), digest, signature);
    return verify_rsa_pss(imported, digest, signature);
}

}  // namespace morvane
