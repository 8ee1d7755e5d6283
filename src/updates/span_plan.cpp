#include "updates/span_plan.h"

#include <algorithm>

namespace morvane {
namespace {

std::uint64_t end_of(const IndexEntry& entry) {
    return entry.data_offset + entry.compressed_size;
}

// Whether the entry can join the batch: right after it (entries that overlap it, as a
// hostile index may state, start a batch of their own) and near enough.
bool joins(const SpanBatch& batch, const IndexEntry& entry, const SpanPlanLimits& limits) {
    if (batch.span.length == 0) return true;
    const std::uint64_t end = batch.span.first + batch.span.length;
    if (entry.data_offset < end || entry.data_offset - end > limits.gap) return false;
    return end_of(entry) - batch.span.first <= limits.batch;
}

void add(SpanBatch& batch, const IndexEntry& entry) {
    if (batch.span.length == 0) batch.span.first = entry.data_offset;
    batch.span.length = end_of(entry) - batch.span.first;
    batch.entries.push_back(&entry);
}

}  // namespace

std::vector<SpanBatch> plan_span_batches(const std::vector<const IndexEntry*>& files,
                                         const SpanPlanLimits& limits) {
    std::vector<SpanBatch> batches(1);
    std::vector<const IndexEntry*> empty;
    for (const IndexEntry* entry : files) {
        if (entry->compressed_size == 0) {
            empty.push_back(entry);
            continue;
        }
        if (!joins(batches.back(), *entry, limits)) batches.emplace_back();
        add(batches.back(), *entry);
    }
    auto& first = batches.front().entries;
    first.insert(first.begin(), empty.begin(), empty.end());
    std::erase_if(batches, [](const SpanBatch& batch) { return batch.entries.empty(); });
    return batches;
}

}  // namespace morvane
