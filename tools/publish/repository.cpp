#include "repository.h"

#include <algorithm>
#include <chrono>
#include <limits>
#include <map>
#include <string>
#include <system_error>

#include "crypto/hex_text.h"
#include "crypto/sha256.h"
#include "platform/file_io.h"
#include "trust/tuf_metadata_writer.h"

namespace morvane::publish {
namespace {

namespace fs = std::filesystem;

constexpr TufRole kOnlineRoles[] = {TufRole::Timestamp, TufRole::Snapshot, TufRole::Targets};

using OnlineKeys = std::map<TufRole, PublisherSigningKey>;

// What the repository's signed metadata says: the versions in force and the targets.
struct State {
    RootMetadata root;
    std::map<TufRole, std::uint64_t> versions;
    std::map<std::string, TargetFile> targets;
};

fs::path metadata_dir(const fs::path& tree) {
    return tree / "tuf";
}

std::string file_name(TufRole role, std::uint64_t version) {
    const std::string name = std::string(tuf_role_name(role)) + ".json";
    return role == TufRole::Timestamp ? name : std::to_string(version) + "." + name;
}

std::chrono::sys_seconds days_from_now(unsigned days) {
    using namespace std::chrono;
    return floor<seconds>(system_clock::now()) + days * 24h;
}

Result<std::uint64_t> next_version(TufRole role, std::uint64_t version) {
    if (version == std::numeric_limits<std::uint64_t>::max())
        return make_error("the " + std::string(tuf_role_name(role)) + " version " + std::to_string(version) +
                          " cannot grow; rotate the role's key to start it again");
    return version + 1;
}

fs::path online_key_file(const fs::path& folder, TufRole role) {
    return folder / (std::string(tuf_role_name(role)) + ".key");
}

Status check_absent(const fs::path& file) {
    if (fs::exists(file)) return make_error(file.string() + " exists; a private key is never replaced");
    return {};
}

Result<PublisherSigningKey> make_key_file(const fs::path& file) {
    MORVANE_TRY_STATUS(check_absent(file));
    auto key = MORVANE_TRY(PublisherSigningKey::generate());
    std::error_code error;
    fs::create_directories(file.parent_path(), error);
    auto written = platform::write_file_atomically(file, key.private_pem(), platform::FileAccess::UserOnly);
    if (!written.ok()) return make_error("cannot write " + file.string() + ": " + written.error());
    return key;
}

Result<PublisherSigningKey> read_key_file(const fs::path& file) {
    auto pem = platform::read_file(file);
    if (!pem.ok()) return make_error("cannot read " + file.string() + ": " + pem.error());
    auto key = PublisherSigningKey::parse(*pem);
    if (!key.ok()) return make_error(file.string() + ": " + key.error());
    return key;
}

Result<OnlineKeys> read_online_keys(const fs::path& folder) {
    OnlineKeys keys;
    for (TufRole role : kOnlineRoles)
        keys.emplace(role, MORVANE_TRY(read_key_file(online_key_file(folder, role))));
    return keys;
}

Result<std::vector<PublisherSigningKey>> read_root_keys(const fs::path& folder) {
    std::vector<fs::path> files;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (name.starts_with("root-") && name.ends_with(".key")) files.push_back(it->path());
    }
    if (error) return make_error("cannot read " + folder.string() + ": " + error.message());
    std::sort(files.begin(), files.end());
    std::vector<PublisherSigningKey> keys;
    keys.reserve(files.size());
    for (const fs::path& file : files) keys.push_back(MORVANE_TRY(read_key_file(file)));
    if (keys.empty()) return make_error("no root keys (root-N.key) in " + folder.string());
    return keys;
}

Result<std::string> read_metadata(const fs::path& tree, TufRole role, std::uint64_t version) {
    const fs::path file = metadata_dir(tree) / file_name(role, version);
    auto text = platform::read_file(file);
    if (!text.ok()) return make_error("cannot read " + file.string() + ": " + text.error());
    return text;
}

Status write_tree_file(const fs::path& file, std::string_view text) {
    std::error_code error;
    fs::create_directories(file.parent_path(), error);
    auto written = platform::write_file_atomically(file, text, platform::FileAccess::Everyone);
    if (!written.ok()) return make_error("cannot write " + file.string() + ": " + written.error());
    return {};
}

// Each root also as "root.json", the newest under one name: the root a launcher is
// built with, so that a fresh install starts from the keys in force, not from keys
// the publisher has since retired.
Status write_metadata(const fs::path& tree, TufRole role, std::uint64_t version, std::string_view text) {
    MORVANE_TRY_STATUS(write_tree_file(metadata_dir(tree) / file_name(role, version), text));
    if (role == TufRole::Root) return write_tree_file(metadata_dir(tree) / kNewestRootName, text);
    return {};
}

// The newest root, each version checked against the one before from version 1 on.
Result<RootMetadata> current_root(const fs::path& tree) {
    const fs::path first = metadata_dir(tree) / file_name(TufRole::Root, 1);
    if (!fs::exists(first))
        return make_error("no " + first.string() + "; make the repository with init first");
    auto root = read_self_signed_root(MORVANE_TRY(read_metadata(tree, TufRole::Root, 1)));
    if (!root.ok()) return make_error(first.string() + ": " + root.error());
    for (std::uint64_t version = 2; fs::exists(metadata_dir(tree) / file_name(TufRole::Root, version));
         ++version) {
        const std::string text = MORVANE_TRY(read_metadata(tree, TufRole::Root, version));
        auto document = MORVANE_TRY(read_signed_metadata(text));
        auto next = read_self_signed_root(text);
        auto chained = next.ok() ? check_signed_by(document, *root, TufRole::Root) : Status{};
        if (!next.ok() || !chained.ok() || next->header.version != version)
            return make_error("root version " + std::to_string(version) + " does not follow version " +
                              std::to_string(version - 1) + (next.ok() ? "" : ": " + next.error()));
        root = std::move(next);
    }
    return root;
}

// A role's document as the tool's own key for it signed it.
Result<SignedMetadata> read_own(const fs::path& tree, const State& state, TufRole role, std::uint64_t version,
                                const PublisherSigningKey& key) {
    const auto& role_keys = state.root.roles.at(role).key_ids;
    if (std::find(role_keys.begin(), role_keys.end(), tuf_key_id(key.public_raw())) == role_keys.end())
        return make_error("the " + std::string(tuf_role_name(role)) +
                          " key is not the one the root names for it");
    auto document = MORVANE_TRY(read_signed_metadata(MORVANE_TRY(read_metadata(tree, role, version))));
    if (auto signed_by = check_signed_by(document, state.root, role); !signed_by.ok())
        return make_error(file_name(role, version) + " is not the publisher's: " + signed_by.error() +
                          "; restore the tree's metadata from a copy");
    return document;
}

// Follows the timestamp to the snapshot and the targets it names, each signed by the
// tool's own key.
Result<State> read_state(const fs::path& tree, const OnlineKeys& keys) {
    State state;
    state.root = MORVANE_TRY(current_root(tree));
    state.versions[TufRole::Root] = state.root.header.version;
    auto timestamp = MORVANE_TRY(read_timestamp(
        MORVANE_TRY(read_own(tree, state, TufRole::Timestamp, 0, keys.at(TufRole::Timestamp)))));
    state.versions[TufRole::Timestamp] = timestamp.header.version;
    state.versions[TufRole::Snapshot] = timestamp.snapshot.version;
    auto snapshot = MORVANE_TRY(read_snapshot(MORVANE_TRY(
        read_own(tree, state, TufRole::Snapshot, timestamp.snapshot.version, keys.at(TufRole::Snapshot)))));
    state.versions[TufRole::Targets] = snapshot.meta.at("targets.json").version;
    auto targets = MORVANE_TRY(read_targets(MORVANE_TRY(read_own(
        tree, state, TufRole::Targets, state.versions[TufRole::Targets], keys.at(TufRole::Targets)))));
    state.targets = std::move(targets.targets);
    return state;
}

Result<std::string> sign_with(const Json& body, const PublisherSigningKey& key) {
    return sign_metadata(body, {&key});
}

// Signs and writes the roles from `first` down to the timestamp, each at its next
// version: the targets, then the snapshot naming them, then the timestamp naming it,
// so a launcher never finds a timestamp naming a file not yet written.
Status sign_online(const fs::path& tree, State& state, const OnlineKeys& keys, TufRole first,
                   const Expiry& expiry) {
    const auto targets_expiry = days_from_now(expiry.targets_days);
    auto& versions = state.versions;
    if (first == TufRole::Targets) {
        versions[TufRole::Targets] = MORVANE_TRY(next_version(TufRole::Targets, versions[TufRole::Targets]));
        const auto text =
            MORVANE_TRY(sign_with(targets_body({versions[TufRole::Targets], targets_expiry}, state.targets),
                                  keys.at(TufRole::Targets)));
        MORVANE_TRY_STATUS(write_metadata(tree, TufRole::Targets, versions[TufRole::Targets], text));
    }
    if (first == TufRole::Targets || first == TufRole::Snapshot) {
        const auto targets = MORVANE_TRY(read_metadata(tree, TufRole::Targets, versions[TufRole::Targets]));
        versions[TufRole::Snapshot] =
            MORVANE_TRY(next_version(TufRole::Snapshot, versions[TufRole::Snapshot]));
        const auto text =
            MORVANE_TRY(sign_with(snapshot_body({versions[TufRole::Snapshot], targets_expiry},
                                                describe_metadata(versions[TufRole::Targets], targets)),
                                  keys.at(TufRole::Snapshot)));
        MORVANE_TRY_STATUS(write_metadata(tree, TufRole::Snapshot, versions[TufRole::Snapshot], text));
    }
    const auto snapshot = MORVANE_TRY(read_metadata(tree, TufRole::Snapshot, versions[TufRole::Snapshot]));
    versions[TufRole::Timestamp] =
        MORVANE_TRY(next_version(TufRole::Timestamp, versions[TufRole::Timestamp]));
    const auto text = MORVANE_TRY(
        sign_with(timestamp_body({versions[TufRole::Timestamp], days_from_now(expiry.timestamp_days)},
                                 describe_metadata(versions[TufRole::Snapshot], snapshot)),
                  keys.at(TufRole::Timestamp)));
    return write_metadata(tree, TufRole::Timestamp, versions[TufRole::Timestamp], text);
}

// A document's path in the tree, as a target names it.
std::string target_path(const fs::path& tree, const fs::path& document) {
    return document.lexically_relative(tree).generic_string();
}

// Under consistent snapshots a client fetches "{SHA-256}.{name}" beside the document:
// that copy never changes, so what a client fetches is what the metadata it read
// names even while a publication replaces the plain names.
fs::path hashed_copy(const fs::path& document, const std::string& sha256) {
    return document.parent_path() / (sha256 + "." + document.filename().string());
}

bool is_hashed_copy(const fs::path& file) {
    const std::string name = file.filename().string();
    return name.size() > 65 && name[64] == '.' && hex_bytes(std::string_view(name).substr(0, 64)).has_value();
}

Status list_targets(const fs::path& tree, const Written& documents, State& state) {
    for (const fs::path& document : documents) {
        auto bytes = platform::read_file(document);
        if (!bytes.ok()) return make_error("cannot read " + document.string() + ": " + bytes.error());
        const std::string sha256 = sha256_hex(*bytes);
        MORVANE_TRY_STATUS(write_tree_file(hashed_copy(document, sha256), *bytes));
        state.targets[target_path(tree, document)] = TargetFile{bytes->size(), sha256, std::nullopt};
    }
    return {};
}

// The documents already in a tree: every file but the metadata and hidden files.
Written documents_in(const fs::path& tree) {
    Written documents;
    std::error_code error;
    for (fs::recursive_directory_iterator it(tree, error), end; !error && it != end; it.increment(error)) {
        if (it->path() == metadata_dir(tree)) it.disable_recursion_pending();
        if (!it->is_regular_file(error) || it->path().filename().string().starts_with(".")) continue;
        if (is_hashed_copy(it->path())) continue;
        documents.push_back(it->path());
    }
    std::sort(documents.begin(), documents.end());
    return documents;
}

std::map<TufRole, RootKeys> roles_of(const std::vector<PublisherSigningKey>& root_keys, unsigned threshold,
                                     const OnlineKeys& online) {
    std::map<TufRole, RootKeys> roles;
    roles[TufRole::Root].threshold = threshold;
    for (const auto& key : root_keys) roles[TufRole::Root].public_raws.push_back(key.public_raw());
    for (TufRole role : kOnlineRoles) roles[role] = RootKeys{{online.at(role).public_raw()}, 1};
    return roles;
}

Status check_threshold(unsigned count, unsigned threshold) {
    if (threshold == 0 || threshold > count)
        return make_error("a threshold of " + std::to_string(threshold) + " of " + std::to_string(count) +
                          " root keys cannot be met");
    return {};
}

Result<std::vector<PublisherSigningKey>> make_root_keys(const fs::path& folder, unsigned count) {
    for (unsigned i = 1; i <= count; ++i)
        MORVANE_TRY_STATUS(check_absent(folder / ("root-" + std::to_string(i) + ".key")));
    std::vector<PublisherSigningKey> keys;
    for (unsigned i = 1; i <= count; ++i)
        keys.push_back(MORVANE_TRY(make_key_file(folder / ("root-" + std::to_string(i) + ".key"))));
    return keys;
}

std::vector<const PublisherSigningKey*> pointers_to(const std::vector<PublisherSigningKey>& keys) {
    std::vector<const PublisherSigningKey*> pointers;
    pointers.reserve(keys.size());
    for (const auto& key : keys) pointers.push_back(&key);
    return pointers;
}

}  // namespace

