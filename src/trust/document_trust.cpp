#include "trust/document_trust.h"

#include <chrono>
#include <map>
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

struct RecentRefresh {
    Clock::time_point at;
    TargetsMetadata targets;
};

struct RefreshShare {
    std::mutex lock;
    std::map<std::string, RecentRefresh> recent;  // by website and local launcher folder
};

RefreshShare& refresh_share() {
    static RefreshShare share;
    return share;
}

Result<TargetsMetadata> current_targets(HttpClient& client, const Settings& settings,
                                        const Folders& folders) {
    RefreshShare& share = refresh_share();
    const std::lock_guard<std::mutex> held(share.lock);
    const std::string key = settings.website_origin + '\n' + folders.local_launcher_dir().string() + '\n' +
                            sha256_hex(settings.tuf_root);
    auto recent = share.recent.find(key);
    if (recent != share.recent.end() && Clock::now() - recent->second.at < kRefreshShared)
        return recent->second.targets;
    auto targets = MORVANE_TRY(refresh_trusted_metadata(client, settings, folders));
    share.recent[key] = RecentRefresh{Clock::now(), targets};
    return targets;
}

Result<TargetFile> find_target(const TargetsMetadata& targets, const std::string& address) {
    const std::string path = target_path_of(address);
    auto target = targets.targets.find(path);
    if (target == targets.targets.end()) return make_error("no signed target " + path);
    return target->second;
}

Error refused(const std::string& address, const std::string& why) {
    return make_error("Signature check failed for " + address + ": " + why);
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

void forget_recent_refreshes() {
    RefreshShare& share = refresh_share();
    const std::lock_guard<std::mutex> held(share.lock);
    share.recent.clear();
}

Result<DocumentTrust> DocumentTrust::for_address(HttpClient& client, const Settings& settings,
                                                 const Folders& folders, const std::string& address) {
    if (settings.tuf_root.empty()) return DocumentTrust(address, std::nullopt);
    auto targets = current_targets(client, settings, folders);
    if (!targets.ok()) return refused(address, targets.error());
    auto target = find_target(*targets, address);
    if (!target.ok()) return refused(address, target.error());
    return DocumentTrust(address, std::move(target).value());
}

std::uint64_t DocumentTrust::body_limit(std::uint64_t otherwise) const {
    return m_target ? m_target->length : otherwise;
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
