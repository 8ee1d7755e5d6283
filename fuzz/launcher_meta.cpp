// Reads a published launcher metadata document as the launcher update check does,
// then takes what the check takes from it: the Windows entry, the installer address
// and the version comparison.
#include <cstdint>
#include <string>
#include <vector>

#include "core/json.h"
#include "core/record_reader.h"
#include "core/text.h"
#include "download/payload.h"
#include "fuzz_check.h"
#include "selfupdate/launcher_version.h"
#include "updates/remote_config.h"

// Any local version will do: what is checked is that the order runs one way only.
constexpr const char* kLocalVersion = "1.4.2";

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    using namespace morvane;
    static const std::vector<std::string> kAllowedHosts = {"downloads.morvane.example",
                                                           "cdn.morvane.example"};
    auto document = parse_json(fuzz::as_text(data, size));
    if (!document.ok()) return 0;
    auto meta = read_as<RemoteLauncherMeta>(*document);
    if (!meta.ok()) return 0;

    std::string_view version = trim(meta->version);
    if (version.empty()) return 0;
    auto windows = meta->platforms.find("windows");
    if (windows != meta->platforms.end()) {
        (void)is_launcher_installer_url(trim(windows->second.url), kAllowedHosts);
        if (!trim(windows->second.version).empty()) version = trim(windows->second.version);
    }
    const bool newer = is_newer_version(version, kLocalVersion);
    const bool older = is_newer_version(kLocalVersion, version);
    fuzz::check(!(newer && older), "a version is both newer and older than another");
    return 0;
}
