// Reads a cache index as the launcher does before it fetches anything by it. An index
// that reads must hold every entry's bytes within the archive, write back to an index
// that reads the same, and plan requests whose spans cover exactly their entries
// within the archive.
#include "archive/archive_index.h"

#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "updates/span_plan.h"

namespace {

using namespace morvane;

bool same_entries(const ArchiveIndex& a, const ArchiveIndex& b) {
    if (a.archive_size != b.archive_size || a.archive_sha256 != b.archive_sha256 ||
        a.entries.size() != b.entries.size())
        return false;
    for (std::size_t at = 0; at < a.entries.size(); ++at) {
        const IndexEntry& x = a.entries[at];
        const IndexEntry& y = b.entries[at];
        if (x.name != y.name || x.kind != y.kind || x.method != y.method || x.flags != y.flags ||
            x.crc32 != y.crc32 || x.header_offset != y.header_offset || x.data_offset != y.data_offset ||
            x.compressed_size != y.compressed_size || x.size != y.size ||
            x.stored_sha256 != y.stored_sha256 || x.sha256 != y.sha256)
            return false;
    }
    return true;
}

void check_plan(const ArchiveIndex& index) {
    std::vector<const IndexEntry*> files;
    for (const IndexEntry& entry : index.entries)
        if (entry.kind == IndexEntryKind::File) files.push_back(&entry);
    std::size_t planned = 0;
    for (const SpanBatch& batch : plan_span_batches(files)) {
        fuzz::check(batch.span.first + batch.span.length <= index.archive_size,
                    "a span runs past the archive");
        for (const IndexEntry* entry : batch.entries) {
            ++planned;
            if (entry->compressed_size == 0) continue;
            fuzz::check(
                entry->data_offset >= batch.span.first &&
                    entry->data_offset + entry->compressed_size <= batch.span.first + batch.span.length,
                "an entry lies outside its batch's span");
        }
    }
    fuzz::check(planned == files.size(), "the plan lost or doubled an entry");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
    auto index = parse_archive_index(fuzz::as_text(data, size));
    if (!index.ok()) {
        fuzz::check(index.error().starts_with("Invalid cache index: "), "a refusal without its prefix");
        return 0;
    }
    for (const IndexEntry& entry : index->entries)
        fuzz::check(entry.data_offset <= index->archive_size &&
                        entry.compressed_size <= index->archive_size - entry.data_offset,
                    "an entry's bytes lie outside the archive");
    auto again = parse_archive_index(dump_compact(to_json(*index)));
    fuzz::check(again.ok() && same_entries(*index, *again), "the index does not read back as written");
    check_plan(*index);
    return 0;
}
