// Reads a metadata document as the launcher does before it trusts anything in it:
// the frame and the canonical form of what is signed, then each role's fields. The
// canonical form must read back to itself, every reader must answer rather than crash,
// and checking the signatures against the document's own root, or a fixed one, must
// answer too.
#include "trust/tuf_metadata.h"

#include <cstdint>
#include <cstdio>
#include <string>

#include "crypto/hex_text.h"
#include "fuzz_check.h"
#include "trust/canonical_json.h"
#include "trust/utc_time.h"

namespace {

using namespace morvane;

// A root whose every role is one fixed key, threshold one.
const RootMetadata& fixed_root() {
    static const RootMetadata root = [] {
        RootMetadata made;
        const std::string raw(32, '\x5a');
        made.keys.emplace("fixed", MetadataKey::read("ed25519", "ed25519", hex_text(raw)).value());
        for (TufRole role : {TufRole::Root, TufRole::Timestamp, TufRole::Snapshot, TufRole::Targets})
            made.roles[role] = RoleKeys{{"fixed"}, 1};
        return made;
    }();
    return root;
}

// Canonical JSON escapes only quotes and backslashes, as every implementation of the
// framework does, so a string may hold control characters raw, which strict JSON
// refuses. Escaped they mean the same, and only strings can hold them.
std::string as_strict_json(const std::string& canonical) {
    std::string strict;
    for (char c : canonical) {
        if (static_cast<unsigned char>(c) >= 0x20) {
            strict.push_back(c);
            continue;
        }
        char escaped[8];
        std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
        strict += escaped;
    }
    return strict;
}

void check_header(const MetadataHeader& header) {
    fuzz::check(header.version > 0, "a version 0 was read");
    fuzz::check(write_utc_time(header.expires) == header.expires_text,
                "an expiry does not write back as it was read");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    auto document = read_signed_metadata(fuzz::as_text(data, size));
    if (!document.ok()) return 0;
    auto reparsed = parse_json(as_strict_json(document->canonical));
    fuzz::check(reparsed.ok(), "the canonical form is not JSON");
    auto again = canonical_json(*reparsed);
    fuzz::check(again.ok() && *again == document->canonical,
                "the canonical form does not read back to itself");

    for (TufRole role : {TufRole::Root, TufRole::Timestamp, TufRole::Snapshot, TufRole::Targets})
        (void)check_signed_by(*document, fixed_root(), role);
    if (auto root = read_root(*document); root.ok()) {
        check_header(root->header);
        for (TufRole role : {TufRole::Root, TufRole::Timestamp, TufRole::Snapshot, TufRole::Targets})
            (void)check_signed_by(*document, *root, role);
    }
    if (auto timestamp = read_timestamp(*document); timestamp.ok()) check_header(timestamp->header);
    if (auto snapshot = read_snapshot(*document); snapshot.ok()) {
        check_header(snapshot->header);
        fuzz::check(snapshot->meta.contains("targets.json"), "a snapshot without the targets was read");
    }
    if (auto targets = read_targets(*document); targets.ok()) {
        check_header(targets->header);
        for (const auto& [path, target] : targets->targets) {
            fuzz::check(!target.sha256 || target.sha256->size() == 64, "a target's SHA-256 is not 64 digits");
            fuzz::check(!target.sha512 || target.sha512->size() == 128,
                        "a target's SHA-512 is not 128 digits");
        }
        // Delegated path patterns are matched against a path of the document's own.
        for (const DelegatedRole& role : targets->delegations.roles)
            for (const auto& [path, target] : targets->targets) (void)role.delegates(path);
    }
    return 0;
}
