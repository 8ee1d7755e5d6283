#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

#include "core/aligned_block.h"
#include "platform/result.h"

namespace morvane {

// Hands a stream of bytes, as it arrives, to work that runs beside whoever brings them:
// each stage sees every byte, in order, in blocks of kBlockSize (all whole but the last
// before a flush), on a thread of its own, so that a slow stage costs the producer nothing until every
// block is taken. At most kBlocks blocks are held, whatever the stream's length. Each
// block starts at a multiple of platform::kDirectWriteBlock in memory and is a whole
// multiple of it, so a stage that writes it to a kept file gets the fastest writes.
//
// A stage that fails stops the others; push and finish then answer its failure, and a
// stage that throws has its exception thrown again in the producer, as if the producer
// had run the stage itself. Dropping the pipeline stops and joins the stages; blocks
// not yet taken are dropped with it.
class BlockPipeline {
public:
    using Stage = std::function<Status(std::string_view block)>;

    static constexpr std::size_t kBlockSize = std::size_t{1} << 20;
    static constexpr std::size_t kBlocks = 8;

    // Starts one thread per stage; a thread that cannot be made throws std::system_error.
    explicit BlockPipeline(std::vector<Stage> stages);
    ~BlockPipeline();
    BlockPipeline(const BlockPipeline&) = delete;
    BlockPipeline& operator=(const BlockPipeline&) = delete;

    // Copies the bytes in, waiting while every block is still being worked on.
    Status push(std::string_view bytes);
    // Hands over the partly filled block and waits until every stage has seen everything
    // pushed so far; the next push starts a new block.
    Status flush();
    // Flushes and stops the stages. Nothing may be pushed after it.
    Status finish();

private:
    void run_stage(std::size_t stage);
    // Makes the filling block available to the stages and waits for a free one.
    void publish(std::unique_lock<std::mutex>& lock);
    std::uint64_t slowest() const;
    Status failure_locked() const;
    void stop();

    std::vector<Stage> m_stages;
    std::vector<AlignedBlock> m_blocks;
    std::vector<std::size_t> m_sizes;
    std::size_t m_filled = 0;  // bytes in the block being filled (block m_published % kBlocks)

    std::mutex m_mutex;
    std::condition_variable m_work;  // a block was published, or the pipeline stops
    std::condition_variable m_room;  // a stage took a block, or failed
    std::uint64_t m_published = 0;
    std::vector<std::uint64_t> m_taken;  // blocks each stage is done with
    bool m_stopping = false;
    std::optional<Error> m_error;
    std::exception_ptr m_exception;

    std::vector<std::thread> m_threads;
};

}  // namespace morvane
