// Reads one JSON document as every record the launcher takes from the page, its
// files or the website, alone, in a list and as a command argument. A record that
// reads must write back to JSON that reads again to the same record.
#include <cstdint>
#include <string>
#include <vector>

#include "core/characters_store.h"
#include "core/command.h"
#include "core/config_store.h"
#include "core/json.h"
#include "core/record_reader.h"
#include "fuzz_check.h"
#include "launch/quick_play.h"
#include "selfupdate/launcher_update_info.h"
#include "updates/manifest.h"
#include "updates/remote_config.h"

namespace morvane {
namespace {

// Compares the two JSON forms rather than the records, so T needs to_json and read_as but no
// equality operator. A failed read ends the run in fail(), so the second record is only used when
// it exists.
template <typename T>
void read_written(const T& record, const char* name) {
    const Json written = to_json(record);
    auto again = read_as<T>(written);
    if (!again.ok()) fuzz::fail(std::string(name) + " does not read its own JSON: " + again.error());
    fuzz::check(to_json(*again) == written, std::string(name) + " changes when read back");
}

// Drops the results: these reads only have to return, whether they succeed or not. T needs no
// to_json here, which lets this also serve bare numbers, bool and strings.
template <typename T>
void read_plain(const Json& document) {
    (void)read_as<T>(document);
    (void)read_as<std::vector<T>>(document);
    (void)read_as<std::optional<T>>(document);
    (void)CommandCall("fuzz", document).argument<T>("record");
}

// A document that does not read as T, or as a list of T, is passed over without failing. Items of
// a list are written and read back one by one, so a failure concerns a single record.
template <typename T>
void read_with_writer(const Json& document, const char* name) {
    read_plain<T>(document);
    if (auto record = read_as<T>(document); record.ok()) read_written(*record, name);
    if (auto list = read_as<std::vector<T>>(document); list.ok())
        for (const T& record : *list) read_written(record, name);
}

}  // namespace
}  // namespace morvane

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    using namespace morvane;
    auto document = parse_json(fuzz::as_text(data, size));
    if (!document.ok()) return 0;
    (void)dump_pretty(*document);

    // These types have to_json, so they get the round trip as well; a type moved here from the
    // read_plain group below needs a writer first.
    read_with_writer<Config>(*document, "Config");
    read_with_writer<Character>(*document, "Character");
    read_with_writer<LatestVersions>(*document, "LatestVersions");
    read_with_writer<FileEntry>(*document, "FileEntry");
    read_with_writer<Manifest>(*document, "Manifest");
    read_with_writer<UpdateInfo>(*document, "UpdateInfo");
    read_with_writer<LauncherUpdateInfo>(*document, "LauncherUpdateInfo");
    read_plain<QuickPlayCredentials>(*document);
    read_plain<RemoteLauncherPlatform>(*document);
    read_plain<RemoteLauncherMeta>(*document);
    read_plain<RemoteClientUrls>(*document);
    read_plain<RemoteCacheUrls>(*document);
    read_plain<RemoteLauncherConfig>(*document);
    // A document holding just 300 is beyond uint8_t but within uint64_t, so the two widths put
    // different range limits to the reader.
    read_plain<std::uint8_t>(*document);
    read_plain<std::uint64_t>(*document);
    read_plain<bool>(*document);
    read_plain<std::string>(*document);
    return 0;
}
