#pragma once

#include <cstdint>
#include <vector>

#include "archive/archive_index.h"
#include "download/span_download.h"

namespace morvane {

// One request of an update: a span of the archive and the entries whose stored bytes
// lie in it, in the archive's order; the bytes between them are fetched and dropped.
// Entries with no stored bytes need no span and go with the first batch.
struct SpanBatch {
    ByteSpan span;
    std::vector<const IndexEntry*> entries;
};

struct SpanPlanLimits {
    // Entries this close are fetched in one request: the gap costs less than another
    // request's round trip.
    std::uint64_t gap = std::uint64_t{64} << 10;
    // Entries are unpacked as they arrive, so a batch's length costs neither memory nor
    // disk; this only keeps each answer the length of an ordinary download for whatever
    // proxy stands between (an entry larger than this is a batch of its own).
    std::uint64_t batch = std::uint64_t{256} << 20;
};

// Groups the entries (in the archive's order) into batches. The unpacking puts the
// version file in place last wherever it comes.
std::vector<SpanBatch> plan_span_batches(const std::vector<const IndexEntry*>& files,
                                         const SpanPlanLimits& limits = {});

}  // namespace morvane
