#include "crypto/metadata_key.h"

#include <gtest/gtest.h>

#include "crypto/hex_text.h"

namespace morvane {
namespace {

// Keys and signatures of the message made by another implementation (Python's
// cryptography), so both builds' verifiers (OpenSSL; BCrypt on Windows) meet the
// forms other publishers write.
constexpr std::string_view kMessage = R"({"_type":"targets","version":1})";

constexpr const char* kEcdsaKey =
    "-----BEGIN PUBLIC KEY-----\n"
    "MFkwEwYHKoZIzj0CAQYIKoZIzj0DAQcDQgAEoZhZNoj4mBzzaulVY612tSD4N5nq\n"
    "XEAMCLdiQFhO4WXRsfzhbJcCHzUTDWnA3U+vNRkKG1+cG2TeTrEErN8vtA==\n"
    "-----END PUBLIC KEY-----\n";
constexpr const char* kEcdsaSignature =
    "3044022001cf495ea51040005a93bf4c07bcd4c38fe7c8b0761ef7cc97aeea39ee72f09c0220522bfac1a33517b607eecc2b7d28"
    "5237ee"
    "94f8c1ec49412f946b23cd38f267fa";

constexpr const char* kRsaKey =
    "-----BEGIN PUBLIC KEY-----\n"
    "MIIBIjANBgkqhkiG9w0BAQEFAAOCAQ8AMIIBCgKCAQEAnlvg9Bmw9iKQYIpBhrSM\n"
    "a7xMGuqWSJ0vBPo1k42Y1QPXq8ywh0af0tJ3yfW9dpim54eHd3rJNQ6cF537+2CG\n"
    "s17ttyd6cf4ESK8XqwXQSOVHSuqzfpiPRYIcW7VqGvcyvCd/6ECa6Wb+z2Y5xv38\n"
    "R+AxI09BeVQZKfk8QVxUiZ2E1oJBCoeS88QCOsCx7gCZam/kgSi4sQJiGCvunkXq\n"
    "enaBd+/1kfBSd/c58BmtX5a01PN51N8hfo3BUxqFX4BLeXiZMSTANWkeZdAO9WtG\n"
    "0bjadnw/bYQuJp6tMU7ZWDyMDsUrc33dHhfbopYEx8xdRQ3EbRVOtOZRO9k02tMQ\n"
    "wwIDAQAB\n"
    "-----END PUBLIC KEY-----\n";
// Salted with 32 bytes (the digest's length) and with the most the key allows.
constexpr const char* kRsaSignatureSalt32 =
    "4399b527a3a891d227f2f93c7022d0a29a7e3ac18e765ec82f748df6bf71a3373a26d1143b614a79af252a3afa1d5b2a8e447c1b"
    "8b3ca5"
    "d8cb24e284075df9740e969ad8348f3b637df42b29ea544c307bd3ba96488fc59824f52c03125e84d478172afe71221dfc85e625"
    "67e646"
    "3e586b1ebf35282d2513ee332f03f134095de77c047cae3eab0b8b6e4606777b1fc6cd8945439bc26e2c87c8158b71d599a81d17"
    "53e289"
    "afce3b83261811a7bb2930598b9b55c605dc8185bc1660b4da4a5d4677a14655ed79214ea4d132f1f8870f2dc703c192c7f4add7"
    "025636"
    "5c5106bb6883ca3d86d5922a9371475ffb2315bfc32516f59e9dd8c7c58f154b8b24a579";
constexpr const char* kRsaSignatureSaltMax =
    "5fdbd776a20dc391542bbc18991e72452b44cead1d5334845a77a22b6aa5a9dc84393d59d959632526dd4eb2a6220dfcd1250131"
    "1c6e0b"
    "fcd8a42bb590f397029c9eb1616aaa1e92b55405a5c1c4d45d3d199e3d660550ea74d5368eb9b0180abc8612f0164ac64e36b19b"
    "cc9aa0"
    "c55205d835dceeccea960416b8fa47db9b3a7673d3c244af65f92c8989f2e257ad99f2c6e540ebe0a35f23a5649d9f7663977a33"
    "6fbfa7"
    "bc73a7ebd75ad7482a32e0d1d4797305e972d7466b3b7c624dc8fd264545b7c7c4cc4a91f1bb20610f48722df6940f84a0f8571c"
    "f59c25"
    "6066be018f6481a99c13c4e67441a785d14d8018bcc7d578bc89fa77e6d584cd79f261cb";

constexpr const char* kEd25519Key = "ca48ade2327dc0fd6de72705e7e1a6175600a974ef4b564a9320c1d611203f83";
constexpr const char* kEd25519Signature =
    "dd7fda9e35c627ffd0b0bb07d3d59bc38557033564048e87bb7c311d2b5264ef6f5ec61970812c67b84d785d0744c63bf5ab23f4"
    "41df7a"
    "63e5f3e2cc943e4f08";

std::string flipped(std::string bytes) {
    bytes[bytes.size() / 2] ^= 0x01;
    return bytes;
}

TEST(MetadataKey, EachSchemeChecksSignaturesMadeElsewhere) {
    struct Case {
        const char* keytype;
        const char* scheme;
        const char* key;
        const char* signature;
    } cases[] = {
        {"ecdsa", "ecdsa-sha2-nistp256", kEcdsaKey, kEcdsaSignature},
        {"ecdsa-sha2-nistp256", "ecdsa-sha2-nistp256", kEcdsaKey, kEcdsaSignature},
        {"rsa", "rsassa-pss-sha256", kRsaKey, kRsaSignatureSalt32},
        {"rsa", "rsassa-pss-sha256", kRsaKey, kRsaSignatureSaltMax},
        {"ed25519", "ed25519", kEd25519Key, kEd25519Signature},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.keytype) + "/" + c.scheme);
        auto key = MetadataKey::read(c.keytype, c.scheme, c.key);
        ASSERT_TRUE(key.ok()) << key.error();
        const std::string signature = hex_bytes(c.signature).value();
        EXPECT_TRUE(key->verify(kMessage, signature));
        EXPECT_FALSE(key->verify(flipped(std::string(kMessage)), signature));
        EXPECT_FALSE(key->verify(kMessage, flipped(signature)));
        EXPECT_FALSE(key->verify(kMessage, ""));
    }
    // The same key whatever its PEM's line breaks: one identity.
    std::string unwrapped = kEcdsaKey;
    unwrapped.erase(unwrapped.find("\nXEAM"), 1);
    auto again = MetadataKey::read("ecdsa", "ecdsa-sha2-nistp256", unwrapped);
    ASSERT_TRUE(again.ok()) << again.error();
    EXPECT_EQ(again->identity(), MetadataKey::read("ecdsa", "ecdsa-sha2-nistp256", kEcdsaKey)->identity());
}

