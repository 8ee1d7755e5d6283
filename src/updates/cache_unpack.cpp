#include "updates/cache_unpack.h"

namespace morvane {

const std::array<std::string, 1>& cache_archive_path() {
    static const std::array<std::string, 1> kPath{"cache.zip"};
    return kPath;
}

Status unpack_cache_archive(platform::ConfinedFolder& game_folder) {
    auto archive = game_folder.open_for_reading(cache_archive_path());
    if (!archive.ok()) return make_error("Failed to open cache.zip: " + archive.error());
    // The version file says the whole cache is there, so it goes in last.
    const UnpackOptions options{.written_last = {"cache_version.txt"}};
    auto failure = unpack_zip(*archive, game_folder, options);
    if (!failure) return {};
    if (failure->stage == UnpackStage::Directory) return make_error("Invalid cache.zip: " + failure->message);
    return make_error(std::move(failure->message));
}

}  // namespace morvane
