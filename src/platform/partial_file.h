#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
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

    struct Kept;
    // Takes over the file that an earlier download to the same target kept (see
    // keep_for_resume), with its record: locked and under a name of its own again, to be
    // written on at its end. Nothing when none was kept. A kept file without its record,
    // which is what a crash between the two leaves, is removed.
    static Result<std::optional<Kept>> take_kept(const std::filesystem::path& folder, const std::string& name,
                                                 Durability durability = Durability::Durable);

    PartialFile(PartialFile&& other) noexcept
        : m_file(std::move(other.m_file)),
          m_path(std::move(other.m_path)),
          m_target(std::move(other.m_target)),
          m_durability(other.m_durability),
          m_committed(std::exchange(other.m_committed, true)),
          m_kept_record(std::exchange(other.m_kept_record, std::nullopt)) {}
    PartialFile& operator=(PartialFile&&) = delete;
    ~PartialFile();

    Status write(std::string_view bytes);
    // Flushes a durable file and renames it over the target; whatever stood at the target's
    // name, a link included, is replaced and never written through. The target gets
    // the access asked for.
    Status commit(FileAccess access = FileAccess::UserOnly);

    // Dropped uncommitted, the file then stays beside its target under a name that only
    // take_kept uses, with the record (what a later download needs to go on from its
    // end) written after it. Only the last record given counts.
    void keep_for_resume(std::string record) { m_kept_record = std::move(record); }
    // Drops a record given before: the file goes when dropped, as any other.
    void forget_kept() { m_kept_record.reset(); }

    Result<std::uint64_t> size() const;
    // Keeps the first `size` bytes and writes on after them.
    Status cut_to(std::uint64_t size);
    // Hands over the bytes written so far, from the first, in pieces; writing then goes
    // on at the end.
    Status read_back(const std::function<Status(std::string_view)>& piece);

    // The open file, for reading what was written (read_at) once writing is over.
    const UniqueFd& descriptor() const { return m_file; }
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
    std::optional<std::string> m_kept_record;
};

struct PartialFile::Kept {
    PartialFile file;
    std::string record;
};

// How many bytes the user may still write to the file system that holds the folder.
Result<std::uint64_t> free_disk_space(const std::filesystem::path& folder);

}  // namespace morvane::platform