TEST(MetadataKey, RefusesKeysOfAnotherKindOrStrength) {
    constexpr const char* kP384Key =
        "-----BEGIN PUBLIC KEY-----\n"
        "MHYwEAYHKoZIzj0CAQYFK4EEACIDYgAENGLVoLsjlRuvLadrr6xesDYGA/jzmSGO\n"
        "7iFLcF4iDdU/U7L9f0ZGV+eFgGQ+TvZIokuWgLr7uKYm7bNbSqgxYEQ4BIKlpQCt\n"
        "h4PoCg/WhdKK8k1yBs0TMrd4Xo24WLuw\n"
        "-----END PUBLIC KEY-----\n";
    constexpr const char* kRsa1024Key =
        "-----BEGIN PUBLIC KEY-----\n"
        "MIGfMA0GCSqGSIb3DQEBAQUAA4GNADCBiQKBgQC29qMpOk6J+TpRbXjTSwyEWCCt\n"
        "MiIZwNCmSyKZTkFGqmKRQi8KWAEukyCgTj42qtUWBwULjXbpgKnfKbphOOWOS2jb\n"
        "BGwXo52ScNi3GQ6GPiR84aGtzm0bS84wkoLuCR+bI3C9C8+KaYEWG+IVKaxY5RfA\n"
        "9i9B/gKwJX6kJz0LsQIDAQAB\n"
        "-----END PUBLIC KEY-----\n";
    struct Case {
        const char* keytype;
        const char* scheme;
        const char* key;
        const char* error;
    } cases[] = {
        {"ecdsa", "ecdsa-sha2-nistp256", kP384Key, "Unusable publisher key: not a P-256 key"},
        {"ecdsa", "ecdsa-sha2-nistp256", kRsaKey, "Unusable publisher key: not a P-256 key"},
        {"rsa", "rsassa-pss-sha256", kRsa1024Key,
         "Unusable publisher key: not an RSA key of 2048 bits or more"},
        {"rsa", "rsassa-pss-sha256", "not a key", "Unusable publisher key: not a PEM public key"},
        {"ed25519", "ed25519", "abcd", "Unusable publisher key: not 32 bytes"},
        {"rsa", "rsa-pkcs1v15-sha256", kRsaKey,
         "Unusable publisher key: the scheme rsa/rsa-pkcs1v15-sha256 is not supported"},
    };
    for (const Case& c : cases) {
        auto key = MetadataKey::read(c.keytype, c.scheme, c.key);
        ASSERT_FALSE(key.ok()) << c.error;
        EXPECT_EQ(key.error(), c.error);
    }
    EXPECT_FALSE(MetadataKey::supports("rsa", "rsa-pkcs1v15-sha256"));
}

}  // namespace
}  // namespace morvane
