#include "updates/publisher_serials.h"

#include <mutex>

#include "core/stored_file.h"

namespace morvane {
namespace {

std::filesystem::path serials_path(const Folders& folders) {
    return folders.local_launcher_dir() / "publisher_serials.json";
}

std::uint64_t serial_in(const Json& record, const std::string& path) {
    const Json* serial = record.is_object() ? find_last_member(record, path) : nullptr;
    return serial != nullptr && serial->is_number_unsigned() ? serial->get<std::uint64_t>() : 0;
}

// The start-up checks run side by side and each records its own document's serial:
// the record is read, raised and replaced as one step, or one check's raise would be
// lost to another's write and that document could be replayed. The launcher is the
// one process that records serials while it runs, so a lock of the process suffices.
std::mutex& record_lock() {
    static std::mutex lock;
    return lock;
}

}  // namespace

std::uint64_t highest_seen_serial(const Folders& folders, const std::string& path) {
    auto record = read_stored_document(serials_path(folders));
    return record.ok() ? serial_in(*record, path) : 0;
}

void record_seen_serial(const Folders& folders, const std::string& path, std::uint64_t serial) {
    const std::lock_guard<std::mutex> held(record_lock());
    auto stored = read_stored_document(serials_path(folders));
    const bool usable = stored.ok() && stored->is_object();
    if (usable && serial_in(*stored, path) >= serial) return;
    Json record = usable ? *stored : Json::object();
    record[path] = serial;
    (void)replace_stored_file(serials_path(folders), dump_pretty(record),
                              usable || !std::filesystem::exists(serials_path(folders))
                                  ? PreviousContent::Usable
                                  : PreviousContent::Unusable);
}

}  // namespace morvane
