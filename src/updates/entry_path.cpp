#include "updates/entry_path.h"

#include "core/text.h"

namespace morvane {
namespace {

bool is_separator(char c) {
    return c == '/' || c == '\\';
}

bool is_ascii_letter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool has_root_or_drive(std::string_view name) {
    if (!name.empty() && is_separator(name.front())) return true;
    return name.size() >= 2 && is_ascii_letter(name[0]) && name[1] == ':';
}

}  // namespace

std::optional<std::vector<std::string>> safe_entry_path(std::string_view name) {
    // A name that is not UTF-8 cannot be placed under the name its maker meant.
    if (name.find('\0') != std::string_view::npos || has_root_or_drive(name) || !is_valid_utf8(name))
        return std::nullopt;
    std::vector<std::string> components;
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = start;
        while (end < name.size() && !is_separator(name[end])) ++end;
        std::string_view component = name.substr(start, end - start);
        if (component == "..") {
            if (components.empty()) return std::nullopt;
            components.pop_back();
        } else if (!component.empty() && component != ".") {
            components.emplace_back(component);
        }
        start = end + 1;
    }
    return components;
}

bool names_folder(std::string_view name) {
    return !name.empty() && name.back() == '/';
}

}  // namespace morvane
