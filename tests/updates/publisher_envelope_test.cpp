#include "updates/publisher_envelope.h"

#include <gtest/gtest.h>

#include "core/base64.h"
#include "updates/publisher_key.h"
#include "updates/sha256.h"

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

TEST(PublisherEnvelope, SignsOverTheDssePreAuthenticationEncoding) {
    // The encoding's own published example, and ours for an empty payload.
    EXPECT_EQ(pre_authentication_encoding("http://example.com/HelloWorld", "hello world"),
              "DSSEv1 29 http://example.com/HelloWorld 11 hello world");
    EXPECT_EQ(pre_authentication_encoding(kStatementPayloadType, ""),
              "DSSEv1 47 application/vnd.morvane.document-statement+json 0 ");
    EXPECT_EQ(pre_authentication_encoding(kStatementPayloadType, "hello world"), kSignedMessage);
}

TEST(PublisherEnvelope, AKeyChecksSignaturesMadeByAnotherImplementation) {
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

TEST(PublisherEnvelope, ASigningKeySignsAsAnotherImplementationDoes) {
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

TEST(PublisherEnvelope, ReadsWhatItWritesAndNamesWhatIsWrongOtherwise) {
    const DocumentStatement statement{"/manifest.json", 11, sha256_hex("hello world"), 1765800000,
                                      "2027-01-31T12:00:00Z"};
    const Envelope envelope{std::string(kStatementPayloadType),
                            write_statement(statement),
                            {{"ab12", std::string(64, '\x07')}, {"", "\x01\x02"}}};
    auto read = read_envelope(write_envelope(envelope));
    ASSERT_TRUE(read.ok()) << read.error();
    EXPECT_EQ(read->payload_type, envelope.payload_type);
    EXPECT_EQ(read->payload, envelope.payload);
    ASSERT_EQ(read->signatures.size(), 2u);
    EXPECT_EQ(read->signatures[0].key_id, "ab12");
    EXPECT_EQ(read->signatures[0].signature, std::string(64, '\x07'));
    EXPECT_EQ(read->signatures[1].signature, "\x01\x02");
    auto restated = read_statement(read->payload);
    ASSERT_TRUE(restated.ok()) << restated.error();
    EXPECT_EQ(write_statement(*restated), write_statement(statement));

    const std::string type = R"("payloadType":"application/vnd.morvane.document-statement+json")";
    struct Case {
        std::string text;
        std::string error;
    } cases[] = {
        {"<html>", "unreadable envelope: "},
        {"{" + type + R"(,"signatures":[{"sig":"AA=="}]})", "unreadable envelope: "},
        {R"({"payloadType":"text/plain","payload":"","signatures":[{"sig":"AA=="}]})",
         R"(unexpected payload type "text/plain")"},
        {"{" + type + R"(,"payload":"e30","signatures":[{"sig":"AA=="}]})",
         "unreadable envelope: the payload is not base64"},
        {"{" + type + R"(,"payload":"e30=","signatures":[]})", "unreadable envelope: no signatures"},
        {"{" + type + R"(,"payload":"e30=","signatures":[{"keyid":"k","sig":"A-=="}]})",
         "unreadable envelope: a signature is not base64"},
    };
    for (const auto& c : cases) {
        auto refused = read_envelope(c.text);
        ASSERT_FALSE(refused.ok()) << c.text;
        EXPECT_EQ(refused.error().substr(0, c.error.size()), c.error) << refused.error();
    }
}

TEST(PublisherEnvelope, StatementTimesAreWholeUtcSeconds) {
    using namespace std::chrono;
    const std::pair<const char*, sys_seconds> readable[] = {
        {"2027-01-31T12:00:00Z", sys_days{year{2027} / 1 / 31} + 12h},
        {"2024-02-29T23:59:59Z", sys_days{year{2024} / 2 / 29} + 23h + 59min + 59s},
        {"1970-01-01T00:00:00Z", sys_seconds{}},
    };
    for (const auto& [text, time] : readable) {
        auto read = read_utc_time(text);
        ASSERT_TRUE(read.ok()) << text;
        EXPECT_EQ(*read, time);
        EXPECT_EQ(write_utc_time(time), text);
    }
    for (const char* text : {"2027-01-31T12:00:00", "2027-01-31 12:00:00Z", "2027-01-31T12:00:00+00:00",
                             "2023-02-29T00:00:00Z", "2027-13-01T00:00:00Z", "2027-01-31T24:00:00Z",
                             "2027-01-31T12:00:60Z", "+027-01-31T12:00:00Z", "2027-01-31T12:00:00.5Z"}) {
        auto refused = read_utc_time(text);
        ASSERT_FALSE(refused.ok()) << text;
        EXPECT_EQ(refused.error(),
                  "invalid time \"" + std::string(text) + "\", expected YYYY-MM-DDTHH:MM:SSZ");
    }
}

}  // namespace
}  // namespace morvane
