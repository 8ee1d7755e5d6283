// The archive entry-name sanitiser. An accepted name becomes plain folder names only,
// so joined below the game folder it can never reach above it.
#include "archive/entry_path.h"

#include <cstdint>
#include <string>
#include <string_view>

#include "core/text.h"
#include "fuzz_check.h"

namespace {

bool is_plain_name(const std::string& component) {
    return !component.empty() && component != "." && component != ".." &&
           component.find_first_of(std::string_view("/\\\0", 3)) == std::string::npos;
}

bool starts_at_a_root(std::string_view name) {
    if (!name.empty() && (name[0] == '/' || name[0] == '\\')) return true;
    return name.size() >= 2 && name[1] == ':' && ((name[0] | 0x20) >= 'a' && (name[0] | 0x20) <= 'z');
}

// Walks the name the way a file system below the folder would, both separators alike.
bool climbs_above(std::string_view name) {
    long depth = 0;
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = name.find_first_of("/\\", start);
        if (end == std::string_view::npos) end = name.size();
        std::string_view component = name.substr(start, end - start);
        if (component == "..") {
            if (--depth < 0) return true;
        } else if (!component.empty() && component != ".") {
            ++depth;
        }
        start = end + 1;
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    using morvane::fuzz::check;
    const std::string_view name = morvane::fuzz::as_text(data, size);
    (void)morvane::names_folder(name);
    auto path = morvane::safe_entry_path(name);
    if (!path) return 0;
    check(name.find('\0') == std::string_view::npos, "a name with a NUL byte is accepted");
    check(morvane::is_valid_utf8(name), "a name that is not UTF-8 is accepted");
    check(!starts_at_a_root(name), "an absolute name is accepted");
    check(!climbs_above(name), "a name climbing above the folder is accepted");
    for (const std::string& component : *path)
        check(is_plain_name(component), "a component is not a plain name");
    return 0;
}
