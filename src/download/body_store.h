#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/block_pipeline.h"
#include "crypto/sha256.h"
#include "platform/partial_file.h"
#include "platform/result.h"

namespace morvane {

// Where a download's body goes as it arrives, across all of its attempts.
class BodyStore {
public:
    virtual ~BodyStore() = default;
    // Called at each accepted head, with the size still to come as the head or the
    // caller announced it.
    virtual Status prepare(std::optional<std::uint64_t> announced_size) = 0;
    virtual Status keep(std::string_view bytes) = 0;
    // Called once the body has ended: whatever is still on its way is in place after it.
    virtual Status drain() { return {}; }
    // Forgets every byte kept: the file starts again from its first byte.
    virtual Status restart() = 0;
};

class MemoryStore : public BodyStore {
public:
    Status prepare(std::optional<std::uint64_t> announced_size) override;
    Status keep(std::string_view bytes) override;
    Status restart() override;
    std::string take() { return std::move(m_body); }

private:
    std::string m_body;
};

// A body streamed into a partial file, its SHA-256 taken as the bytes arrive, so that
// memory stays small whatever the size. A file taken over from an earlier download
// brings its bytes: they are read back into the digest first.
class FileStore : public BodyStore {
public:
    explicit FileStore(platform::PartialFile file) : m_file(std::move(file)) {}

    // Reads back what the file already holds, answering the first `wanted` bytes of it.
    Result<std::string> take_over(std::size_t wanted);
    // A size the disk cannot hold fails now rather than after filling the disk. A disk
    // whose free space cannot be read gets its say at the first write that fails.
    Status prepare(std::optional<std::uint64_t> announced_size) override;
    Status keep(std::string_view bytes) override { return m_pipeline.push(bytes); }
    Status drain() override { return m_pipeline.flush(); }
    Status restart() override;

    platform::PartialFile& file() { return m_file; }
    std::string finish_digest() { return m_digest.finish_hex(); }

private:
    platform::PartialFile m_file;
    Sha256 m_digest;
    // The digest and the writing each take a core of their own on a fast link, so they
    // run beside the transfer instead of between its reads. Declared last: its threads
    // use the file and the digest until it is dropped.
    BlockPipeline m_pipeline{{
        [this](std::string_view block) {
            m_digest.update(block);
            return Status{};
        },
        [this](std::string_view block) { return m_file.write(block); },
    }};
};

}  // namespace morvane
