#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "core/folders.h"
#include "platform/result.h"
#include "platform/unique_fd.h"

namespace morvane {

// The launcher's private record of the cache files it unpacked, "cache_files.json" in
// the local launcher folder: for each file (its path in the game folder, "/"-separated)
// the size and modification time it had right after unpacking and the SHA-256 of the
// content it was given. A file whose size and time still match needs no hashing to be
// known unchanged; one the player, a disk or an antivirus touched shows a new time.
class CacheRecord {
public:
    struct File {
        platform::FileStamp stamp;
        std::string sha256;
    };

    // Reading never fails: a missing or unusable record is an empty one, and every file
    // is then hashed once.
    static CacheRecord read(const Folders& folders);
    Status write(const Folders& folders) const;

    // The content digest the record vouches for, when the file still has the stamp the
    // record saw.
    const std::string* digest_if_unchanged(const std::string& path, const platform::FileStamp& stamp) const;
    void set(const std::string& path, File file) { m_files[path] = std::move(file); }
    void forget(const std::string& path) { m_files.erase(path); }

private:
    std::map<std::string, File> m_files;
};

}  // namespace morvane
