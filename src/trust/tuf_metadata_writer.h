#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "crypto/publisher_key.h"
#include "platform/result.h"
#include "trust/tuf_metadata.h"

namespace morvane {

// Writes metadata the launcher's reader takes: the publishing tool's half of
// tuf_metadata.h. The launcher itself never signs.

inline constexpr std::string_view kTufSpecVersion = "1.0.31";

// A key as metadata names it, and its id: the SHA-256 of that object's canonical form.
Json tuf_key(std::string_view public_raw);
std::string tuf_key_id(std::string_view public_raw);

struct RootKeys {
    std::vector<std::string> public_raws;  // each key's 32 raw bytes
    std::uint64_t threshold = 1;
};

struct MetadataStamp {
    std::uint64_t version = 1;
    std::chrono::sys_seconds expires;
};

Json root_body(const MetadataStamp& stamp, const std::map<TufRole, RootKeys>& roles,
               bool consistent_snapshot);
Json timestamp_body(const MetadataStamp& stamp, const MetaFile& snapshot);
Json snapshot_body(const MetadataStamp& stamp, const MetaFile& targets);
Json targets_body(const MetadataStamp& stamp, const std::map<std::string, TargetFile>& targets);

// What one document says of another's bytes.
MetaFile describe_metadata(std::uint64_t version, std::string_view text);

// The document: the body with a signature by each key.
Result<std::string> sign_metadata(const Json& body, const std::vector<const PublisherSigningKey*>& keys);

}  // namespace morvane
