#include "tuf_repository.h"

#include "crypto/sha256.h"
#include "support/sandbox.h"
#include "trust/tuf_metadata_writer.h"

namespace morvane::testing {
namespace {

using namespace std::chrono_literals;

constexpr TufRole kOnlineRoles[] = {TufRole::Timestamp, TufRole::Snapshot, TufRole::Targets};

PublisherSigningKey new_key() {
    return PublisherSigningKey::generate().value();
}

std::chrono::sys_seconds days_ahead(int days) {
    return std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()) + days * 24h;
}

}  // namespace

TufRepository::TufRepository(std::filesystem::path site, int root_keys, std::uint64_t root_threshold)
    : m_site(std::move(site)), m_root_threshold(root_threshold) {
    for (int i = 0; i < root_keys; ++i) m_root_keys.push_back(new_key());
    for (TufRole role : kOnlineRoles) m_online_keys.emplace(role, new_key());
    for (TufRole role : {TufRole::Root, TufRole::Timestamp, TufRole::Snapshot, TufRole::Targets})
        m_versions[role] = 0;
    m_expiries = {{TufRole::Root, days_ahead(365)},
                  {TufRole::Targets, days_ahead(90)},
                  {TufRole::Snapshot, days_ahead(7)},
                  {TufRole::Timestamp, days_ahead(1)}};
    write_root();
}

std::string TufRepository::current(TufRole role) const {
    return m_history.at(role).at(m_versions.at(role));
}

std::string TufRepository::file_name(TufRole role, std::uint64_t version) const {
    const std::string name = std::string(tuf_role_name(role)) + ".json";
    return role == TufRole::Timestamp ? name : std::to_string(version) + "." + name;
}

void TufRepository::write(TufRole role, std::uint64_t version, const std::string& text) {
    m_history[role][version] = text;
    write_text(m_site / "tuf" / file_name(role, version), text);
}

std::vector<const PublisherSigningKey*> TufRepository::signers_of(TufRole role) const {
    if (role != TufRole::Root) return {&m_online_keys.at(role)};
    std::vector<const PublisherSigningKey*> keys;
    for (const auto& key : m_root_keys) keys.push_back(&key);
    return keys;
}

std::string TufRepository::sign_as(TufRole role, const Json& body) const {
    return sign_metadata(body, signers_of(role)).value();
}

std::map<TufRole, RootKeys> TufRepository::root_roles() const {
    std::map<TufRole, RootKeys> roles;
    RootKeys root_keys{{}, m_root_threshold};
    for (const auto& key : m_root_keys) root_keys.public_raws.push_back(key.public_raw());
    roles[TufRole::Root] = root_keys;
    for (TufRole role : kOnlineRoles) roles[role] = RootKeys{{m_online_keys.at(role).public_raw()}, 1};
    return roles;
}

void TufRepository::write_root() {
    const std::uint64_t version = ++m_versions[TufRole::Root];
    write(TufRole::Root, version,
          sign_as(TufRole::Root, root_body({version, m_expiries[TufRole::Root]}, root_roles(), true)));
}

// Under its plain name and, as consistent snapshots publish it, under its hash too.
void TufRepository::add_document(const std::string& path, const std::string& bytes) {
    const std::string sha256 = sha256_hex(bytes);
    const std::filesystem::path plain = m_site / path;
    write_text(plain, bytes);
    write_text(plain.parent_path() / (sha256 + "." + plain.filename().string()), bytes);
    m_targets[path] = TargetFile{bytes.size(), sha256, std::nullopt};
}

void TufRepository::publish() {
    const std::uint64_t targets_version = ++m_versions[TufRole::Targets];
    const std::string targets =
        sign_as(TufRole::Targets, targets_body({targets_version, m_expiries[TufRole::Targets]}, m_targets));
    write(TufRole::Targets, targets_version, targets);
    const std::uint64_t snapshot_version = ++m_versions[TufRole::Snapshot];
    const std::string snapshot =
        sign_as(TufRole::Snapshot, snapshot_body({snapshot_version, m_expiries[TufRole::Snapshot]},
                                                 describe_metadata(targets_version, targets)));
    write(TufRole::Snapshot, snapshot_version, snapshot);
    renew_timestamp();
}

void TufRepository::renew_timestamp() {
    const std::uint64_t snapshot_version = m_versions[TufRole::Snapshot];
    const std::uint64_t version = ++m_versions[TufRole::Timestamp];
    write(TufRole::Timestamp, version,
          sign_as(TufRole::Timestamp,
                  timestamp_body({version, m_expiries[TufRole::Timestamp]},
                                 describe_metadata(snapshot_version, current(TufRole::Snapshot)))));
}

void TufRepository::rotate(TufRole role, int signers) {
    std::vector<PublisherSigningKey> old_keys = m_root_keys;
    if (role == TufRole::Root) {
        for (auto& key : m_root_keys) key = new_key();
    } else {
        m_online_keys.erase(role);
        m_online_keys.emplace(role, new_key());
    }
    const std::uint64_t version = ++m_versions[TufRole::Root];
    const Json body = root_body({version, m_expiries[TufRole::Root]}, root_roles(), true);
    const size_t count = signers < 0 ? m_root_keys.size() : static_cast<size_t>(signers);
    std::vector<const PublisherSigningKey*> keys;
    for (size_t i = 0; i < count && i < old_keys.size(); ++i) keys.push_back(&old_keys[i]);
    if (role == TufRole::Root)
        for (size_t i = 0; i < count && i < m_root_keys.size(); ++i) keys.push_back(&m_root_keys[i]);
    write(TufRole::Root, version, sign_metadata(body, keys).value());
}

void TufRepository::serve_old(TufRole role, std::uint64_t version) {
    write_text(m_site / "tuf" / file_name(role, m_versions.at(role)), m_history.at(role).at(version));
}

void TufRepository::serve_text(TufRole role, const std::string& text) {
    write_text(m_site / "tuf" / file_name(role, m_versions.at(role)), text);
}

}  // namespace morvane::testing
