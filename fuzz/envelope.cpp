// Reads a signature document as the launcher does before it trusts a website
// document: the envelope, then the statement in its payload. What reads must write
// back to the same envelope and the same expiry, and checking a signature over it
// with a publisher key must answer rather than crash.
#include <cstdint>
#include <string>

#include "fuzz_check.h"
#include "updates/publisher_envelope.h"
#include "updates/publisher_key.h"

namespace {

constexpr const char* kPublicKey =
    "-----BEGIN PUBLIC KEY-----\n"
    "MCowBQYDK2VwAyEAR94N7KzTvBz/XGSzpMe1D0zUyXcMEuyz0ioFOsQmSx0=\n"
    "-----END PUBLIC KEY-----\n";

bool same(const morvane::Envelope& a, const morvane::Envelope& b) {
    if (a.payload_type != b.payload_type || a.payload != b.payload ||
        a.signatures.size() != b.signatures.size())
        return false;
    for (size_t i = 0; i < a.signatures.size(); ++i)
        if (a.signatures[i].key_id != b.signatures[i].key_id ||
            a.signatures[i].signature != b.signatures[i].signature)
            return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    using namespace morvane;
    static const PublisherKey key = PublisherKey::parse(kPublicKey).value();
    auto envelope = read_envelope(fuzz::as_text(data, size));
    if (!envelope.ok()) return 0;
    auto again = read_envelope(write_envelope(*envelope));
    fuzz::check(again.ok() && same(*envelope, *again), "an envelope does not read back as it was written");

    const std::string signed_bytes = pre_authentication_encoding(envelope->payload_type, envelope->payload);
    fuzz::check(signed_bytes.size() > envelope->payload.size() + envelope->payload_type.size(),
                "the signed bytes leave out the payload or its type");
    for (const auto& signature : envelope->signatures) (void)key.verify(signed_bytes, signature.signature);

    auto statement = read_statement(envelope->payload);
    if (!statement.ok()) return 0;
    auto expires = read_utc_time(statement->expires);
    fuzz::check(expires.ok() && write_utc_time(*expires) == statement->expires,
                "a statement's expiry does not write back as it was read");
    auto restated = read_statement(write_statement(*statement));
    fuzz::check(restated.ok() && restated->path == statement->path && restated->length == statement->length &&
                    restated->sha256 == statement->sha256 && restated->serial == statement->serial &&
                    restated->expires == statement->expires,
                "a statement does not read back as it was written");
    return 0;
}
