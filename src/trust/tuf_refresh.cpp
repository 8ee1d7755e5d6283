#include "trust/tuf_refresh.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <set>
#include <utility>
#include <variant>
#include <vector>

#include "crypto/sha256.h"

namespace morvane {
namespace {

using std::chrono::sys_seconds;

enum class Absence { Refused, Allowed };

std::string name_of(TufRole role) {
    return std::string(tuf_role_name(role));
}

// The role's keys as a set, to tell whether a new root changed them.
std::set<std::string> key_ids_of(const RootMetadata& root, TufRole role) {
    const auto& ids = root.roles.at(role).key_ids;
    return {ids.begin(), ids.end()};
}

Status check_meta_bytes(std::string_view text, const MetaFile& expected, const std::string& name) {
    if (expected.length && text.size() != *expected.length)
        return make_error(name + " has " + std::to_string(text.size()) + " bytes, signed " +
                          std::to_string(*expected.length));
    if (expected.sha256 && sha256_hex(text) != *expected.sha256)
        return make_error(name + "'s SHA-256 is " + sha256_hex(text) + ", signed " + *expected.sha256);
    return {};
}

// Reads a role's document and checks it is signed by the role's keys in the root.
template <typename Metadata>
Result<Metadata> read_signed(std::string_view text, const RootMetadata& root, TufRole role,
                             Result<Metadata> (*read)(const SignedMetadata&)) {
    auto document = read_signed_metadata(text);
    if (!document.ok()) return make_error(name_of(role) + ": " + document.error());
    MORVANE_TRY_STATUS(check_signed_by(*document, root, role));
    return read(*document);
}

Status not_older(const std::string& what, std::uint64_t version, std::uint64_t trusted) {
    if (version >= trusted) return {};
    return make_error(what + " has version " + std::to_string(version) + ", older than version " +
                      std::to_string(trusted) + " already trusted");
}

Status named_version(const std::string& what, std::uint64_t version, const std::string& namer,
                     std::uint64_t named) {
    if (version == named) return {};
    return make_error(what + " has version " + std::to_string(version) + ", the " + namer +
                      " names version " + std::to_string(named));
}

// A signed length is the publisher's word for one document; the launcher's own bound
// for that kind of document still holds, so that a stolen online key cannot make it
// read without end.
std::uint64_t bound_of(const MetaFile& expected, std::uint64_t limit) {
    return std::min(expected.length.value_or(limit), limit);
}

}  // namespace

struct TufRepository::State {
    State(HttpClient client, const TufRepositorySource& source, const TrustedMetadataStore& store)
        : client(std::move(client)),
          source(source),
          store(store),
          now(std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now())) {}

    HttpClient client;
    TufRepositorySource source;
    TrustedMetadataStore store;
    sys_seconds now;
    RootMetadata root;
    std::optional<TimestampMetadata> timestamp;
    std::optional<SnapshotMetadata> snapshot;
    std::optional<TargetsMetadata> targets;

    Status run() {
        MORVANE_TRY_STATUS(load_root());
        MORVANE_TRY_STATUS(update_root());
        MORVANE_TRY_STATUS(update_timestamp());
        MORVANE_TRY_STATUS(update_snapshot());
        return update_targets();
    }

    // The trusted root, and the newer ones accepted before as far as they still chain
    // from it: a root that merely signs itself is no root to the launcher.
    Status load_root() {
        auto trusted = read_self_signed_root(source.trusted_root);
        if (!trusted.ok()) return make_error("the built-in root: " + trusted.error());
        root = std::move(trusted).value();
        while (auto text = store.load_root(root.header.version + 1)) {
            auto next = next_root(*text, root.header.version + 1);
            if (!next.ok()) break;
            root = std::move(next).value();
        }
        return {};
    }

    // A newer root is kept as soon as it passed, even when it has expired: the next
    // root must chain from it, and the repository's answer to a freeze is a newer one.
    Status update_root() {
        const RootMetadata original = root;
        for (std::uint64_t step = 0; step < kMaxRootRotations; ++step) {
            const std::uint64_t version = root.header.version + 1;
            auto text = MORVANE_TRY(
                fetch(std::to_string(version) + ".root.json", kRootMetadataLimit, Absence::Allowed));
            if (!text) break;
            auto next = next_root(*text, version);
            if (!next.ok())
                return make_error("root version " + std::to_string(version) + ": " + next.error());
            root = std::move(next).value();
            if (auto saved = store.save_root(version, *text); !saved.ok())
                return make_error("cannot keep " + std::to_string(version) + ".root.json: " + saved.error());
        }
        forget_rotated_roles(original);
        if (expired(root.header)) return make_error("root expired on " + root.header.expires_text);
        return {};
    }

    Result<RootMetadata> next_root(std::string_view text, std::uint64_t version) const {
        auto document = MORVANE_TRY(read_signed_metadata(text));
        MORVANE_TRY_STATUS(check_signed_by(document, root, TufRole::Root));
        auto next = MORVANE_TRY(read_root(document));
        MORVANE_TRY_STATUS(check_signed_by(document, next, TufRole::Root));
        if (next.header.version != version)
            return make_error("it says version " + std::to_string(next.header.version));
        return next;
    }

