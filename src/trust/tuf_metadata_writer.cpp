#include "trust/tuf_metadata_writer.h"

#include "crypto/hex_text.h"
#include "crypto/sha256.h"
#include "trust/canonical_json.h"
#include "trust/utc_time.h"

namespace morvane {
namespace {

Json header(TufRole role, const MetadataStamp& stamp) {
    Json body = Json::object();
    body["_type"] = tuf_role_name(role);
    body["spec_version"] = kTufSpecVersion;
    body["version"] = stamp.version;
    body["expires"] = write_utc_time(stamp.expires);
    return body;
}

Json meta_file(const MetaFile& file) {
    Json entry = Json::object();
    entry["version"] = file.version;
    if (file.length) entry["length"] = *file.length;
    if (file.sha256) entry["hashes"] = Json{{"sha256", *file.sha256}};
    return entry;
}

}  // namespace

Json tuf_key(std::string_view public_raw) {
    return Json{
        {"keytype", "ed25519"}, {"scheme", "ed25519"}, {"keyval", Json{{"public", hex_text(public_raw)}}}};
}

std::string tuf_key_id(std::string_view public_raw) {
    // A key object of strings always has a canonical form.
    return sha256_hex(canonical_json(tuf_key(public_raw)).value());
}

Json root_body(const MetadataStamp& stamp, const std::map<TufRole, RootKeys>& roles,
               bool consistent_snapshot) {
    Json body = header(TufRole::Root, stamp);
    body["consistent_snapshot"] = consistent_snapshot;
    Json keys = Json::object();
    Json role_entries = Json::object();
    for (const auto& [role, role_keys] : roles) {
        Json key_ids = Json::array();
        for (const std::string& raw : role_keys.public_raws) {
            keys[tuf_key_id(raw)] = tuf_key(raw);
            key_ids.push_back(tuf_key_id(raw));
        }
        role_entries[tuf_role_name(role)] = Json{{"keyids", key_ids}, {"threshold", role_keys.threshold}};
    }
    body["keys"] = std::move(keys);
    body["roles"] = std::move(role_entries);
    return body;
}

Json timestamp_body(const MetadataStamp& stamp, const MetaFile& snapshot) {
    Json body = header(TufRole::Timestamp, stamp);
    body["meta"] = Json{{"snapshot.json", meta_file(snapshot)}};
    return body;
}

Json snapshot_body(const MetadataStamp& stamp, const MetaFile& targets) {
    Json body = header(TufRole::Snapshot, stamp);
    body["meta"] = Json{{"targets.json", meta_file(targets)}};
    return body;
}

Json targets_body(const MetadataStamp& stamp, const std::map<std::string, TargetFile>& targets) {
    Json body = header(TufRole::Targets, stamp);
    Json entries = Json::object();
    for (const auto& [path, target] : targets) {
        Json hashes = Json::object();
        if (target.sha256) hashes["sha256"] = *target.sha256;
        if (target.sha512) hashes["sha512"] = *target.sha512;
        entries[path] = Json{{"length", target.length}, {"hashes", std::move(hashes)}};
    }
    body["targets"] = std::move(entries);
    return body;
}

MetaFile describe_metadata(std::uint64_t version, std::string_view text) {
    return MetaFile{version, text.size(), sha256_hex(text)};
}

Result<std::string> sign_metadata(const Json& body, const std::vector<const PublisherSigningKey*>& keys) {
    auto canonical = canonical_json(body);
    if (!canonical.ok()) return make_error("cannot sign the metadata: " + canonical.error());
    Json signatures = Json::array();
    for (const PublisherSigningKey* key : keys) {
        auto signature = MORVANE_TRY(key->sign(*canonical));
        signatures.push_back(Json{{"keyid", tuf_key_id(key->public_raw())}, {"sig", hex_text(signature)}});
    }
    return dump_pretty(Json{{"signatures", std::move(signatures)}, {"signed", body}});
}

}  // namespace morvane
