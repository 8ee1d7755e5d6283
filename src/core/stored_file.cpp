#include "core/stored_file.h"

#include <system_error>

#include "core/text.h"
#include "platform/file_io.h"
#include "platform/system_error.h"

namespace morvane {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

std::filesystem::file_type type_of(const std::filesystem::path& path) {
    std::error_code ignored;
    return std::filesystem::symlink_status(path, ignored).type();
}

// A name that cannot even be looked at counts as free; the rename then reports why.
bool name_taken(const std::filesystem::path& path) {
    auto type = type_of(path);
    return type != std::filesystem::file_type::not_found && type != std::filesystem::file_type::none;
}

// The suffix is added to the path itself: on Windows a path rebuilt from its UTF-8 text
// reads that text byte by byte and garbles every non-ASCII letter of the user's folder.
std::filesystem::path free_set_aside_name(const std::filesystem::path& path) {
    std::filesystem::path candidate = path;
    candidate += ".unreadable";
    for (int number = 2; name_taken(candidate); ++number) {
        candidate = path;
        candidate += ".unreadable." + std::to_string(number);
    }
    return candidate;
}

Status set_aside(const std::filesystem::path& path) {
    if (type_of(path) == std::filesystem::file_type::not_found) return {};
    std::error_code error;
    std::filesystem::rename(path, free_set_aside_name(path), error);
    if (error) return make_error(platform::system_error_text(error));
    return {};
}

}  // namespace

Result<Json> read_stored_document(const std::filesystem::path& path) {
    auto content = MORVANE_TRY(platform::read_file(path));
    if (!is_valid_utf8(content)) return make_error("stream did not contain valid UTF-8");
    // The JSON reader would skip a byte-order mark; a stored file carrying one is refused.
    if (std::string_view(content).starts_with(kByteOrderMark))
        return make_error("expected value at line 1 column 1");
    return parse_json(content);
}

Status replace_stored_file(const std::filesystem::path& path, std::string_view text,
                           PreviousContent previous) {
    if (previous == PreviousContent::Unusable) MORVANE_TRY_STATUS(set_aside(path));
    return platform::write_file_atomically(path, text);
}

}  // namespace morvane