    // A role whose keys changed may have been pushed to a version far ahead by whoever
    // held the old keys; what is trusted of it goes, so the new keys' versions count.
    void forget_rotated_roles(const RootMetadata& original) const {
        auto rotated = [&](TufRole role) { return key_ids_of(original, role) != key_ids_of(root, role); };
        if (rotated(TufRole::Timestamp) || rotated(TufRole::Snapshot)) {
            store.forget(TufRole::Timestamp);
            store.forget(TufRole::Snapshot);
        }
        if (rotated(TufRole::Targets)) store.forget(TufRole::Targets);
    }

    // A timestamp of the version already trusted is the trusted one: a second, other
    // document under the same version is not followed anywhere.
    Status update_timestamp() {
        auto trusted = load_trusted(TufRole::Timestamp, read_timestamp);
        auto text = MORVANE_TRY(fetch("timestamp.json", kTimestampMetadataLimit, Absence::Refused));
        auto fetched = MORVANE_TRY(read_signed(*text, root, TufRole::Timestamp, read_timestamp));
        if (trusted) {
            MORVANE_TRY_STATUS(not_older("timestamp", fetched.header.version, trusted->header.version));
            MORVANE_TRY_STATUS(not_older("the snapshot the timestamp names", fetched.snapshot.version,
                                         trusted->snapshot.version));
        }
        const bool is_new = !trusted || fetched.header.version > trusted->header.version;
        TimestampMetadata& chosen = is_new ? fetched : *trusted;
        if (expired(chosen.header)) return make_error("timestamp expired on " + chosen.header.expires_text);
        if (is_new) MORVANE_TRY_STATUS(save(TufRole::Timestamp, *text));
        timestamp = std::move(chosen);
        return {};
    }

    Status update_snapshot() {
        const MetaFile& expected = timestamp->snapshot;
        auto trusted = load_trusted(TufRole::Snapshot, read_snapshot);
        if (trusted && current(trusted->header, expected.version)) {
            snapshot = std::move(trusted);
            return {};
        }
        auto text = MORVANE_TRY(fetch_listed("snapshot.json", expected, kSnapshotMetadataLimit));
        auto fetched = MORVANE_TRY(read_signed(text, root, TufRole::Snapshot, read_snapshot));
        MORVANE_TRY_STATUS(named_version("snapshot", fetched.header.version, "timestamp", expected.version));
        if (trusted) MORVANE_TRY_STATUS(keeps_listed_versions(fetched, *trusted));
        if (expired(fetched.header)) return make_error("snapshot expired on " + fetched.header.expires_text);
        MORVANE_TRY_STATUS(save(TufRole::Snapshot, text));
        snapshot = std::move(fetched);
        return {};
    }

    Status update_targets() {
        const MetaFile& expected = snapshot->meta.at("targets.json");
        auto trusted = load_trusted(TufRole::Targets, read_targets);
        if (trusted && current(trusted->header, expected.version)) {
            targets = std::move(trusted);
            return {};
        }
        auto text = MORVANE_TRY(fetch_listed("targets.json", expected, kTargetsMetadataLimit));
        auto fetched = MORVANE_TRY(read_signed(text, root, TufRole::Targets, read_targets));
        MORVANE_TRY_STATUS(named_version("targets", fetched.header.version, "snapshot", expected.version));
        if (expired(fetched.header)) return make_error("targets expired on " + fetched.header.expires_text);
        MORVANE_TRY_STATUS(save(TufRole::Targets, text));
        targets = std::move(fetched);
        return {};
    }

    // A delegated role, signed by the keys its delegator names for it now: a copy kept
    // from a search through another delegator stands only if these keys signed it too.
    Result<TargetsMetadata> load_delegated(const DelegatedRole& role, const Delegations& delegator) {
        const std::string listed_name = role.name + ".json";
        auto listed = snapshot->meta.find(listed_name);
        if (listed == snapshot->meta.end()) return make_error("the snapshot does not name " + listed_name);
        const MetaFile& expected = listed->second;
        if (auto text = store.load_delegated(role.name)) {
            auto kept = read_delegated(*text, role, delegator);
            if (kept.ok() && current(kept->header, expected.version)) return kept;
        }
        auto text =
            MORVANE_TRY(fetch_listed(encode_role_name(role.name) + ".json", expected, kTargetsMetadataLimit));
        auto fetched = MORVANE_TRY(read_delegated(text, role, delegator));
        MORVANE_TRY_STATUS(named_version(role.name, fetched.header.version, "snapshot", expected.version));
        if (expired(fetched.header))
            return make_error(role.name + " expired on " + fetched.header.expires_text);
        if (auto saved = store.save_delegated(role.name, text); !saved.ok())
            return make_error("cannot keep " + listed_name + ": " + saved.error());
        return fetched;
    }

