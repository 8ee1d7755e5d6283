#pragma once

#include <map>
#include <string>
#include <vector>

namespace morvane::testing {

// The origin the launchers' windows serve their page from.
inline constexpr const char* kPageOrigin = "https://app.morvane.invalid";

// Scenario steps of the stand-in WebView2 runtime (tests/shell/stand_in_webview/): the
// page at SOURCE posts TEXT; the launcher's own page posts TEXT.
std::string page_message(const std::string& source, const std::string& text);
std::string own_page_message(const std::string& text);
// The launcher's own page posts TEXT once the launcher has answered its call ANSWERED,
// with {answer} in TEXT standing for the value answered.
std::string own_page_message_after(int answered, const std::string& text);

// What the stand-in runtime wrote into record.txt: one line per call or event, its
// fields split by tabs and unescaped.
struct StandInWebViewRecord {
    using Line = std::vector<std::string>;
    std::vector<Line> record;

    std::vector<Line> all(const std::string& kind) const;
    // The first line of a kind, or {kind, "(missing)"}.
    Line first(const std::string& kind) const;
    // The fields of a "window" line, by name.
    std::map<std::string, std::string> window(size_t index = 0) const;
    // The texts the launcher posted to the page, in order.
    std::vector<std::string> posts() const;
};

StandInWebViewRecord read_stand_in_webview_record(const std::string& text);

}  // namespace morvane::testing
