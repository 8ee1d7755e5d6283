#include "core/block_pipeline.h"

#include <algorithm>
#include <cstring>

#include "platform/file_io.h"

namespace morvane {

static_assert(BlockPipeline::kBlockSize % platform::kDirectWriteBlock == 0);

BlockPipeline::BlockPipeline(std::vector<Stage> stages)
    : m_stages(std::move(stages)), m_sizes(kBlocks, 0), m_taken(m_stages.size(), 0) {
    for (std::size_t i = 0; i < kBlocks; ++i) m_blocks.push_back(make_aligned_block(kBlockSize));
    try {
        for (std::size_t stage = 0; stage < m_stages.size(); ++stage)
            m_threads.emplace_back([this, stage] { run_stage(stage); });
    } catch (...) {
        stop();
        throw;
    }
}

BlockPipeline::~BlockPipeline() {
    stop();
}

Status BlockPipeline::push(std::string_view bytes) {
    while (!bytes.empty()) {
        // Only this thread moves m_published, and the block it names is free (see publish).
        char* block = m_blocks[m_published % kBlocks].get();
        const std::size_t piece = std::min(bytes.size(), kBlockSize - m_filled);
        std::memcpy(block + m_filled, bytes.data(), piece);
        m_filled += piece;
        bytes.remove_prefix(piece);
        if (m_filled < kBlockSize) break;
        std::unique_lock lock(m_mutex);
        publish(lock);
        if (m_stopping) return failure_locked();
    }
    std::unique_lock lock(m_mutex);
    return failure_locked();
}

Status BlockPipeline::flush() {
    std::unique_lock lock(m_mutex);
    if (m_filled > 0 && !m_stopping) publish(lock);
    m_room.wait(lock, [&] { return m_stopping || slowest() == m_published; });
    return failure_locked();
}

Status BlockPipeline::finish() {
    Status outcome = flush();
    stop();
    return outcome;
}

void BlockPipeline::publish(std::unique_lock<std::mutex>& lock) {
    m_sizes[m_published % kBlocks] = m_filled;
    ++m_published;
    m_filled = 0;
    m_work.notify_all();
    // The next block to fill is the oldest one; it is free once every stage is past it.
    m_room.wait(lock, [&] { return m_stopping || m_published - slowest() < kBlocks; });
}

void BlockPipeline::run_stage(std::size_t stage) {
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_work.wait(lock, [&] { return m_stopping || m_taken[stage] < m_published; });
        if (m_stopping) return;
        const std::size_t index = m_taken[stage] % kBlocks;
        const std::string_view block(m_blocks[index].get(), m_sizes[index]);
        lock.unlock();
        Status status;
        std::exception_ptr thrown;
        try {
            status = m_stages[stage](block);
        } catch (...) {
            thrown = std::current_exception();
        }
        lock.lock();
        if (thrown || !status.ok()) {
            if (!m_error && !m_exception) {
                if (thrown)
                    m_exception = thrown;
                else
                    m_error = std::move(status).take_error();
            }
            m_stopping = true;
            m_work.notify_all();
            m_room.notify_all();
            return;
        }
        ++m_taken[stage];
        m_room.notify_all();
    }
}

std::uint64_t BlockPipeline::slowest() const {
    return m_taken.empty() ? m_published : *std::min_element(m_taken.begin(), m_taken.end());
}

Status BlockPipeline::failure_locked() const {
    if (m_exception) std::rethrow_exception(m_exception);
    if (m_error) return *m_error;
    return {};
}

void BlockPipeline::stop() {
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_work.notify_all();
    m_room.notify_all();
    for (auto& thread : m_threads)
        if (thread.joinable()) thread.join();
}

}  // namespace morvane
