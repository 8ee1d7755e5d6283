#include "core/open_facility.h"

#include <regex>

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

}  // namespace

bool matches_open_pattern(const std::string& url) {
    static const std::regex pattern(R"(^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+)");
    return std::regex_search(url, pattern);
}

std::shared_ptr<ExternalOpener> make_system_opener() { return std::make_shared<SystemOpener>(); }

}  // namespace morvane
