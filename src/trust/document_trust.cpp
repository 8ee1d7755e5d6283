#include "trust/document_trust.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>

#include "crypto/sha256.h"
#include "trust/tuf_refresh.h"

namespace morvane {
namespace {

using Clock = std::chrono::steady_clock;

// The start-up checks run side by side and each fetches documents of the same
// publication: one refresh serves them all, and a download started from a check's
// answer is held to the same targets the check read.
constexpr auto kRefreshShared = std::chrono::seconds(60);
// Metadata is small: a request that takes longer than a check's is stalled, and a
// download's long time-out must not become the refresh's.
constexpr std::uint64_t kMetadataTimeoutSeconds = 15;

struct RecentRefresh {
    Clock::time_point at;
    std::shared_ptr<TufRepository> repository;
};

struct FailedRefresh {
    std::uint64_t client_serial = 0;
    std::string error;
};

// By website and local launcher folder and built-in root.
struct RefreshShare {
    std::mutex lock;
    std::map<std::string, RecentRefresh> recent;
    std::map<std::string, FailedRefresh> failed;
};

RefreshShare& refresh_share() {
    static RefreshShare share;
    return share;
}

Result<std::shared_ptr<TufRepository>> refresh(const Settings& settings, const Folders& folders) {
    auto client = MORVANE_TRY(new_http_client(kMetadataTimeoutSeconds, settings));
    const TufRepositorySource source{settings.tuf_root, settings.website_origin + std::string(kMetadataPath)};
    auto repository =
        MORVANE_TRY(TufRepository::refresh(std::move(client), source, TrustedMetadataStore(folders)));
    return std::make_shared<TufRepository>(std::move(repository));
}

Error refused(const std::string& address, const std::string& why) {
    return make_error("Signature check failed for " + address + ": " + why);
}

struct FoundTarget {
    TargetFile file;
    bool consistent_snapshot = false;
};

// Held with the share's lock: a repository searches for delegated roles on its client.
Result<FoundTarget> current_target(HttpClient& client, const Settings& settings, const Folders& folders,
                                   const std::string& path) {
    RefreshShare& share = refresh_share();
    const std::lock_guard<std::mutex> held(share.lock);
    const std::string key = settings.website_origin + '\n' + folders.local_launcher_dir().string() + '\n' +
                            sha256_hex(settings.tuf_root);
    auto recent = share.recent.find(key);
    if (recent == share.recent.end() || Clock::now() - recent->second.at >= kRefreshShared) {
        auto failed = share.failed.find(key);
        if (failed != share.failed.end() && failed->second.client_serial == client.serial())
            return make_error(failed->second.error);
        auto repository = refresh(settings, folders);
        if (!repository.ok()) {
            share.failed[key] = FailedRefresh{client.serial(), repository.error()};
            return std::move(repository).take_error();
        }
        share.failed.erase(key);
        recent =
            share.recent.insert_or_assign(key, RecentRefresh{Clock::now(), std::move(repository).value()})
                .first;
    }
    TufRepository& repository = *recent->second.repository;
    auto file = MORVANE_TRY(repository.find_target(path));
    return FoundTarget{std::move(file), repository.consistent_snapshot()};
}

}  // namespace

std::string target_path_of(std::string_view address) {
    auto scheme_end = address.find("://");
    auto authority = scheme_end == std::string_view::npos ? 0 : scheme_end + 3;
    auto start = address.find('/', authority);
    if (start == std::string_view::npos) return "";
    auto end = address.find_first_of("?#", start);
    return std::string(address.substr(start + 1, end == std::string_view::npos ? end : end - start - 1));
}

std::string hash_prefixed_address(std::string_view address, std::string_view sha256) {
    auto scheme_end = address.find("://");
    auto authority = scheme_end == std::string_view::npos ? 0 : scheme_end + 3;
    auto path_end = std::min(address.find_first_of("?#", authority), address.size());
    auto last_slash = address.rfind('/', path_end == 0 ? 0 : path_end - 1);
    if (last_slash == std::string_view::npos || last_slash < authority) return std::string(address);
    return std::string(address.substr(0, last_slash + 1)) + std::string(sha256) + "." +
           std::string(address.substr(last_slash + 1));
}

void forget_recent_refreshes() {
    RefreshShare& share = refresh_share();
    const std::lock_guard<std::mutex> held(share.lock);
    share.recent.clear();
    share.failed.clear();
}

Result<DocumentTrust> DocumentTrust::for_address(HttpClient& client, const Settings& settings,
                                                 const Folders& folders, const std::string& address) {
    if (settings.tuf_root.empty()) return DocumentTrust(address, address, std::nullopt);
    const std::string path = target_path_of(address);
    auto target = current_target(client, settings, folders, path);
    if (!target.ok()) return refused(address, target.error());
    // The launcher checks what it fetches by SHA-256 alone, as it streams.
    const auto& sha256 = target->file.sha256;
    if (!sha256) return refused(address, "the target " + path + " has no SHA-256");
    std::string fetch_address =
        target->consistent_snapshot ? hash_prefixed_address(address, *sha256) : address;
    return DocumentTrust(address, std::move(fetch_address), SignedTarget{target->file.length, *sha256});
}

std::uint64_t DocumentTrust::body_limit(std::uint64_t otherwise) const {
    return m_target ? std::min(m_target->length, otherwise) : otherwise;
}

std::optional<std::uint64_t> DocumentTrust::signed_length() const {
    if (!m_target) return std::nullopt;
    return m_target->length;
}

Status DocumentTrust::check(std::string_view body) const {
    if (!m_target) return {};
    return check_digest(body.size(), sha256_hex(body));
}

Status DocumentTrust::check_digest(std::uint64_t size, const std::string& sha256) const {
    if (!m_target) return {};
    if (size != m_target->length)
        return refused(m_address, "the document has " + std::to_string(size) + " bytes, signed " +
                                      std::to_string(m_target->length));
    if (sha256 != m_target->sha256)
        return refused(m_address, "the document's SHA-256 is " + sha256 + ", signed " + m_target->sha256);
    return {};
}

}  // namespace morvane
