#include "target_download.h"

#include <variant>

#include "crypto/sha256.h"
#include "platform/file_io.h"
#include "trust/tuf_store.h"

namespace morvane::tuf_client {
namespace {

// Every hash given of an algorithm the launcher knows must match, and one at least
// must be given: a target hashed only with others cannot be checked.
Status check_bytes(std::string_view bytes, const TargetFile& target, const std::string& path) {
    if (bytes.size() != target.length)
        return make_error(path + " has " + std::to_string(bytes.size()) + " bytes, signed " +
                          std::to_string(target.length));
    if (!target.sha256 && !target.sha512) return make_error(path + " has no hash the client knows");
    if (target.sha256 && sha256_hex(bytes) != *target.sha256) return make_error(path + "'s SHA-256 differs");
    if (target.sha512 && sha512_hex(bytes) != *target.sha512) return make_error(path + "'s SHA-512 differs");
    return {};
}

std::string target_address(const TargetStore& store, const TargetFile& target, const std::string& path,
                           bool consistent_snapshot) {
    if (!consistent_snapshot) return store.base_url + path;
    const std::string& hash = target.sha256 ? *target.sha256 : target.sha512.value_or("");
    const auto slash = path.rfind('/');
    const std::size_t name_start = slash == std::string::npos ? 0 : slash + 1;
    return store.base_url + path.substr(0, name_start) + hash + "." + path.substr(name_start);
}

Result<std::string> fetch(HttpClient& client, const std::string& address, std::uint64_t length) {
    auto answer = client.get(address, length);
    if (const auto* failure = std::get_if<HttpFailure>(&answer))
        return make_error("cannot fetch " + address + ": " + failure->message);
    auto& response = std::get<HttpResponse>(answer);
    if (response.head.status < 200 || response.head.status > 299)
        return make_error("cannot fetch " + address + ": HTTP " + std::to_string(response.head.status));
    return std::move(response.body);
}

}  // namespace

Status download_target(TufRepository& repository, HttpClient& client, const TargetStore& store,
                       const std::string& target_path) {
    auto target = MORVANE_TRY(repository.find_target(target_path));
    const std::filesystem::path kept = store.folder / encode_role_name(target_path);
    if (auto copy = platform::read_file_prefix(kept, target.length + 1); copy.ok())
        if (check_bytes(*copy, target, target_path).ok()) return {};
    const std::string address = target_address(store, target, target_path, repository.consistent_snapshot());
    auto bytes = MORVANE_TRY(fetch(client, address, target.length));
    MORVANE_TRY_STATUS(check_bytes(bytes, target, target_path));
    MORVANE_TRY_STATUS(platform::create_private_folder(store.folder));
    return platform::write_file_atomically(kept, bytes);
}

}  // namespace morvane::tuf_client
