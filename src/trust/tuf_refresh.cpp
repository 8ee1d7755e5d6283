#include "trust/tuf_refresh.h"

#include <chrono>
#include <optional>
#include <set>
#include <utility>
#include <variant>
#include <vector>

#include "crypto/sha256.h"
#include "trust/tuf_store.h"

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

class Refresh {
public:
    Refresh(HttpClient& client, const Settings& settings, const Folders& folders)
        : m_client(client),
          m_settings(settings),
          m_store(folders),
          m_base(settings.website_origin + std::string(kMetadataPath)),
          m_now(std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now())) {}

    // The timestamp comes first, and a timestamp identical to the one already trusted,
    // with the trusted root, snapshot and targets all current, ends the check there:
    // nothing new is accepted, so the trusted state stays what an earlier full check
    // left. Any other answer runs the full order, the roots first.
    //
    // Skipping the next root then costs no protection. A root rotation is of use only
    // when the launcher reaches the publisher's own repository, and there the rotation
    // shows in the timestamp: a role's new key signs new metadata, and the publishing
    // tool signs a new timestamp with every root it writes. A timestamp the launcher
    // already trusts can only come from a repository that has not moved on, or from
    // someone replaying it, who could as well hide the new root behind a 404 and whom
    // the timestamp's own expiry (a day) holds off either way. A rotation published
    // without a new timestamp (another tool's repository) is followed with the next
    // timestamp, at the latest when the one trusted expires; an expired root is always
    // updated first.
    Result<TargetsMetadata> run() {
        MORVANE_TRY_STATUS(load_root());
        auto timestamp_text = MORVANE_TRY(fetch("timestamp.json", kTimestampMetadataLimit, Absence::Refused));
        if (auto unchanged = unchanged_publication(*timestamp_text)) return std::move(*unchanged);
        const std::uint64_t root_version = m_root.header.version;
        MORVANE_TRY_STATUS(update_root());
        // Fetched under a root since replaced, it may predate the rotation.
        if (m_root.header.version != root_version)
            timestamp_text = MORVANE_TRY(fetch("timestamp.json", kTimestampMetadataLimit, Absence::Refused));
        MORVANE_TRY_STATUS(update_timestamp(*timestamp_text));
        MORVANE_TRY_STATUS(update_snapshot());
        return update_targets();
    }

