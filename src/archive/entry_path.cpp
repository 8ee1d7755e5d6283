#include "archive/entry_path.h"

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

// The names Windows keeps for devices, whatever extension follows them: "nul.txt" opens
// the null device there. The superscript digits count as digits for COM and LPT.
bool is_device_name(std::string_view component) {
    std::string base = to_ascii_lower(component.substr(0, component.find('.')));
    while (!base.empty() && base.back() == ' ') base.pop_back();
    for (const char* device : {"con", "prn", "aux", "nul", "conin$", "conout$"})
        if (base == device) return true;
    if (base.size() < 4 || (base.compare(0, 3, "com") != 0 && base.compare(0, 3, "lpt") != 0)) return false;
    std::string_view number = std::string_view(base).substr(3);
    if (number.size() == 1) return number[0] >= '0' && number[0] <= '9';
    return number == "\xC2\xB9" || number == "\xC2\xB2" || number == "\xC2\xB3";
}

// "CACHE_~1.TXT" may be another name of a file already there: a tilde and a digit in the
// base of a name of the 8.3 form.
bool is_short_name_form(std::string_view component) {
    auto tilde = component.find('~');
    if (tilde == std::string_view::npos || tilde + 1 >= component.size()) return false;
    if (component[tilde + 1] < '0' || component[tilde + 1] > '9') return false;
    auto dot = component.find('.');
    if (dot != std::string_view::npos && tilde > dot) return false;
    std::string_view base = component.substr(0, dot);
    std::string_view extension =
        dot == std::string_view::npos ? std::string_view() : component.substr(dot + 1);
    return base.size() <= 8 && extension.size() <= 3 && extension.find('.') == std::string_view::npos;
}

// A name Windows would read as another file than the one it names: a data stream of a
// file ("name:stream"), a device, a name whose trailing dots and blanks Windows drops,
// or a short name standing for a long one. Refused on every system, so one archive
// unpacks alike everywhere.
bool is_ambiguous_on_windows(std::string_view component) {
    if (component.find(':') != std::string_view::npos) return true;
    if (component.back() == '.' || component.back() == ' ') return true;
    return is_device_name(component) || is_short_name_form(component);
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
            if (is_ambiguous_on_windows(component)) return std::nullopt;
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
