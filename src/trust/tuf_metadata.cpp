#include "trust/tuf_metadata.h"

#include <set>

#include "core/record_reader.h"
#include "crypto/hex_text.h"
#include "crypto/sha256.h"
#include "trust/canonical_json.h"
#include "trust/utc_time.h"

namespace morvane {
namespace {

constexpr std::string_view kSupportedSpecMajor = "1.";

struct EncodedSignature {
    std::string keyid;
    std::string sig;
};

Status read_value(const Json& value, EncodedSignature& target) {
    return RecordReader("Signature").required("keyid", target.keyid).required("sig", target.sig).read(value);
}

struct Frame {
    Json signed_part;
    std::vector<EncodedSignature> signatures;
};

Status read_value(const Json& value, Frame& target) {
    return RecordReader("Metadata")
        .required("signed", target.signed_part)
        .required("signatures", target.signatures)
        .read(value);
}

struct Header {
    std::string type;
    std::string spec_version;
    std::uint64_t version = 0;
    std::string expires;
};

Status read_value(const Json& value, Header& target) {
    return RecordReader("Signed")
        .required("_type", target.type)
        .required("spec_version", target.spec_version)
        .required("version", target.version)
        .required("expires", target.expires)
        .read(value);
}

Result<MetadataHeader> read_header(const Json& signed_part, TufRole role) {
    auto header = MORVANE_TRY(read_as<Header>(signed_part));
    if (header.type != tuf_role_name(role))
        return make_error("the document is " + dump_compact(Json(header.type)) + ", not " +
                          std::string(tuf_role_name(role)));
    if (header.spec_version.rfind(kSupportedSpecMajor, 0) != 0)
        return make_error("unsupported specification version " + dump_compact(Json(header.spec_version)));
    if (header.version == 0) return make_error("version 0");
    auto expires = MORVANE_TRY(read_utc_time(header.expires));
    return MetadataHeader{header.version, expires, header.expires};
}

struct EncodedKey {
    std::string keytype;
    std::string scheme;
    Json keyval;
};

Status read_value(const Json& value, EncodedKey& target) {
    return RecordReader("Key")
        .required("keytype", target.keytype)
        .required("scheme", target.scheme)
        .required("keyval", target.keyval)
        .read(value);
}

struct KeyValue {
    std::string public_key;
};

Status read_value(const Json& value, KeyValue& target) {
    return RecordReader("KeyValue").required("public", target.public_key).read(value);
}

// A key's id is the SHA-256 of its canonical form, so one key cannot stand under
// several ids; keys of another kind are left out: they cannot count towards any
// threshold here.
Status read_keys(const Json& value, MetadataKeys& keys) {
    if (!value.is_object()) return invalid_type(value, "a map");
    for (const auto& [key_id, member] : value.get_ref<const Json::object_t&>()) {
        auto key = MORVANE_TRY(read_as<EncodedKey>(member));
        std::optional<MetadataKey> parsed;
        if (MetadataKey::supports(key.keytype, key.scheme)) {
            auto public_text = MORVANE_TRY(read_as<KeyValue>(key.keyval)).public_key;
            auto read = MetadataKey::read(key.keytype, key.scheme, public_text);
            if (!read.ok()) return make_error("key " + key_id + ": " + read.error());
            parsed = std::move(read).value();
        }
        auto canonical = canonical_json(member);
        if (!canonical.ok() || sha256_hex(*canonical) != key_id)
            return make_error("key " + key_id + ": the id is not the key's SHA-256");
        if (!parsed) continue;
        keys.emplace(key_id, std::move(*parsed));
    }
    return {};
}

struct EncodedRoot {
    bool consistent_snapshot = false;
    Json keys;
    Json roles;
};

Status read_value(const Json& value, EncodedRoot& target) {
    return RecordReader("Root")
        .required("consistent_snapshot", target.consistent_snapshot)
        .required("keys", target.keys)
        .required("roles", target.roles)
        .read(value);
}

Status read_roles(const Json& value, std::map<TufRole, RoleKeys>& roles) {
    if (!value.is_object()) return invalid_type(value, "a map");
    for (TufRole role : {TufRole::Root, TufRole::Timestamp, TufRole::Snapshot, TufRole::Targets}) {
        const Json* member = find_last_member(value, tuf_role_name(role));
        if (member == nullptr) return make_error("no " + std::string(tuf_role_name(role)) + " role");
        auto keys = read_as<RoleKeys>(*member);
        if (!keys.ok()) return make_error(std::string(tuf_role_name(role)) + " role: " + keys.error());
        roles[role] = std::move(keys).value();
    }
    return {};
}

struct Hashes {
    std::optional<std::string> sha256;
    std::optional<std::string> sha512;
};

Status read_digest(std::optional<std::string>& digest, std::size_t size, std::string_view name) {
    if (!digest) return {};
    auto bytes = hex_bytes(*digest);
    if (!bytes || bytes->size() != size)
        return make_error("the " + std::string(name) + " is not " + std::to_string(size * 2) +
                          " hexadecimal digits");
    digest = hex_text(*bytes);
    return {};
}

// Digests of other algorithms are left out; an entry with none at all says nothing
// of the bytes and is refused.
Status read_value(const Json& value, Hashes& target) {
    MORVANE_TRY_STATUS(RecordReader("Hashes")
                           .optional("sha256", target.sha256)
                           .optional("sha512", target.sha512)
                           .read(value));
    if (value.empty()) return make_error("no hashes");
    MORVANE_TRY_STATUS(read_digest(target.sha256, 32, "SHA-256"));
    return read_digest(target.sha512, 64, "SHA-512");
}

template <typename Entry>
Status read_entries(const Json& value, std::map<std::string, Entry>& entries) {
    if (!value.is_object()) return invalid_type(value, "a map");
    for (const auto& [name, member] : value.get_ref<const Json::object_t&>()) {
        auto entry = read_as<Entry>(member);
        if (!entry.ok()) return make_error(dump_compact(Json(name)) + ": " + entry.error());
        entries[name] = std::move(entry).value();
    }
    return {};
}

Status read_meta(const Json& signed_part, std::map<std::string, MetaFile>& meta) {
    Json value;
    MORVANE_TRY_STATUS(RecordReader("Meta").required("meta", value).read(signed_part));
    return read_entries(value, meta);
}

struct EncodedDelegatedRole {
    std::string name;
    RoleKeys keys;
    bool terminating = false;
    std::optional<Json> paths;
    std::optional<Json> path_hash_prefixes;
};

Status read_value(const Json& value, EncodedDelegatedRole& target) {
    MORVANE_TRY_STATUS(RecordReader("DelegatedRole")
                           .required("name", target.name)
                           .required("terminating", target.terminating)
                           .optional("paths", target.paths)
                           .optional("path_hash_prefixes", target.path_hash_prefixes)
                           .read(value));
    if (target.paths.has_value() == target.path_hash_prefixes.has_value())
        return make_error("role " + dump_compact(Json(target.name)) +
                          ": not one of paths and path_hash_prefixes");
    return read_value(value, target.keys);
}

struct EncodedDelegations {
    Json keys;
    std::optional<Json> roles;
};

Status read_value(const Json& value, EncodedDelegations& target) {
    return RecordReader("Delegations")
        .required("keys", target.keys)
        .optional("roles", target.roles)
        .read(value);
}

// Roles named after a top-level role, or twice, would make a delegated document
// stand for another one; such a delegator is refused. Delegations by hash bins
// ("succinct_roles") come without "roles" and delegate nothing here.
Status read_delegations(const Json& signed_part, Delegations& delegations) {
    std::optional<EncodedDelegations> encoded;
    MORVANE_TRY_STATUS(RecordReader("Targets").optional("delegations", encoded).read(signed_part));
    if (!encoded) return {};
    MORVANE_TRY_STATUS(read_keys(encoded->keys, delegations.keys));
    if (!encoded->roles) return {};
    auto roles = MORVANE_TRY(read_as<std::vector<EncodedDelegatedRole>>(*encoded->roles));
    std::set<std::string> names;
    for (EncodedDelegatedRole& role : roles) {
        for (TufRole top : {TufRole::Root, TufRole::Timestamp, TufRole::Snapshot, TufRole::Targets})
            if (role.name == tuf_role_name(top)) return make_error("a delegated role is named " + role.name);
        if (!names.insert(role.name).second)
            return make_error("the role " + dump_compact(Json(role.name)) + " is delegated twice");
        DelegatedRole delegated{std::move(role.name), std::move(role.keys), role.terminating, {}, {}};
        if (role.paths) delegated.paths = MORVANE_TRY(read_as<std::vector<std::string>>(*role.paths));
        if (role.path_hash_prefixes)
            delegated.path_hash_prefixes =
                MORVANE_TRY(read_as<std::vector<std::string>>(*role.path_hash_prefixes));
        delegations.roles.push_back(std::move(delegated));
    }
    return {};
}

Error unreadable(TufRole role, const std::string& why) {
    return make_error("unreadable " + std::string(tuf_role_name(role)) + ": " + why);
}

}  // namespace

Status read_value(const Json& value, RoleKeys& target) {
    MORVANE_TRY_STATUS(RecordReader("Role")
                           .required("keyids", target.key_ids)
                           .required("threshold", target.threshold)
                           .read(value));
    if (target.threshold == 0) return make_error("threshold 0");
    return {};
}

Status read_value(const Json& value, MetaFile& target) {
    std::optional<Hashes> hashes;
    MORVANE_TRY_STATUS(RecordReader("MetaFile")
                           .required("version", target.version)
                           .optional("length", target.length)
                           .optional("hashes", hashes)
                           .read(value));
    if (hashes) target.sha256 = hashes->sha256;
    return {};
}

Status read_value(const Json& value, TargetFile& target) {
    Hashes hashes;
    MORVANE_TRY_STATUS(
        RecordReader("TargetFile").required("length", target.length).required("hashes", hashes).read(value));
    target.sha256 = std::move(hashes.sha256);
    target.sha512 = std::move(hashes.sha512);
    return {};
}

std::string_view tuf_role_name(TufRole role) {
    switch (role) {
        case TufRole::Root:
            return "root";
        case TufRole::Timestamp:
            return "timestamp";
        case TufRole::Snapshot:
            return "snapshot";
        case TufRole::Targets:
            return "targets";
    }
    return "";
}

std::uint64_t metadata_limit(TufRole role) {
    switch (role) {
        case TufRole::Root:
            return kRootMetadataLimit;
        case TufRole::Timestamp:
            return kTimestampMetadataLimit;
        case TufRole::Snapshot:
            return kSnapshotMetadataLimit;
        case TufRole::Targets:
            return kTargetsMetadataLimit;
    }
    return 0;
}

Result<SignedMetadata> read_signed_metadata(std::string_view text) {
    auto json = parse_json(text);
    if (!json.ok()) return make_error("unreadable metadata: " + json.error());
    auto frame = read_as<Frame>(*json);
    if (!frame.ok()) return make_error("unreadable metadata: " + frame.error());
    if (!frame->signed_part.is_object()) return make_error("unreadable metadata: \"signed\" is not a map");
    auto canonical = canonical_json(frame->signed_part);
    if (!canonical.ok()) return make_error("unreadable metadata: " + canonical.error());
    SignedMetadata document{std::move(frame->signed_part), std::move(canonical).value(), {}};
    std::set<std::string> signers;
    for (EncodedSignature& signature : frame->signatures) {
        // One signature a key: a list naming a key twice is a list that tries to count it twice.
        if (!signers.insert(signature.keyid).second)
            return make_error("unreadable metadata: the key " + signature.keyid + " signs twice");
        document.signatures.push_back({std::move(signature.keyid), hex_bytes(signature.sig).value_or("")});
    }
    return document;
}

Result<RootMetadata> read_root(const SignedMetadata& document) {
    RootMetadata root;
    auto header = read_header(document.signed_part, TufRole::Root);
    if (!header.ok()) return unreadable(TufRole::Root, header.error());
    root.header = std::move(header).value();
    auto encoded = read_as<EncodedRoot>(document.signed_part);
    if (!encoded.ok()) return unreadable(TufRole::Root, encoded.error());
    root.consistent_snapshot = encoded->consistent_snapshot;
    if (auto keys = read_keys(encoded->keys, root.keys); !keys.ok())
        return unreadable(TufRole::Root, keys.error());
    if (auto roles = read_roles(encoded->roles, root.roles); !roles.ok())
        return unreadable(TufRole::Root, roles.error());
    return root;
}

Result<TimestampMetadata> read_timestamp(const SignedMetadata& document) {
    TimestampMetadata timestamp;
    auto header = read_header(document.signed_part, TufRole::Timestamp);
    if (!header.ok()) return unreadable(TufRole::Timestamp, header.error());
    timestamp.header = std::move(header).value();
    std::map<std::string, MetaFile> meta;
    if (auto read = read_meta(document.signed_part, meta); !read.ok())
        return unreadable(TufRole::Timestamp, read.error());
    auto snapshot = meta.find("snapshot.json");
    if (snapshot == meta.end()) return unreadable(TufRole::Timestamp, "no snapshot.json");
    timestamp.snapshot = snapshot->second;
    return timestamp;
}

Result<SnapshotMetadata> read_snapshot(const SignedMetadata& document) {
    SnapshotMetadata snapshot;
    auto header = read_header(document.signed_part, TufRole::Snapshot);
    if (!header.ok()) return unreadable(TufRole::Snapshot, header.error());
    snapshot.header = std::move(header).value();
    if (auto read = read_meta(document.signed_part, snapshot.meta); !read.ok())
        return unreadable(TufRole::Snapshot, read.error());
    if (!snapshot.meta.contains("targets.json")) return unreadable(TufRole::Snapshot, "no targets.json");
    return snapshot;
}

Result<TargetsMetadata> read_targets(const SignedMetadata& document) {
    TargetsMetadata targets;
    auto header = read_header(document.signed_part, TufRole::Targets);
    if (!header.ok()) return unreadable(TufRole::Targets, header.error());
    targets.header = std::move(header).value();
    Json entries;
    auto read = RecordReader("Targets").required("targets", entries).read(document.signed_part);
    if (read.ok()) read = read_entries(entries, targets.targets);
    if (read.ok()) read = read_delegations(document.signed_part, targets.delegations);
    if (!read.ok()) return unreadable(TufRole::Targets, read.error());
    return targets;
}

Status check_signed_by(const SignedMetadata& document, const MetadataKeys& keys, const RoleKeys& role,
                       std::string_view role_name) {
    std::set<std::string> counted_keys;  // by the key's bytes: one key under two ids counts once
    for (const std::string& key_id : std::set<std::string>(role.key_ids.begin(), role.key_ids.end())) {
        auto key = keys.find(key_id);
        if (key == keys.end()) continue;
        for (const TufSignature& signature : document.signatures) {
            if (signature.key_id != key_id) continue;
            if (key->second.verify(document.canonical, signature.bytes))
                counted_keys.insert(key->second.identity());
            break;
        }
    }
    if (counted_keys.size() >= role.threshold) return {};
    return make_error(std::string(role_name) + " is signed by " + std::to_string(counted_keys.size()) +
                      " of its keys, " + std::to_string(role.threshold) + " needed");
}

Status check_signed_by(const SignedMetadata& document, const RootMetadata& root, TufRole role) {
    return check_signed_by(document, root.keys, root.roles.at(role), tuf_role_name(role));
}

Result<RootMetadata> read_self_signed_root(std::string_view text) {
    auto document = MORVANE_TRY(read_signed_metadata(text));
    auto root = MORVANE_TRY(read_root(document));
    MORVANE_TRY_STATUS(check_signed_by(document, root, TufRole::Root));
    return root;
}

}  // namespace morvane
