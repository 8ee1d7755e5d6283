#pragma once

#include <filesystem>
#include <string>

#include "net/http_client.h"
#include "platform/result.h"
#include "trust/tuf_refresh.h"

namespace morvane::tuf_client {

// Where the client keeps the targets it downloaded, one file each under the
// percent-encoded target path.
struct TargetStore {
    std::string base_url;  // the repository's target address, ending in "/"
    std::filesystem::path folder;
};

// Finds the target in the repository's metadata and brings it into the folder: a copy
// already there that matches the signed length and hashes is kept, anything else is
// fetched (by its hash-prefixed name under consistent snapshots), held to the signed
// length and checked against every hash the launcher knows, and only then stored.
Status download_target(TufRepository& repository, HttpClient& client, const TargetStore& store,
                       const std::string& target_path);

}  // namespace morvane::tuf_client
