#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "platform/result.h"

namespace morvane {

// The signature document served beside each of the website's documents, at the
// document's address plus ".sig": a DSSE envelope whose payload is a statement about
// that one document.
inline constexpr std::string_view kSignatureSuffix = ".sig";
inline constexpr std::string_view kStatementPayloadType = "application/vnd.morvane.document-statement+json";

struct EnvelopeSignature {
    std::string key_id;     // may be empty: then every trusted key is tried
    std::string signature;  // the raw bytes
};

struct Envelope {
    std::string payload_type;
    std::string payload;  // the raw bytes the signatures are made over
    std::vector<EnvelopeSignature> signatures;
};

// What the publisher vouches for: one document at one path, its exact bytes, the
// publication it belongs to and how long the vouching holds.
struct DocumentStatement {
    std::string path;  // the document's address path, "/manifest.json"
    std::uint64_t length = 0;
    std::string sha256;  // lower-case hexadecimal
    std::uint64_t serial = 0;
    std::string expires;  // ISO 8601 UTC, "2027-01-31T12:00:00Z"
};

// The bytes a DSSE signature is made over:
// "DSSEv1" SP LEN(type) SP type SP LEN(payload) SP payload.
std::string pre_authentication_encoding(std::string_view payload_type, std::string_view payload);

// Reads an envelope: payloadType, base64 payload and at least one signature with a
// base64 sig. The failure texts say what is wrong, for "Signature check failed".
Result<Envelope> read_envelope(std::string_view text);
std::string write_envelope(const Envelope& envelope);

Status read_value(const Json& value, DocumentStatement& target);
Result<DocumentStatement> read_statement(std::string_view payload);
std::string write_statement(const DocumentStatement& statement);

// Times in the one form statements use: "YYYY-MM-DDTHH:MM:SSZ".
Result<std::chrono::sys_seconds> read_utc_time(std::string_view text);
std::string write_utc_time(std::chrono::sys_seconds time);

}  // namespace morvane