    static Result<TargetsMetadata> read_delegated(std::string_view text, const DelegatedRole& role,
                                                  const Delegations& delegator) {
        auto document = read_signed_metadata(text);
        if (!document.ok()) return make_error(role.name + ": " + document.error());
        MORVANE_TRY_STATUS(check_signed_by(*document, delegator.keys, role.keys, role.name));
        return read_targets(*document);
    }

    struct Search {
        std::set<std::string> visited;
        bool ended = false;  // a terminating role had its say
    };

    // Depth first, in each delegator's order, each role once a search: a role reached
    // again (on another path, or round a cycle) has had its say. A terminating role
    // that delegates the path ends the whole search, found or not.
    Result<std::optional<TargetFile>> search(const TargetsMetadata& delegator, const std::string& path,
                                             Search& state) {
        if (auto found = delegator.targets.find(path); found != delegator.targets.end())
            return {found->second};
        for (const DelegatedRole& role : delegator.delegations.roles) {
            if (!role.delegates(path)) continue;
            if (state.visited.insert(role.name).second) {
                if (state.visited.size() > kMaxDelegatedRoles)
                    return make_error("more than " + std::to_string(kMaxDelegatedRoles) + " delegated roles");
                auto delegated = MORVANE_TRY(load_delegated(role, delegator.delegations));
                auto found = MORVANE_TRY(search(delegated, path, state));
                if (found) return found;
            }
            if (role.terminating) state.ended = true;
            if (state.ended) break;
        }
        return std::optional<TargetFile>();
    }

    // What is stored of a role, when it still reads and its keys in the current root signed it.
    template <typename Metadata>
    std::optional<Metadata> load_trusted(TufRole role,
                                         Result<Metadata> (*read)(const SignedMetadata&)) const {
        auto text = store.load(role);
        if (!text) return std::nullopt;
        auto metadata = read_signed(*text, root, role, read);
        if (!metadata.ok()) return std::nullopt;
        return std::move(metadata).value();
    }

    static Status keeps_listed_versions(const SnapshotMetadata& fetched, const SnapshotMetadata& trusted) {
        for (const auto& [name, file] : trusted.meta) {
            auto listed = fetched.meta.find(name);
            if (listed == fetched.meta.end()) return make_error("the snapshot no longer names " + name);
            MORVANE_TRY_STATUS(not_older(name + " in the snapshot", listed->second.version, file.version));
        }
        return {};
    }

    // A document another one lists, held to the length listed and checked against its hash.
    Result<std::string> fetch_listed(const std::string& name, const MetaFile& expected, std::uint64_t limit) {
        const std::string file_name =
            root.consistent_snapshot ? std::to_string(expected.version) + "." + name : name;
        auto text = MORVANE_TRY(fetch(file_name, bound_of(expected, limit), Absence::Refused));
        MORVANE_TRY_STATUS(check_meta_bytes(*text, expected, file_name));
        return std::move(*text);
    }

    Result<std::optional<std::string>> fetch(const std::string& name, std::uint64_t limit, Absence absence) {
        auto answer = client.get(source.metadata_base + name, limit);
        if (const auto* failure = std::get_if<HttpFailure>(&answer))
            return make_error("cannot fetch " + name + ": " + failure->message);
        auto& response = std::get<HttpResponse>(answer);
        const long status = response.head.status;
        if (absence == Absence::Allowed && (status == 404 || status == 403))
            return std::optional<std::string>();
        if (status < 200 || status > 299)
            return make_error("cannot fetch " + name + ": HTTP " + std::to_string(status) + " " +
                              response.head.reason_phrase);
        return std::optional<std::string>(std::move(response.body));
    }

    Status save(TufRole role, std::string_view text) const {
        auto saved = store.save(role, text);
        if (!saved.ok()) return make_error("cannot keep " + name_of(role) + ".json: " + saved.error());
        return {};
    }

    bool expired(const MetadataHeader& header) const { return header.expires <= now; }
    // Trusted metadata that can stand for the version another document names.
    bool current(const MetadataHeader& header, std::uint64_t named) const {
        return header.version == named && !expired(header);
    }
};

TufRepository::TufRepository(std::unique_ptr<State> state) : m_state(std::move(state)) {}
TufRepository::~TufRepository() = default;
TufRepository::TufRepository(TufRepository&&) noexcept = default;
TufRepository& TufRepository::operator=(TufRepository&&) noexcept = default;

Result<TufRepository> TufRepository::refresh(HttpClient client, const TufRepositorySource& source,
                                             const TrustedMetadataStore& store) {
    auto state = std::make_unique<State>(std::move(client), source, store);
    MORVANE_TRY_STATUS(state->run());
    return TufRepository(std::move(state));
}

Result<TargetFile> TufRepository::find_target(const std::string& path) {
    State::Search search;
    auto found = MORVANE_TRY(m_state->search(*m_state->targets, path, search));
    if (!found) return make_error("no signed target " + path);
    return std::move(*found);
}

bool TufRepository::consistent_snapshot() const {
    return m_state->root.consistent_snapshot;
}

}  // namespace morvane
