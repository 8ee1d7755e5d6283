#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/folders.h"
#include "core/settings.h"
#include "net/http_client.h"
#include "trust/tuf_metadata.h"

namespace morvane {

// How far a document fetched from the website or the content host is trusted before
// it is used. With a built-in root every document must be a target of the metadata
// signed under it: it is fetched no longer than its signed length (nor than the
// caller's own bound), from its hash-prefixed address when the repository publishes
// consistent snapshots, and used only with its signed length and SHA-256. Without one
// it is used as it comes.
//
// Failure text: "Signature check failed for {address}: {what failed}". Callers treat
// it as a failed fetch of the document.
class DocumentTrust {
public:
    // Brings the trusted metadata up to date and finds the address's target. A refresh
    // made by another check moments ago is shared, and one that failed for the same
    // client (the same command) is not tried again. The refresh makes its requests on
    // a client of its own, bounded as a check's are, whatever the command's.
    static Result<DocumentTrust> for_address(HttpClient& client, const Settings& settings,
                                             const Folders& folders, const std::string& address);

    // Where to fetch the document: "{directory}/{SHA-256}.{name}" under consistent
    // snapshots, so that the bytes fetched are those the metadata names even while a
    // publication is being replaced; the address itself otherwise.
    const std::string& fetch_address() const { return m_fetch_address; }
    // The most of the body worth reading: the signed length when there is one, never
    // more than the caller's own bound.
    std::uint64_t body_limit(std::uint64_t otherwise) const;
    std::optional<std::uint64_t> signed_length() const;
    // Whether the bytes are what was signed, so that they are read as UTF-8 whatever
    // the response said of them.
    bool is_signed() const { return m_target.has_value(); }

    Status check(std::string_view body) const;
    // The same for a body streamed elsewhere, from its size and SHA-256.
    Status check_digest(std::uint64_t size, const std::string& sha256) const;

private:
    struct SignedTarget {
        std::uint64_t length = 0;
        std::string sha256;
    };
    DocumentTrust(std::string address, std::string fetch_address, std::optional<SignedTarget> target)
        : m_address(std::move(address)),
          m_fetch_address(std::move(fetch_address)),
          m_target(std::move(target)) {}

    std::string m_address;
    std::string m_fetch_address;
    std::optional<SignedTarget> m_target;
};

// The target path an address names: its path without the leading "/", without the
// query or fragment.
std::string target_path_of(std::string_view address);

// The address with its last path segment prefixed by "{sha256}.".
std::string hash_prefixed_address(std::string_view address, std::string_view sha256);

// Makes the next check refresh the metadata even when another refreshed it moments ago.
void forget_recent_refreshes();

}  // namespace morvane