Status init_repository(const NewRepository& repository) {
    MORVANE_TRY_STATUS(check_threshold(repository.root_count, repository.threshold));
    if (fs::exists(metadata_dir(repository.tree) / file_name(TufRole::Root, 1)))
        return make_error(repository.tree.string() + " already has a repository");
    for (TufRole role : kOnlineRoles)
        MORVANE_TRY_STATUS(check_absent(online_key_file(repository.keys.online, role)));
    auto root_keys = MORVANE_TRY(make_root_keys(repository.keys.root, repository.root_count));
    OnlineKeys online;
    for (TufRole role : kOnlineRoles)
        online.emplace(role, MORVANE_TRY(make_key_file(online_key_file(repository.keys.online, role))));
    State state;
    const Json body = root_body({1, days_from_now(repository.expiry.root_days)},
                                roles_of(root_keys, repository.threshold, online), true);
    const std::string root_text = MORVANE_TRY(sign_metadata(body, pointers_to(root_keys)));
    state.root = MORVANE_TRY(read_self_signed_root(root_text));
    state.versions = {
        {TufRole::Root, 1}, {TufRole::Timestamp, 0}, {TufRole::Snapshot, 0}, {TufRole::Targets, 0}};
    MORVANE_TRY_STATUS(list_targets(repository.tree, documents_in(repository.tree), state));
    MORVANE_TRY_STATUS(write_metadata(repository.tree, TufRole::Root, 1, root_text));
    return sign_online(repository.tree, state, online, TufRole::Targets, repository.expiry);
}

