#include "updates/document_signature.h"

#include <chrono>
#include <optional>
#include <variant>
#include <vector>

#include "updates/publisher_envelope.h"
#include "updates/publisher_key.h"
#include "updates/publisher_serials.h"
#include "updates/sha256.h"

namespace morvane {
namespace {

// The path of an address as a statement names it: from the first "/" after the
// authority up to the query or fragment; "/" when the address has none.
std::string address_path(std::string_view address) {
    auto scheme_end = address.find("://");
    auto authority = scheme_end == std::string_view::npos ? 0 : scheme_end + 3;
    auto start = address.find('/', authority);
    if (start == std::string_view::npos) return "/";
    auto end = address.find_first_of("?#", start);
    return std::string(address.substr(start, end == std::string_view::npos ? end : end - start));
}

Result<std::string> fetch_envelope_text(HttpClient& client, const std::string& address) {
    auto answer = client.get(address + std::string(kSignatureSuffix));
    if (const auto* failure = std::get_if<HttpFailure>(&answer))
        return make_error("no signature document: " + failure->message);
    auto& response = std::get<HttpResponse>(answer);
    if (response.head.status < 200 || response.head.status > 299)
        return make_error("no signature document: HTTP " + std::to_string(response.head.status) + " " +
                          response.head.reason_phrase);
    return std::move(response.body);
}

// The statement, once a signature by a trusted key vouches for the payload.
Result<DocumentStatement> trusted_statement(const Envelope& envelope, const Settings& settings) {
    std::vector<PublisherKey> keys;
    for (const std::string& pem : settings.publisher_keys)
        if (auto key = PublisherKey::parse(pem); key.ok()) keys.push_back(std::move(key).value());
    const std::string signed_bytes = pre_authentication_encoding(envelope.payload_type, envelope.payload);
    std::optional<std::string> failed_key;
    for (const EnvelopeSignature& signature : envelope.signatures) {
        for (const PublisherKey& key : keys) {
            if (!signature.key_id.empty() && signature.key_id != key.key_id()) continue;
            if (key.verify(signed_bytes, signature.signature)) return read_statement(envelope.payload);
            if (!signature.key_id.empty()) failed_key = key.key_id();
        }
    }
    if (failed_key) return make_error("the signature by key " + *failed_key + " does not verify");
    return make_error("not signed by a trusted publisher key");
}

Status check_statement(const DocumentStatement& statement, const std::string& path, std::string_view body,
                       std::uint64_t highest_seen) {
    if (statement.path != path) return make_error("signed for " + statement.path + ", not " + path);
    if (statement.length != body.size())
        return make_error("the document has " + std::to_string(body.size()) + " bytes, signed " +
                          std::to_string(statement.length));
    if (auto digest = sha256_hex(body); digest != statement.sha256)
        return make_error("the document's SHA-256 is " + digest + ", signed " + statement.sha256);
    // read_statement has already refused a statement whose time does not read.
    auto expires = read_utc_time(statement.expires);
    if (!expires.ok() || *expires <= std::chrono::system_clock::now())
        return make_error("expired on " + statement.expires);
    if (statement.serial < highest_seen)
        return make_error("serial " + std::to_string(statement.serial) + " is older than serial " +
                          std::to_string(highest_seen) + " already seen");
    return {};
}

Status verify(HttpClient& client, const Settings& settings, const Folders& folders,
              const std::string& address, std::string_view body) {
    auto envelope = read_envelope(MORVANE_TRY(fetch_envelope_text(client, address)));
    if (!envelope.ok()) return std::move(envelope).take_error();
    auto statement = MORVANE_TRY(trusted_statement(*envelope, settings));
    const std::string path = address_path(address);
    MORVANE_TRY_STATUS(check_statement(statement, path, body, highest_seen_serial(folders, path)));
    record_seen_serial(folders, path, statement.serial);
    return {};
}

}  // namespace

Status check_document_signature(HttpClient& client, const Settings& settings, const Folders& folders,
                                const std::string& address, std::string_view body) {
    if (settings.publisher_keys.empty()) return {};
    auto verified = verify(client, settings, folders, address, body);
    if (!verified.ok()) return make_error("Signature check failed for " + address + ": " + verified.error());
    return {};
}

}  // namespace morvane
