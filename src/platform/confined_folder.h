#pragma once

#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"
#include "platform/unique_fd.h"

namespace morvane::platform {

// A path below a ConfinedFolder, already split into plain names: none of them is
// empty, ".", ".." or holds a separator or a NUL byte.
using PathComponents = std::span<const std::string>;

// When a committed file is sure to survive a power cut: once its commit answers, or once
// the folder's file system has been synced after it (ConfinedFolder::sync_file_system),
// which makes many files durable at the cost of one flush.
enum class CommitDurability { Immediate, AtNextSync };

// A new file being written inside a ConfinedFolder under a temporary name. It takes
// the place of its target only on commit; dropped before that, it is removed and
// the target stays as it was.
class ReplacementFile {
public:
    ReplacementFile(ReplacementFile&& other) noexcept = default;
    ReplacementFile& operator=(ReplacementFile&&) = delete;
    ~ReplacementFile();

    Status write(std::string_view bytes);
    // Starts making the data written durable now, on the caller's thread, ahead of a
    // commit AtNextSync: where the file system is synced whole the disk starts on the
    // data, where it cannot be (Windows) the data is flushed. Files written side by side
    // are so made durable side by side, and their commits do only the rest.
    Status prepare_for_sync();
    // Renames the finished file over the target, which may be a file or a link
    // (the link itself is replaced, never what it points to). Before a file committed
    // AtNextSync is synced, a power cut may leave its name on a torn or empty file.
    Status commit(CommitDurability durability = CommitDurability::Immediate);

private:
    friend class ConfinedFolder;
    ReplacementFile(std::shared_ptr<const UniqueFd> folder, UniqueFd file, std::string temporary_name,
                    std::string name);

    std::shared_ptr<const UniqueFd> m_folder;
    UniqueFd m_file;
    std::string m_temporary_name;
    std::string m_name;
    bool m_prepared = false;  // prepare_for_sync ran after the last write
    bool m_committed = false;
};

// Writes below one folder and never leaves it. Every folder on a path is opened
// without following symbolic links, and files are created afresh and renamed into
// place, so neither a link the launcher met there nor a hard link to a file
// elsewhere can carry a write outside. A link on a path makes that operation fail.
class ConfinedFolder {
public:
    // Opens the root itself the ordinary way: the player may have placed it anywhere.
    static Result<ConfinedFolder> open(const std::filesystem::path& root);

    // Creates each missing folder of the path in turn.
    Status create_folders(PathComponents path);
    // Creates the missing parent folders (failures there show up as the failure to
    // create the file) and starts a file that will replace the one at the path.
    Result<ReplacementFile> create_file(PathComponents path);
    // Writes a whole file through create_file.
    Status replace_file(PathComponents path, std::string_view bytes);
    Result<UniqueFd> open_for_reading(PathComponents path);
    Status remove_file(PathComponents path);
    // Makes everything written to the folder's file system so far durable, the files
    // committed AtNextSync included.
    Status sync_file_system();
    // The root as it was given, for messages and for what the system tells only by path
    // (its disk's free space).
    const std::filesystem::path& root_path() const { return m_root_path; }
    // A second handle on the same folder for another thread, which may then write
    // beside this one: each keeps its own folder of the last file.
    ConfinedFolder another_handle() const { return ConfinedFolder(m_root, m_root_path); }

private:
    ConfinedFolder(std::shared_ptr<const UniqueFd> root, std::filesystem::path root_path)
        : m_root(std::move(root)), m_root_path(std::move(root_path)) {}
    enum class Creation { Create, OpenOnly };
    ConfinedFolder(UniqueFd root, std::filesystem::path root_path);
    Result<std::shared_ptr<const UniqueFd>> folder_of(PathComponents path, Creation creation);

    std::shared_ptr<const UniqueFd> m_root;
    std::filesystem::path m_root_path;
    // The folder of the last file, kept open because archive entries come grouped by folder.
    std::vector<std::string> m_cached_path;
    std::shared_ptr<const UniqueFd> m_cached_folder;
};

}  // namespace morvane::platform
