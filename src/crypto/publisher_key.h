#pragma once

#include <string>
#include <string_view>

#include "platform/result.h"

namespace morvane {

// The Ed25519 keys of a publisher of the website's documents. This header's one
// source is the only code that knows how keys are read, made and used, so that a
// system with another cryptography library supplies just that file.

// A public key the launcher trusts.
class PublisherKey {
public:
    // Reads a public key in PEM form ("-----BEGIN PUBLIC KEY-----", the form the
    // publisher's keygen writes). Failure text: "Unusable publisher key: {}".
    static Result<PublisherKey> parse(std::string_view pem);
    // Takes the key's 32 raw bytes, as metadata writes them (in hexadecimal).
    static Result<PublisherKey> from_raw(std::string_view raw);

    // The lower-case hexadecimal SHA-256 of the key's DER encoding, as envelopes name it.
    const std::string& key_id() const { return m_key_id; }
    const std::string& raw() const { return m_raw; }

    // Whether the signature is this key's Ed25519 signature of the message.
    bool verify(std::string_view message, std::string_view signature) const;

private:
    PublisherKey(std::string raw, std::string key_id) : m_raw(std::move(raw)), m_key_id(std::move(key_id)) {}

    std::string m_raw;  // the 32 bytes of the public key
    std::string m_key_id;
};

// A private key the publishing tool signs with; the launcher itself never holds one.
class PublisherSigningKey {
public:
    static Result<PublisherSigningKey> generate();
    // Reads a private key in PEM form ("-----BEGIN PRIVATE KEY-----"). Failure text:
    // "Unusable signing key: {}".
    static Result<PublisherSigningKey> parse(std::string_view pem);

    const std::string& private_pem() const { return m_private_pem; }
    const std::string& public_pem() const { return m_public_pem; }
    const std::string& key_id() const { return m_key_id; }
    // The 32 raw bytes of the public key.
    const std::string& public_raw() const { return m_public_raw; }

    Result<std::string> sign(std::string_view message) const;

private:
    PublisherSigningKey(std::string raw, std::string public_raw, std::string private_pem,
                        std::string public_pem, std::string key_id)
        : m_raw(std::move(raw)),
          m_public_raw(std::move(public_raw)),
          m_private_pem(std::move(private_pem)),
          m_public_pem(std::move(public_pem)),
          m_key_id(std::move(key_id)) {}

    std::string m_raw;  // the 32 bytes of the private key
    std::string m_public_raw;
    std::string m_private_pem;
    std::string m_public_pem;
    std::string m_key_id;
};

}  // namespace morvane
