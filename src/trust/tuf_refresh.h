#pragma once

#include <memory>
#include <string>

#include "net/http_client.h"
#include "platform/result.h"
#include "trust/tuf_metadata.h"
#include "trust/tuf_store.h"

namespace morvane {

// Where the website serves its metadata: "{website}/tuf/1.root.json", "timestamp.json", ...
inline constexpr std::string_view kMetadataPath = "/tuf/";
// The most new root versions one check follows, so a website cannot keep it busy.
inline constexpr std::uint64_t kMaxRootRotations = 32;
// The most delegated roles one target search reads, so that a web of delegations
// cannot keep it busy either.
inline constexpr std::size_t kMaxDelegatedRoles = 32;

// A repository of the update framework as a client sees it: the root it trusts to
// begin with, and where the metadata is served.
struct TufRepositorySource {
    std::string trusted_root;   // the text of the root the chain starts from
    std::string metadata_base;  // ends in "/": "{website}/tuf/"
};

// The metadata of a repository brought up to date, and the search for a target in it.
//
// The refresh follows the framework's order: each newer root in turn, signed by the
// thresholds of the old root and its own (a root kept in the store still has to chain
// from the trusted one); then the timestamp, the snapshot and the targets, each signed
// by its role's keys, not older than what is trusted and not expired. A timestamp of
// the trusted version is the trusted one, whatever else it says; a snapshot and
// targets already trusted at the versions named are used without being fetched again.
// A length the metadata signs for another document lowers the bound it is read with,
// never raises it past the launcher's own for that document. Nothing is stored unless
// it passed, but for a root that passed and has expired (it is kept, and the refresh
// fails).
class TufRepository {
public:
    // Uses the client for every request the refresh and the target searches make.
    static Result<TufRepository> refresh(HttpClient client, const TufRepositorySource& source,
                                         const TrustedMetadataStore& store);

    // The target's entry: in the targets, or in the roles they delegate its path to,
    // searched depth first in the order each delegator lists them, a terminating
    // role ending the search, each delegated role read (and kept) as the snapshot
    // lists it and signed by the threshold its delegator names. Failure text: "no
    // signed target {path}", or what failed on the way.
    Result<TargetFile> find_target(const std::string& path);

    // Whether targets are published under "{SHA-256}.{name}" too.
    bool consistent_snapshot() const;

    ~TufRepository();
    TufRepository(TufRepository&&) noexcept;
    TufRepository& operator=(TufRepository&&) noexcept;

    struct State;

private:
    explicit TufRepository(std::unique_ptr<State> state);
    std::unique_ptr<State> m_state;
};

}  // namespace morvane
