#include "core/block_pipeline.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <stdexcept>
#include <string>

namespace morvane {
namespace {

using namespace std::chrono_literals;

constexpr std::size_t kBlock = BlockPipeline::kBlockSize;

std::string numbered_bytes(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 7 % 251);
    return bytes;
}

// Pieces of odd sizes cross the block boundaries anywhere; each stage still sees the
// whole stream in order, in whole blocks but the last, each on aligned memory.
TEST(BlockPipelineTest, EveryStageSeesEveryByteInOrderInWholeBlocks) {
    const std::string stream = numbered_bytes(3 * kBlock + 12345);
    for (std::size_t piece : {std::size_t{1} << 16, std::size_t{777777}, kBlock, 3 * kBlock + 12345}) {
        SCOPED_TRACE(piece);
        std::string first, second;
        std::vector<std::size_t> sizes;
        bool aligned = true;
        BlockPipeline pipeline({
            [&](std::string_view block) {
                first.append(block);
                sizes.push_back(block.size());
                aligned &= reinterpret_cast<std::uintptr_t>(block.data()) % platform::kDirectWriteBlock == 0;
                return Status{};
            },
            [&](std::string_view block) {
                second.append(block);
                return Status{};
            },
        });
        for (std::size_t at = 0; at < stream.size(); at += piece)
            ASSERT_TRUE(pipeline.push(std::string_view(stream).substr(at, piece)).ok());
        ASSERT_TRUE(pipeline.finish().ok());
        EXPECT_EQ(first, stream);
        EXPECT_EQ(second, stream);
        EXPECT_EQ(sizes, (std::vector<std::size_t>{kBlock, kBlock, kBlock, 12345}));
        EXPECT_TRUE(aligned);
    }
}

// A flush returns only once every stage has what was pushed, and the next piece starts
// a block of its own, so each file written through it begins on a whole block.
TEST(BlockPipelineTest, AFlushHandsOverWhatIsHeldAndTheNextBlockStartsAfresh) {
    std::vector<std::size_t> sizes;
    std::size_t seen = 0;
    BlockPipeline pipeline({[&](std::string_view block) {
        sizes.push_back(block.size());
        seen += block.size();
        return Status{};
    }});
    const std::string bytes = numbered_bytes(kBlock + kBlock / 2);
    ASSERT_TRUE(pipeline.push(bytes).ok());
    ASSERT_TRUE(pipeline.flush().ok());
    EXPECT_EQ(seen, bytes.size());
    ASSERT_TRUE(pipeline.push(bytes).ok());
    ASSERT_TRUE(pipeline.flush().ok());
    EXPECT_EQ(sizes, (std::vector<std::size_t>{kBlock, kBlock / 2, kBlock, kBlock / 2}));
    EXPECT_TRUE(pipeline.finish().ok());
}

// A stage that fails stops the stream at once with its own text; one that throws has
// its exception thrown where the bytes are pushed, as if the producer had run it.
TEST(BlockPipelineTest, AFailingStageStopsTheStreamWithItsOwnText) {
    const std::string block(kBlock, 'x');
    std::atomic<int> seen_by_other{0};
    auto other = [&](std::string_view) {
        ++seen_by_other;
        return Status{};
    };
    {
        BlockPipeline pipeline(
            {[](std::string_view) -> Status { return make_error("No space left on device"); }, other});
        Status pushed;
        for (int i = 0; i < 100 && pushed.ok(); ++i) pushed = pipeline.push(block);
        ASSERT_FALSE(pushed.ok());
        EXPECT_EQ(pushed.error(), "No space left on device");
        EXPECT_EQ(pipeline.finish().error(), "No space left on device");
        EXPECT_LE(seen_by_other.load(), static_cast<int>(BlockPipeline::kBlocks) + 1);
    }
    BlockPipeline throwing(
        {[](std::string_view) -> Status { throw std::runtime_error("SHA-256 digest failed"); }});
    (void)throwing.push("tail only");
    try {
        (void)throwing.finish();
        FAIL() << "the stage's exception was swallowed";
    } catch (const std::runtime_error& thrown) {
        EXPECT_STREQ(thrown.what(), "SHA-256 digest failed");
    }
}

// However long the stream, no more than kBlocks blocks wait for a slow stage: the
// producer waits instead of holding more.
TEST(BlockPipelineTest, AProducerAheadOfASlowStageWaitsAtTheBound) {
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    BlockPipeline pipeline({[released](std::string_view) {
        released.wait();
        return Status{};
    }});
    const std::string block(kBlock, 'y');
    std::atomic<std::size_t> pushed{0};
    auto producer = std::async(std::launch::async, [&] {
        for (int i = 0; i < 64; ++i) {
            if (!pipeline.push(block).ok()) return false;
            ++pushed;
        }
        return pipeline.finish().ok();
    });
    std::this_thread::sleep_for(300ms);
    // The stage holds the first block, the rest fill up behind it, and the producer waits
    // with the last of them published.
    EXPECT_EQ(pushed.load(), BlockPipeline::kBlocks - 1);
    release.set_value();
    ASSERT_EQ(producer.wait_for(20s), std::future_status::ready) << "the producer never went on";
    EXPECT_TRUE(producer.get());
    EXPECT_EQ(pushed.load(), 64u);
}

}  // namespace
}  // namespace morvane
