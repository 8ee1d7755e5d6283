// Unpacks an in-memory archive into a fresh game folder. Whatever the archive holds,
// nothing may appear beside that folder, and inside it only plain folders and files.
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "archive/zip_extract.h"
#include "fuzz_check.h"
#include "platform/confined_folder.h"
#include "platform/unique_fd.h"

namespace fs = std::filesystem;

namespace {

// Each run gets <base>/launcher/game; the archive itself never touches the disk.
fs::path g_base;

void remove_base() {
    std::error_code ignored;
    fs::remove_all(g_base, ignored);
}

morvane::platform::UniqueFd archive_in_memory(const std::uint8_t* data, size_t size) {
    morvane::platform::UniqueFd file(memfd_create("fuzz-archive", MFD_CLOEXEC));
    if (!file.valid()) morvane::fuzz::fail("memfd_create failed");
    for (size_t done = 0; done < size;) {
        ssize_t written = write(file.get(), data + done, size - done);
        if (written <= 0) morvane::fuzz::fail("writing the archive failed");
        done += static_cast<size_t>(written);
    }
    lseek(file.get(), 0, SEEK_SET);
    return file;
}

// The game folder sits two levels down, so a write that climbs one or two levels
// out of it still lands where this check looks.
void check_folder_contents(const fs::path& game) {
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(g_base, error))
        morvane::fuzz::check(entry.path() == game.parent_path(),
                             "something was written above the game folder");
    for (const fs::directory_entry& entry : fs::directory_iterator(game.parent_path(), error))
        morvane::fuzz::check(entry.path() == game, "something was written beside the game folder");
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(game, error)) {
        const fs::file_status status = entry.symlink_status();
        morvane::fuzz::check(fs::is_regular_file(status) || fs::is_directory(status),
                             "unpacking left something that is neither a file nor a folder");
    }
    morvane::fuzz::check(!error, "the game folder could not be walked");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::string pattern = (fs::temp_directory_path() / "morvane-fuzz-zip-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) morvane::fuzz::fail("mkdtemp failed");
    g_base = pattern;
    std::atexit(remove_base);
    // A small input can still inflate to gigabytes; past this size a write fails
    // like a full disk, which unpacking reports as an entry failure.
    signal(SIGXFSZ, SIG_IGN);
    rlimit limit{8 << 20, 8 << 20};
    setrlimit(RLIMIT_FSIZE, &limit);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    const fs::path game = g_base / "launcher" / "game";
    fs::create_directories(game);
    {
        auto archive = archive_in_memory(data, size);
        auto folder = morvane::platform::ConfinedFolder::open(game);
        if (!folder.ok()) morvane::fuzz::fail("the game folder could not be opened: " + folder.error());
        (void)morvane::unpack_zip(archive, *folder);
    }
    check_folder_contents(game);
    fs::remove_all(game);
    return 0;
}
