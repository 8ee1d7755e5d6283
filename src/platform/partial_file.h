#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

#include "platform/file_io.h"
#include "platform/result.h"
#include "platform/unique_fd.h"

namespace morvane::platform {

// A file that is being downloaded, kept beside the file it is to become (so that the
// last step is a rename on one file system) under a hidden name of its own, readable
// by the user alone. It takes the target's place only on commit; dropped before that,
// it is removed. While it is open nobody else can remove it, so a file of this kind
// that can be removed is what a run that crashed left behind.
// Whether the file must survive a power cut once committed (the stored client, an
// installer), or only lives until it has been read once (an archive unpacked and
// removed at once), which need not cost the disk the time to write it.
enum class Durability { Durable, Transient };

class PartialFile {
public:
    // Removes what earlier runs left of downloads to the same target, then starts a
    // fresh file. The folder must exist.
    static Result<PartialFile> create(const std::filesystem::path& folder, const std::string& name,
                                      Durability durability = Durability::Durable);

    PartialFile(PartialFile&& other) noexcept
        : m_file(std::move(other.m_file)),
          m_path(std::move(other.m_path)),
          m_target(std::move(other.m_target)),
          m_durability(other.m_durability),
          m_committed(std::exchange(other.m_committed, true)) {}
    PartialFile& operator=(PartialFile&&) = delete;
    ~PartialFile();

    Status write(std::string_view bytes);
    // Flushes a durable file and renames it over the target; whatever stood at the target's
    // name, a link included, is replaced and never written through. The target gets
    // the access asked for.
    Status commit(FileAccess access = FileAccess::UserOnly);

    const std::filesystem::path& target() const { return m_target; }
    const std::filesystem::path& path() const { return m_path; }

private:
    PartialFile(UniqueFd file, std::filesystem::path path, std::filesystem::path target,
                Durability durability)
        : m_file(std::move(file)),
          m_path(std::move(path)),
          m_target(std::move(target)),
          m_durability(durability) {}

    UniqueFd m_file;
    std::filesystem::path m_path;
    std::filesystem::path m_target;
    Durability m_durability;
    bool m_committed = false;
};

// How many bytes the user may still write to the file system that holds the folder.
Result<std::uint64_t> free_disk_space(const std::filesystem::path& folder);

}  // namespace morvane::platform
