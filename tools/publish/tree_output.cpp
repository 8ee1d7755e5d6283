#include "tree_output.h"

#include <system_error>

#include "core/text.h"
#include "platform/file_io.h"

namespace morvane::publish {

Result<std::string> read_input(const std::filesystem::path& path) {
    auto content = platform::read_file(path);
    if (!content.ok()) return make_error("cannot read " + path.string() + ": " + content.error());
    return content;
}

Status write_output(const std::filesystem::path& path, std::string_view bytes) {
    std::error_code error;
    std::filesystem::create_directories(path.parent_path(), error);
    // The website's files are served to everyone.
    auto written = platform::write_file_atomically(path, bytes, platform::FileAccess::Everyone);
    if (!written.ok()) return make_error("cannot write " + path.string() + ": " + written.error());
    return {};
}

std::string host_of(const std::string& origin) {
    auto scheme_end = origin.find("://");
    std::string rest = scheme_end == std::string::npos ? origin : origin.substr(scheme_end + 3);
    return to_ascii_lower(rest.substr(0, rest.find('/')));
}

}  // namespace morvane::publish
