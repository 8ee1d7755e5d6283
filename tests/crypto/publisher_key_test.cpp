#include "crypto/publisher_key.h"

#include <gtest/gtest.h>

#include "core/base64.h"
#include "crypto/sha256.h"

namespace morvane {
namespace {

// A key pair, a message and its signature made with the openssl command-line tool, so
// the launcher's checks are held to what another Ed25519 implementation produces.
constexpr const char* kPublicKey =
    "-----BEGIN PUBLIC KEY-----\n"
    "MCowBQYDK2VwAyEAJXHJSllRmGQZcoh1PjMy1eYvF0L2FKtIMnVHpekxOr8=\n"
    "-----END PUBLIC KEY-----\n";
constexpr const char* kPrivateKey =
    "-----BEGIN PRIVATE KEY-----\n"
    "MC4CAQAwBQYDK2VwBCIEIMyULrlk9GvD/8Q0fWeC/y/Qf7sxtEofQuAQFzAqdva/\n"
    "-----END PRIVATE KEY-----\n";
constexpr const char* kPublicKeyDer = "MCowBQYDK2VwAyEAJXHJSllRmGQZcoh1PjMy1eYvF0L2FKtIMnVHpekxOr8=";
constexpr const char* kSignedMessage =
    "DSSEv1 47 application/vnd.morvane.document-statement+json 11 hello world";
constexpr const char* kSignature =
    "rmzgKH0bEzB9RQP/2tapHORAy2pu0H+u+gjj6H+eFreZnXQtoJX3g8GKA91M4x4gSSsWMLQSyPWEIi5I6R1WBw==";
constexpr const char* kEcPublicKey =
    "-----BEGIN PUBLIC KEY-----\n"
    "MFkwEwYHKoZIzj0CAQYIKoZIzj0DAQcDQgAEJxHjM03pZsxWP3GV4foppgJZNFRw\n"
    "kht/RZ2kPoLTt9f2MGmcr25O0wfgu0JzNJrugkPBN7T+s3wI7uE2einrwQ==\n"
    "-----END PUBLIC KEY-----\n";

TEST(PublisherKey, AKeyChecksSignaturesMadeByAnotherImplementation) {
    auto key = PublisherKey::parse(kPublicKey);
    ASSERT_TRUE(key.ok()) << key.error();
    EXPECT_EQ(key->key_id(), sha256_hex(base64_decode(kPublicKeyDer).value()));
    const std::string signature = base64_decode(kSignature).value();
    EXPECT_TRUE(key->verify(kSignedMessage, signature));

    std::string flipped = signature;
    flipped[10] ^= 0x01;
    std::string message = kSignedMessage;
    message.back() = 'D';
    EXPECT_FALSE(key->verify(kSignedMessage, flipped));
    EXPECT_FALSE(key->verify(message, signature));
    EXPECT_FALSE(key->verify(kSignedMessage, signature.substr(1)));
    EXPECT_FALSE(key->verify(kSignedMessage, ""));

    struct Case {
        const char* pem;
        const char* error;
    } cases[] = {
        {"", "Unusable publisher key: not a PEM public key"},
        {"-----BEGIN PUBLIC KEY-----\nAAAA\n-----END PUBLIC KEY-----\n",
         "Unusable publisher key: not a PEM public key"},
        {kEcPublicKey, "Unusable publisher key: not an Ed25519 key"},
    };
    for (const auto& c : cases) {
        auto refused = PublisherKey::parse(c.pem);
        ASSERT_FALSE(refused.ok()) << c.pem;
        EXPECT_EQ(refused.error(), c.error);
    }
}

TEST(PublisherKey, ASigningKeySignsAsAnotherImplementationDoes) {
    // Ed25519 signatures are deterministic, so ours must equal the openssl tool's.
    auto key = PublisherSigningKey::parse(kPrivateKey);
    ASSERT_TRUE(key.ok()) << key.error();
    EXPECT_EQ(key->public_pem(), kPublicKey);
    EXPECT_EQ(key->private_pem(), kPrivateKey);
    EXPECT_EQ(key->key_id(), PublisherKey::parse(kPublicKey)->key_id());
    EXPECT_EQ(key->sign(kSignedMessage).value(), base64_decode(kSignature).value());

    auto made = PublisherSigningKey::generate();
    ASSERT_TRUE(made.ok()) << made.error();
    auto trusted = PublisherKey::parse(made->public_pem());
    ASSERT_TRUE(trusted.ok()) << trusted.error();
    EXPECT_EQ(trusted->key_id(), made->key_id());
    EXPECT_NE(made->key_id(), key->key_id());
    EXPECT_TRUE(trusted->verify("a statement", made->sign("a statement").value()));
    EXPECT_FALSE(trusted->verify(kSignedMessage, key->sign(kSignedMessage).value()));

    struct Case {
        const char* pem;
        const char* error;
    } cases[] = {
        {kPublicKey, "Unusable signing key: not a PEM private key"},
        {"-----BEGIN PRIVATE KEY-----\nAAAA\n-----END PRIVATE KEY-----\n",
         "Unusable signing key: not a PEM private key"},
    };
    for (const auto& c : cases) {
        auto refused = PublisherSigningKey::parse(c.pem);
        ASSERT_FALSE(refused.ok()) << c.pem;
        EXPECT_EQ(refused.error(), c.error);
    }
}

TEST(PublisherKey, AKeyTakenFromItsRawBytesIsTheSameKey) {
    const std::string der = base64_decode(kPublicKeyDer).value();
    auto key = PublisherKey::from_raw(der.substr(der.size() - 32));
    ASSERT_TRUE(key.ok()) << key.error();
    EXPECT_EQ(key->raw(), PublisherKey::parse(kPublicKey)->raw());
    EXPECT_EQ(key->key_id(), PublisherKey::parse(kPublicKey)->key_id());
    EXPECT_TRUE(key->verify(kSignedMessage, base64_decode(kSignature).value()));
    EXPECT_EQ(PublisherSigningKey::parse(kPrivateKey)->public_raw(), key->raw());
    EXPECT_EQ(PublisherKey::from_raw(der.substr(der.size() - 31)).error(),
              "Unusable publisher key: not 32 bytes");
}

}  // namespace
}  // namespace morvane
