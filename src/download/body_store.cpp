#include "download/body_store.h"

#include "core/disk_space_text.h"
#include "net/http_client.h"
#include "net/response_buffer.h"

namespace morvane {

Status MemoryStore::prepare(std::optional<std::uint64_t> announced_size) {
    if (announced_size.value_or(0) <= kDownloadBodyLimit - m_body.size()) {
        auto wanted =
            announced_size ? std::optional<std::uint64_t>(m_body.size() + *announced_size) : std::nullopt;
        reserve_for_body(m_body, wanted);
    }
    return {};
}

Status MemoryStore::keep(std::string_view bytes) {
    return append_body(m_body, bytes);
}

Status MemoryStore::restart() {
    m_body.clear();
    return {};
}

Result<std::string> FileStore::take_over(std::size_t wanted) {
    std::string first;
    MORVANE_TRY_STATUS(m_file.read_back([&](std::string_view piece) {
        if (first.size() < wanted) first.append(piece.substr(0, wanted - first.size()));
        m_digest.update(piece);
        return Status{};
    }));
    return first;
}

Status FileStore::prepare(std::optional<std::uint64_t> announced_size) {
    if (!announced_size) return {};
    const auto folder = m_file.target().parent_path();
    auto free_space = platform::free_disk_space(folder);
    if (!free_space.ok() || *announced_size <= *free_space) return {};
    return make_error(not_enough_disk_space_text(*announced_size, *free_space, folder));
}

// Whatever the stages still hold goes first, so nothing of the old bytes reaches the
// digest or the file after they are dropped.
Status FileStore::restart() {
    MORVANE_TRY_STATUS(m_pipeline.flush());
    m_digest = Sha256();
    return m_file.cut_to(0);
}

}  // namespace morvane
