// Reads a client manifest document as the update check does. A manifest that reads
// is stored pretty-printed as the local copy and read again later, so that copy must
// read back to the same record.
#include "updates/manifest.h"

#include <cstdint>

#include "core/json.h"
#include "core/record_reader.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    using namespace morvane;
    auto document = parse_json(fuzz::as_text(data, size));
    if (!document.ok()) return 0;
    auto manifest = read_as<Manifest>(*document);
    if (!manifest.ok()) return 0;

    const Json written = to_json(*manifest);
    auto stored = parse_json(dump_pretty(written));
    if (!stored.ok()) fuzz::fail("the stored manifest is not JSON: " + stored.error());
    auto again = read_as<Manifest>(*stored);
    if (!again.ok()) fuzz::fail("the stored manifest does not read: " + again.error());
    fuzz::check(to_json(*again) == written, "the stored manifest reads back differently");
    return 0;
}
