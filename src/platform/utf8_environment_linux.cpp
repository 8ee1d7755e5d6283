#include "platform/utf8_environment_linux.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace morvane::platform {
namespace {

// The categories LC_ALL overrides besides LC_CTYPE, as glibc knows them.
constexpr std::array<std::string_view, 11> kOtherCategories = {
    "LC_COLLATE", "LC_MESSAGES", "LC_MONETARY",  "LC_NUMERIC",     "LC_TIME",          "LC_PAPER",
    "LC_NAME",    "LC_ADDRESS",  "LC_TELEPHONE", "LC_MEASUREMENT", "LC_IDENTIFICATION"};

std::string_view name_of(std::string_view entry) {
    return entry.substr(0, entry.find('='));
}

// An empty variable counts as unset, as for the C library.
std::optional<std::string_view> value_of(const std::vector<std::string_view>& entries,
                                         std::string_view name) {
    for (std::string_view entry : entries)
        if (name_of(entry) == name && entry.size() > name.size() + 1) return entry.substr(name.size() + 1);
    return std::nullopt;
}

// "en_US.UTF-8", "de_DE.utf8", "C.UTF-8": the codeset follows the dot, in any case.
bool names_utf8(std::string_view locale) {
    std::string codeset(locale.substr(std::min(locale.find('.'), locale.size())));
    std::ranges::transform(codeset, codeset.begin(),
                           [](char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; });
    codeset = codeset.substr(0, codeset.find('@'));
    return codeset == ".utf-8" || codeset == ".utf8";
}

}  // namespace

std::optional<std::vector<std::string>> utf8_environment(const char* const* environment) {
    std::vector<std::string_view> entries;
    for (const char* const* entry = environment; entry != nullptr && *entry != nullptr; ++entry)
        entries.emplace_back(*entry);
    std::optional<std::string_view> locale;
    for (std::string_view name : {"LC_ALL", "LC_CTYPE", "LANG"})
        if (!locale) locale = value_of(entries, name);
    if (locale && names_utf8(*locale)) return std::nullopt;

    // LC_ALL would override LC_CTYPE; its value goes to each category it set instead.
    const auto all = value_of(entries, "LC_ALL");
    std::vector<std::string> changed;
    for (std::string_view entry : entries) {
        const std::string_view name = name_of(entry);
        if (name == "LC_ALL" || name == "LC_CTYPE") continue;
        if (all && std::ranges::find(kOtherCategories, name) != kOtherCategories.end()) continue;
        changed.emplace_back(entry);
    }
    if (all)
        for (std::string_view name : kOtherCategories)
            changed.push_back(std::string(name) + "=" + std::string(*all));
    changed.emplace_back("LC_CTYPE=C.UTF-8");
    return changed;
}

}  // namespace morvane::platform
