#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "crypto/metadata_key.h"
#include "platform/result.h"

namespace morvane {

// The update framework's metadata: four roles, each a JSON document whose "signed"
// part is signed in its canonical form by a threshold of the keys the root names for
// the role, and targets roles the targets delegate to, signed by the keys their
// delegator names. Only what the launcher acts on is read; other fields are kept in
// the signed bytes and otherwise ignored.
enum class TufRole { Root, Timestamp, Snapshot, Targets };
std::string_view tuf_role_name(TufRole role);

// The most each document may be, read before anything in it is looked at.
inline constexpr std::uint64_t kRootMetadataLimit = std::uint64_t{512} * 1024;
inline constexpr std::uint64_t kTimestampMetadataLimit = std::uint64_t{16} * 1024;
inline constexpr std::uint64_t kSnapshotMetadataLimit = 2'000'000;
inline constexpr std::uint64_t kTargetsMetadataLimit = 5'000'000;
std::uint64_t metadata_limit(TufRole role);

struct TufSignature {
    std::string key_id;
    std::string bytes;  // empty when the document's text was not hexadecimal
};

// A document as fetched: its signed part, the canonical bytes the signatures cover,
// and the signatures.
struct SignedMetadata {
    Json signed_part;
    std::string canonical;
    std::vector<TufSignature> signatures;
};

struct MetadataHeader {
    std::uint64_t version = 0;
    std::chrono::sys_seconds expires;
    std::string expires_text;
};

struct RoleKeys {
    std::vector<std::string> key_ids;
    std::uint64_t threshold = 0;
};

// The keys by key id; kinds the launcher cannot verify are left out.
using MetadataKeys = std::map<std::string, MetadataKey>;

struct RootMetadata {
    MetadataHeader header;
    bool consistent_snapshot = false;
    MetadataKeys keys;
    std::map<TufRole, RoleKeys> roles;  // all four
};

// What one document says of another: its version, and its length and SHA-256 when given.
struct MetaFile {
    std::uint64_t version = 0;
    std::optional<std::uint64_t> length;
    std::optional<std::string> sha256;
};

struct TimestampMetadata {
    MetadataHeader header;
    MetaFile snapshot;
};

struct SnapshotMetadata {
    MetadataHeader header;
    std::map<std::string, MetaFile> meta;  // holds "targets.json"
};

// A target's length and the digests given of the algorithms the launcher knows, in
// lower-case hexadecimal; an entry may carry only others, and is then of no use.
struct TargetFile {
    std::uint64_t length = 0;
    std::optional<std::string> sha256;
    std::optional<std::string> sha512;
};

// A targets role the targets (or another delegated role) hand a part of the target
// paths to: those matching one of `paths` (shell patterns whose "*" and "?" stay
// within one path segment), or whose SHA-256 starts with one of `path_hash_prefixes`.
struct DelegatedRole {
    std::string name;
    RoleKeys keys;
    bool terminating = false;
    std::vector<std::string> paths;
    std::vector<std::string> path_hash_prefixes;

    bool delegates(std::string_view target_path) const;
};

struct Delegations {
    MetadataKeys keys;
    std::vector<DelegatedRole> roles;  // in the order they are searched
};

struct TargetsMetadata {
    MetadataHeader header;
    std::map<std::string, TargetFile> targets;  // by target path, "download/morvane/cache.zip"
    Delegations delegations;
};

// Readers of the records above, for the record reader.
Status read_value(const Json& value, RoleKeys& target);
Status read_value(const Json& value, MetaFile& target);
Status read_value(const Json& value, TargetFile& target);

// Reads the document's frame: a "signed" object that has a canonical form and a list
// of signatures. The failure texts say what is wrong.
Result<SignedMetadata> read_signed_metadata(std::string_view text);

// Read the signed part of each role's document; the type must match the role.
Result<RootMetadata> read_root(const SignedMetadata& document);
Result<TimestampMetadata> read_timestamp(const SignedMetadata& document);
Result<SnapshotMetadata> read_snapshot(const SignedMetadata& document);
Result<TargetsMetadata> read_targets(const SignedMetadata& document);

// Whether at least the role's threshold of distinct keys named for it signed the
// document. Only signatures naming one of those keys are verified, each key once, so a
// document crowded with other signatures costs no more than the role's keys.
Status check_signed_by(const SignedMetadata& document, const MetadataKeys& keys, const RoleKeys& role,
                       std::string_view role_name);
Status check_signed_by(const SignedMetadata& document, const RootMetadata& root, TufRole role);

// Reads a root document and checks that it is signed by its own threshold: what the
// build asks of the built-in root, and the launcher of the root it keeps.
Result<RootMetadata> read_self_signed_root(std::string_view text);

}  // namespace morvane
