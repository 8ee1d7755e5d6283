#pragma once

#include <filesystem>
#include <optional>
#include <vector>

#include "platform/result.h"
#include "publish.h"
#include "trust/tuf_metadata.h"

namespace morvane::publish {

// The newest root in the tree's "tuf/" folder, rewritten with every root version: the
// file launchers are built to trust.
inline constexpr const char* kNewestRootName = "root.json";

// The signed metadata of a website tree, kept under "tuf/" in it as the launcher
// reads it: "N.root.json" for every root version, "N.targets.json" and
// "N.snapshot.json" for every publication, and "timestamp.json". Every document of the
// tree the launcher fetches is a target.
//
// The keys live outside the tree: the root keys ("root-1.key", ...) in a folder of
// their own, kept offline and brought out only to make or rotate a root; the online
// keys ("timestamp.key", "snapshot.key", "targets.key") in another, where a publishing
// job can read them. Private keys are readable by their owner alone and never
// replaced. What the tool knows of the repository (its versions, its targets) it reads
// only from metadata signed by these keys, so a file planted in the tree cannot steer
// it, and no version wraps or goes down.

struct RepositoryKeys {
    std::filesystem::path online;  // the folder of the online keys
    std::filesystem::path root;    // the folder of the root keys
};

struct Expiry {
    unsigned root_days = 365;
    unsigned targets_days = 365;  // targets and snapshot
    unsigned timestamp_days = 1;
};

// Makes the keys (root_count root keys, threshold of them needed) and the first
// metadata: root version 1 and a publication of the documents already in the tree.
struct NewRepository {
    std::filesystem::path tree;
    RepositoryKeys keys;
    unsigned root_count = 1;
    unsigned threshold = 1;
    Expiry expiry;
};
Status init_repository(const NewRepository& repository);

// Lists the documents as targets (their paths in the tree) and signs new targets,
// snapshot and timestamp versions.
Status publish_targets(const std::filesystem::path& tree, const std::filesystem::path& online_keys,
                       const Written& documents, const Expiry& expiry);

// Signs a new timestamp version for the same snapshot, for a scheduled job.
Status renew_timestamp(const std::filesystem::path& tree, const std::filesystem::path& online_keys,
                       const Expiry& expiry);

// Signs a new root version with the threshold of the current root keys and of the new
// ones: new online keys for the roles named (the old key files are kept beside, renamed
// "*.key.retired-N"), and, with new_root set, new root keys in that folder. The online
// metadata is then signed afresh with the keys now in force.
struct Rotation {
    std::filesystem::path tree;
    RepositoryKeys keys;
    std::vector<TufRole> roles;
    std::optional<std::filesystem::path> new_root;
    unsigned root_count = 1;
    unsigned threshold = 1;
    Expiry expiry;
};
Status rotate_keys(const Rotation& rotation);

}  // namespace morvane::publish
