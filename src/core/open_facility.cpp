#include "core/open_facility.h"

#include <string_view>

#include "platform/open_external.h"

namespace morvane {
namespace {

class SystemOpener final : public ExternalOpener {
public:
    Status open(const std::string& url) override {
        if (!matches_open_pattern(url)) return make_error("address not allowed by the open pattern: " + url);
        return platform::open_with_default_handler(url);
    }
};

bool is_word_character(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

bool is_line_end(char c) {
    return c == '\n' || c == '\r';
}

}  // namespace

// The pattern is ^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+ with \w as [A-Za-z0-9_]
// and "." as anything but a line end. It is answered by looking at two characters
// instead of running a regular expression, whose matcher recurses once per character
// and overflows the stack on a long address. The run of word characters after the
// scheme can always stop after its first one, so the pattern matches exactly when
// that first character is a word character and something other than a line end
// follows it: a longer run only helps when the second character is a word character,
// which then serves as the "." just as well.
bool matches_open_pattern(const std::string& url) {
    for (std::string_view scheme : {"mailto:", "tel:", "http://", "https://"}) {
        if (!std::string_view(url).starts_with(scheme)) continue;
        const size_t first = scheme.size();
        return url.size() > first + 1 && is_word_character(url[first]) && !is_line_end(url[first + 1]);
    }
    return false;
}

std::shared_ptr<ExternalOpener> make_system_opener() {
    return std::make_shared<SystemOpener>();
}

}  // namespace morvane