Status publish_targets(const fs::path& tree, const fs::path& online_keys, const Written& documents,
                       const Expiry& expiry) {
    const OnlineKeys keys = MORVANE_TRY(read_online_keys(online_keys));
    State state = MORVANE_TRY(read_state(tree, keys));
    MORVANE_TRY_STATUS(list_targets(tree, documents, state));
    return sign_online(tree, state, keys, TufRole::Targets, expiry);
}

Status renew_timestamp(const fs::path& tree, const fs::path& online_keys, const Expiry& expiry) {
    const OnlineKeys keys = MORVANE_TRY(read_online_keys(online_keys));
    State state = MORVANE_TRY(read_state(tree, keys));
    return sign_online(tree, state, keys, TufRole::Timestamp, expiry);
}

Status rotate_keys(const Rotation& rotation) {
    if (rotation.new_root) MORVANE_TRY_STATUS(check_threshold(rotation.root_count, rotation.threshold));
    const OnlineKeys old_online = MORVANE_TRY(read_online_keys(rotation.keys.online));
    State state = MORVANE_TRY(read_state(rotation.tree, old_online));
    const auto old_root_keys = MORVANE_TRY(read_root_keys(rotation.keys.root));
    const std::uint64_t version = MORVANE_TRY(next_version(TufRole::Root, state.root.header.version));
    // The old root's threshold is checked before anything is made or moved.
    const Json probe = root_body({version, days_from_now(1)}, {}, true);
    auto probe_document =
        MORVANE_TRY(read_signed_metadata(MORVANE_TRY(sign_metadata(probe, pointers_to(old_root_keys)))));
    if (auto enough = check_signed_by(probe_document, state.root, TufRole::Root); !enough.ok())
        return make_error("the keys in " + rotation.keys.root.string() +
                          " cannot sign a new root: " + enough.error());
    std::vector<PublisherSigningKey> new_root_keys = old_root_keys;
    unsigned threshold = static_cast<unsigned>(state.root.roles.at(TufRole::Root).threshold);
    if (rotation.new_root) {
        new_root_keys = MORVANE_TRY(make_root_keys(*rotation.new_root, rotation.root_count));
        threshold = rotation.threshold;
    }
    OnlineKeys online;
    for (TufRole role : kOnlineRoles) {
        if (std::find(rotation.roles.begin(), rotation.roles.end(), role) == rotation.roles.end()) {
            online.emplace(role, old_online.at(role));
            continue;
        }
        const fs::path file = online_key_file(rotation.keys.online, role);
        const fs::path retired = file.string() + ".retired-" + std::to_string(state.root.header.version);
        MORVANE_TRY_STATUS(check_absent(retired));
        std::error_code error;
        fs::rename(file, retired, error);
        if (error) return make_error("cannot move " + file.string() + " aside: " + error.message());
        online.emplace(role, MORVANE_TRY(make_key_file(file)));
    }
    std::vector<const PublisherSigningKey*> signers = pointers_to(old_root_keys);
    if (rotation.new_root)
        for (const auto& key : new_root_keys) signers.push_back(&key);
    const Json body = root_body({version, days_from_now(rotation.expiry.root_days)},
                                roles_of(new_root_keys, threshold, online), true);
    const std::string root_text = MORVANE_TRY(sign_metadata(body, signers));
    MORVANE_TRY_STATUS(write_metadata(rotation.tree, TufRole::Root, version, root_text));
    state.root = MORVANE_TRY(read_self_signed_root(root_text));
    // A client drops what it trusted of a role whose key changed, and with it the
    // versions that document held the others to: the timestamp names the snapshot's
    // version, the snapshot the targets'. Those versions may start again, the way out
    // of a version a thief pushed to the end; the others keep growing.
    auto rotated = [&](TufRole role) {
        return std::find(rotation.roles.begin(), rotation.roles.end(), role) != rotation.roles.end();
    };
    if (rotated(TufRole::Timestamp))
        state.versions[TufRole::Timestamp] = state.versions[TufRole::Snapshot] = 0;
    if (rotated(TufRole::Timestamp) && rotated(TufRole::Snapshot)) state.versions[TufRole::Targets] = 0;
    return sign_online(rotation.tree, state, online, TufRole::Targets, rotation.expiry);
}

}  // namespace morvane::publish