private:
    // The built-in root, and the newer ones accepted before as far as they still
    // chain from it: a root that merely signs itself is no root to the launcher.
    Status load_root() {
        auto builtin = read_self_signed_root(m_settings.tuf_root);
        if (!builtin.ok()) return make_error("the built-in root: " + builtin.error());
        m_root = std::move(builtin).value();
        while (auto text = m_store.load_root(m_root.header.version + 1)) {
            auto next = next_root(*text, m_root.header.version + 1);
            if (!next.ok()) break;
            m_root = std::move(next).value();
        }
        return {};
    }

    Status update_root() {
        const RootMetadata original = m_root;
        std::vector<std::pair<std::uint64_t, std::string>> accepted;
        for (std::uint64_t step = 0; step < kMaxRootRotations; ++step) {
            const std::uint64_t version = m_root.header.version + 1;
            auto text = MORVANE_TRY(
                fetch(std::to_string(version) + ".root.json", kRootMetadataLimit, Absence::Allowed));
            if (!text) break;
            auto next = next_root(*text, version);
            if (!next.ok())
                return make_error("root version " + std::to_string(version) + ": " + next.error());
            m_root = std::move(next).value();
            accepted.emplace_back(version, std::move(*text));
        }
        if (expired(m_root.header)) return make_error("root expired on " + m_root.header.expires_text);
        for (const auto& [version, text] : accepted)
            if (auto saved = m_store.save_root(version, text); !saved.ok())
                return make_error("cannot keep " + std::to_string(version) + ".root.json: " + saved.error());
        forget_rotated_roles(original);
        return {};
    }

    Result<RootMetadata> next_root(std::string_view text, std::uint64_t version) {
        auto document = MORVANE_TRY(read_signed_metadata(text));
        MORVANE_TRY_STATUS(check_signed_by(document, m_root, TufRole::Root));
        auto next = MORVANE_TRY(read_root(document));
        MORVANE_TRY_STATUS(check_signed_by(document, next, TufRole::Root));
        if (next.header.version != version)
            return make_error("it says version " + std::to_string(next.header.version));
        return next;
    }

    // A role whose keys changed may have been pushed to a version far ahead by whoever
    // held the old keys; what is trusted of it goes, so the new keys' versions count.
    void forget_rotated_roles(const RootMetadata& original) const {
        auto rotated = [&](TufRole role) { return key_ids_of(original, role) != key_ids_of(m_root, role); };
        if (rotated(TufRole::Timestamp) || rotated(TufRole::Snapshot)) {
            m_store.forget(TufRole::Timestamp);
            m_store.forget(TufRole::Snapshot);
        }
        if (rotated(TufRole::Targets)) m_store.forget(TufRole::Targets);
    }

    // The trusted targets, when the timestamp is the trusted one and everything it leads
    // to is trusted at the versions named and not expired.
    std::optional<TargetsMetadata> unchanged_publication(std::string_view timestamp_text) const {
        if (expired(m_root.header) || m_store.load(TufRole::Timestamp) != timestamp_text) return std::nullopt;
        auto timestamp = load_trusted(TufRole::Timestamp, read_timestamp);
        if (!timestamp || expired(timestamp->header)) return std::nullopt;
        auto snapshot = load_trusted(TufRole::Snapshot, read_snapshot);
        if (!snapshot || !current(snapshot->header, timestamp->snapshot.version)) return std::nullopt;
        auto targets = load_trusted(TufRole::Targets, read_targets);
        if (!targets || !current(targets->header, snapshot->meta.at("targets.json").version))
            return std::nullopt;
        return targets;
    }

    Status update_timestamp(std::string_view text) {
        auto trusted = load_trusted(TufRole::Timestamp, read_timestamp);
        auto timestamp = MORVANE_TRY(read_signed(text, m_root, TufRole::Timestamp, read_timestamp));
        if (trusted) {
            MORVANE_TRY_STATUS(not_older("timestamp", timestamp.header.version, trusted->header.version));
            MORVANE_TRY_STATUS(not_older("the snapshot the timestamp names", timestamp.snapshot.version,
                                         trusted->snapshot.version));
        }
        if (expired(timestamp.header))
            return make_error("timestamp expired on " + timestamp.header.expires_text);
        if (!trusted || timestamp.header.version > trusted->header.version)
            MORVANE_TRY_STATUS(save(TufRole::Timestamp, text));
        m_timestamp = std::move(timestamp);
        return {};
    }

    Status update_snapshot() {
        const MetaFile& expected = m_timestamp->snapshot;
        auto trusted = load_trusted(TufRole::Snapshot, read_snapshot);
        if (trusted && current(trusted->header, expected.version)) {
            m_snapshot = std::move(trusted);
            return {};
        }
        auto text = MORVANE_TRY(fetch_listed("snapshot.json", expected, kSnapshotMetadataLimit));
        auto snapshot = MORVANE_TRY(read_signed(text, m_root, TufRole::Snapshot, read_snapshot));
        MORVANE_TRY_STATUS(named_version("snapshot", snapshot.header.version, "timestamp", expected.version));
        if (trusted) MORVANE_TRY_STATUS(keeps_listed_versions(snapshot, *trusted));
        if (expired(snapshot.header))
            return make_error("snapshot expired on " + snapshot.header.expires_text);
        MORVANE_TRY_STATUS(save(TufRole::Snapshot, text));
        m_snapshot = std::move(snapshot);
        return {};
    }

    Result<TargetsMetadata> update_targets() {
        const MetaFile& expected = m_snapshot->meta.at("targets.json");
        auto trusted = load_trusted(TufRole::Targets, read_targets);
        if (trusted && current(trusted->header, expected.version)) return std::move(*trusted);
        auto text = MORVANE_TRY(fetch_listed("targets.json", expected, kTargetsMetadataLimit));
        auto targets = MORVANE_TRY(read_signed(text, m_root, TufRole::Targets, read_targets));
        MORVANE_TRY_STATUS(named_version("targets", targets.header.version, "snapshot", expected.version));
        if (expired(targets.header)) return make_error("targets expired on " + targets.header.expires_text);
        MORVANE_TRY_STATUS(save(TufRole::Targets, text));
        return targets;
    }

    // What is stored of a role, when it still reads and its keys in the current root signed it.
    template <typename Metadata>
    std::optional<Metadata> load_trusted(TufRole role,
                                         Result<Metadata> (*read)(const SignedMetadata&)) const {
        auto text = m_store.load(role);
        if (!text) return std::nullopt;
        auto metadata = read_signed(*text, m_root, role, read);
        if (!metadata.ok()) return std::nullopt;
        return std::move(metadata).value();
    }

    Status keeps_listed_versions(const SnapshotMetadata& snapshot, const SnapshotMetadata& trusted) const {
        for (const auto& [name, file] : trusted.meta) {
            auto listed = snapshot.meta.find(name);
            if (listed == snapshot.meta.end()) return make_error("the snapshot no longer names " + name);
            MORVANE_TRY_STATUS(not_older(name + " in the snapshot", listed->second.version, file.version));
        }
        return {};
    }

    static Status not_older(const std::string& what, std::uint64_t version, std::uint64_t trusted) {
        if (version >= trusted) return {};
        return make_error(what + " has version " + std::to_string(version) + ", older than version " +
                          std::to_string(trusted) + " already trusted");
    }

    static Status named_version(const std::string& what, std::uint64_t version, const std::string& namer,
                                std::uint64_t named) {
        if (version == named) return {};
        return make_error(what + " has version " + std::to_string(version) + ", the " + namer +
                          " names version " + std::to_string(named));
    }

    // A document another one lists, held to the length listed and checked against its hash.
    Result<std::string> fetch_listed(const std::string& name, const MetaFile& expected, std::uint64_t limit) {
        const std::string file_name =
            m_root.consistent_snapshot ? std::to_string(expected.version) + "." + name : name;
        auto text = MORVANE_TRY(fetch(file_name, expected.length.value_or(limit), Absence::Refused));
        MORVANE_TRY_STATUS(check_meta_bytes(*text, expected, file_name));
        return std::move(*text);
    }

    Result<std::optional<std::string>> fetch(const std::string& name, std::uint64_t limit, Absence absence) {
        auto answer = m_client.get(m_base + name, limit);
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
        auto saved = m_store.save(role, text);
        if (!saved.ok()) return make_error("cannot keep " + name_of(role) + ".json: " + saved.error());
        return {};
    }

    bool expired(const MetadataHeader& header) const { return header.expires <= m_now; }
    // Trusted metadata that can stand for the version another document names.
    bool current(const MetadataHeader& header, std::uint64_t named) const {
        return header.version == named && !expired(header);
    }

    HttpClient& m_client;
    const Settings& m_settings;
    TrustedMetadataStore m_store;
    std::string m_base;
    sys_seconds m_now;
    RootMetadata m_root;
    std::optional<TimestampMetadata> m_timestamp;
    std::optional<SnapshotMetadata> m_snapshot;
};

}  // namespace

Result<TargetsMetadata> refresh_trusted_metadata(HttpClient& client, const Settings& settings,
                                                 const Folders& folders) {
    return Refresh(client, settings, folders).run();
}

}  // namespace morvane
