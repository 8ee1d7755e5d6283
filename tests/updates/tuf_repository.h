#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "crypto/publisher_key.h"
#include "trust/tuf_metadata.h"
#include "trust/tuf_metadata_writer.h"

namespace morvane::testing {

// A website tree with signed metadata, written the way a publisher keeps one: root
// keys offline with a threshold, one online key for each other role, consistent
// snapshots. Every version written stays in `history` so a test can serve an old one
// as an attacker would.
class TufRepository {
public:
    // root_keys keys sign the root, root_threshold of them needed.
    explicit TufRepository(std::filesystem::path site, int root_keys = 1, std::uint64_t root_threshold = 1);

    // The root version 1 text, for the launcher to trust.
    const std::string& first_root() const { return m_history.at(TufRole::Root).at(1); }
    std::string current(TufRole role) const;

    // Writes the document at its path in the site and lists it as a target.
    void add_document(const std::string& path, const std::string& bytes);
    // Signs new targets, snapshot and timestamp versions and writes them out.
    void publish();
    // Signs a new timestamp version only.
    void renew_timestamp();
    // Gives the role a new online key (or the root a new set of keys) in a new root
    // version signed by the old and the new root keys, as many as `signers` of each.
    void rotate(TufRole role, int signers = -1);

    // Serves an earlier text of a role as the current one.
    void serve_old(TufRole role, std::uint64_t version);
    // Writes a text as a role's current document.
    void serve_text(TufRole role, const std::string& text);

    // Signs a body with the role's current key(s), as whoever holds them could.
    std::string sign_as(TufRole role, const Json& body) const;

    std::uint64_t version(TufRole role) const { return m_versions.at(role); }
    const std::string& history(TufRole role, std::uint64_t version) const {
        return m_history.at(role).at(version);
    }
    std::chrono::sys_seconds& expiry(TufRole role) { return m_expiries[role]; }
    std::map<std::string, TargetFile>& targets() { return m_targets; }

private:
    std::string file_name(TufRole role, std::uint64_t version) const;
    std::map<TufRole, RootKeys> root_roles() const;
    void write_root();
    void write(TufRole role, std::uint64_t version, const std::string& text);
    std::vector<const PublisherSigningKey*> signers_of(TufRole role) const;

    std::filesystem::path m_site;
    std::uint64_t m_root_threshold;
    std::vector<PublisherSigningKey> m_root_keys;
    std::map<TufRole, PublisherSigningKey> m_online_keys;
    std::map<TufRole, std::uint64_t> m_versions;
    std::map<TufRole, std::chrono::sys_seconds> m_expiries;
    std::map<TufRole, std::map<std::uint64_t, std::string>> m_history;
    std::map<std::string, TargetFile> m_targets;
};

}  // namespace morvane::testing
