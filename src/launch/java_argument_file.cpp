#include "launch/java_argument_file.h"

#include <algorithm>
#include <iterator>
#include <string_view>
#include <utility>

namespace morvane {
namespace {

// The escapes the runtime's argument-file reader knows inside quotes; every other byte,
// bytes outside ASCII included, stands for itself there.
constexpr std::pair<char, std::string_view> kEscapes[] = {
    {'\\', "\\\\"}, {'"', "\\\""}, {'\n', "\\n"}, {'\r', "\\r"}, {'\t', "\\t"}, {'\f', "\\f"},
};

void append_quoted(std::string& file, std::string_view argument) {
    file.push_back('"');
    for (char c : argument.substr(0, argument.find('\0'))) {
        auto escape = std::find_if(std::begin(kEscapes), std::end(kEscapes),
                                   [c](const auto& entry) { return entry.first == c; });
        if (escape != std::end(kEscapes))
            file += escape->second;
        else
            file.push_back(c);
    }
    file += "\"\n";
}

}  // namespace

std::string java_argument_file(const std::vector<std::string>& arguments) {
    std::string file;
    for (const std::string& argument : arguments) append_quoted(file, argument);
    return file;
}

}  // namespace morvane
