#include "updates/publisher_envelope.h"

#include <cstdio>

#include "core/base64.h"
#include "core/json.h"
#include "core/record_reader.h"

namespace morvane {
namespace {

struct EncodedSignature {
    std::string keyid;
    std::string sig;
};

Status read_value(const Json& value, EncodedSignature& target) {
    return RecordReader("Signature").optional("keyid", target.keyid).required("sig", target.sig).read(value);
}

struct EncodedEnvelope {
    std::string payload_type;
    std::string payload;
    std::vector<EncodedSignature> signatures;
};

Status read_value(const Json& value, EncodedEnvelope& target) {
    return RecordReader("Envelope")
        .required("payloadType", target.payload_type)
        .required("payload", target.payload)
        .required("signatures", target.signatures)
        .read(value);
}

// Reads exactly `width` decimal digits.
bool read_digits(std::string_view text, size_t at, size_t width, int& value) {
    value = 0;
    for (size_t i = at; i < at + width; ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        value = value * 10 + (text[i] - '0');
    }
    return true;
}

}  // namespace

Status read_value(const Json& value, DocumentStatement& target) {
    return RecordReader("DocumentStatement")
        .required("path", target.path)
        .required("length", target.length)
        .required("sha256", target.sha256)
        .required("serial", target.serial)
        .required("expires", target.expires)
        .read(value);
}

std::string pre_authentication_encoding(std::string_view payload_type, std::string_view payload) {
    std::string encoded = "DSSEv1 " + std::to_string(payload_type.size()) + " ";
    encoded.append(payload_type);
    encoded += " " + std::to_string(payload.size()) + " ";
    encoded.append(payload);
    return encoded;
}

Result<Envelope> read_envelope(std::string_view text) {
    auto json = parse_json(text);
    if (!json.ok()) return make_error("unreadable envelope: " + json.error());
    auto encoded = read_as<EncodedEnvelope>(*json);
    if (!encoded.ok()) return make_error("unreadable envelope: " + encoded.error());
    if (encoded->payload_type != kStatementPayloadType)
        return make_error("unexpected payload type " + dump_compact(Json(encoded->payload_type)));
    auto payload = base64_decode(encoded->payload);
    if (!payload) return make_error("unreadable envelope: the payload is not base64");
    if (encoded->signatures.empty()) return make_error("unreadable envelope: no signatures");
    Envelope envelope{std::move(encoded->payload_type), std::move(*payload), {}};
    for (auto& signature : encoded->signatures) {
        auto bytes = base64_decode(signature.sig);
        if (!bytes) return make_error("unreadable envelope: a signature is not base64");
        envelope.signatures.push_back({std::move(signature.keyid), std::move(*bytes)});
    }
    return envelope;
}

std::string write_envelope(const Envelope& envelope) {
    Json signatures = Json::array();
    for (const auto& signature : envelope.signatures)
        signatures.push_back(Json{{"keyid", signature.key_id}, {"sig", base64_encode(signature.signature)}});
    Json document = Json::object();
    document["payloadType"] = envelope.payload_type;
    document["payload"] = base64_encode(envelope.payload);
    document["signatures"] = std::move(signatures);
    return dump_pretty(document);
}

Result<DocumentStatement> read_statement(std::string_view payload) {
    auto json = parse_json(payload);
    if (!json.ok()) return make_error("unreadable statement: " + json.error());
    auto statement = read_as<DocumentStatement>(*json);
    if (!statement.ok()) return make_error("unreadable statement: " + statement.error());
    if (auto expires = read_utc_time(statement->expires); !expires.ok())
        return make_error("unreadable statement: " + expires.error());
    return statement;
}

std::string write_statement(const DocumentStatement& statement) {
    Json document = Json::object();
    document["path"] = statement.path;
    document["length"] = statement.length;
    document["sha256"] = statement.sha256;
    document["serial"] = statement.serial;
    document["expires"] = statement.expires;
    return dump_pretty(document);
}

Result<std::chrono::sys_seconds> read_utc_time(std::string_view text) {
    using namespace std::chrono;
    const Error invalid = make_error("invalid time " + dump_compact(Json(std::string(text))) +
                                     ", expected YYYY-MM-DDTHH:MM:SSZ");
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    if (text.size() != 20 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' ||
        text[16] != ':' || text[19] != 'Z')
        return invalid;
    if (!read_digits(text, 0, 4, year) || !read_digits(text, 5, 2, month) || !read_digits(text, 8, 2, day) ||
        !read_digits(text, 11, 2, hour) || !read_digits(text, 14, 2, minute) ||
        !read_digits(text, 17, 2, second))
        return invalid;
    const year_month_day date{std::chrono::year{year}, std::chrono::month{static_cast<unsigned>(month)},
                              std::chrono::day{static_cast<unsigned>(day)}};
    if (!date.ok() || hour > 23 || minute > 59 || second > 59) return invalid;
    return sys_days{date} + hours{hour} + minutes{minute} + seconds{second};
}

std::string write_utc_time(std::chrono::sys_seconds time) {
    using namespace std::chrono;
    const auto day = floor<days>(time);
    const year_month_day date{day};
    const hh_mm_ss clock{time - day};
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                  static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
                  static_cast<int>(clock.seconds().count()));
    return text;
}

}  // namespace morvane
