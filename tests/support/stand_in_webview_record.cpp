#include "support/stand_in_webview_record.h"

#include <sstream>

namespace morvane::testing {
namespace {

std::string unescaped(const std::string& field) {
    std::string out;
    for (size_t at = 0; at < field.size(); ++at) {
        if (field[at] != '\\' || at + 1 == field.size()) {
            out += field[at];
            continue;
        }
        const char next = field[++at];
        out += next == 't' ? '\t' : next == 'n' ? '\n' : next == 'r' ? '\r' : next;
    }
    return out;
}

}  // namespace

std::string page_message(const std::string& source, const std::string& text) {
    return "message\t" + source + "\t" + text;
}

std::string own_page_message(const std::string& text) {
    return page_message(std::string(kPageOrigin) + "/index.html", text);
}

std::string own_page_message_after(int answered, const std::string& text) {
    return "after-answer\t" + std::string(kPageOrigin) + "/index.html\t" + std::to_string(answered) + "\t" +
           text;
}

std::vector<StandInWebViewRecord::Line> StandInWebViewRecord::all(const std::string& kind) const {
    std::vector<Line> found;
    for (const Line& line : record)
        if (!line.empty() && line[0] == kind) found.push_back(line);
    return found;
}

StandInWebViewRecord::Line StandInWebViewRecord::first(const std::string& kind) const {
    auto found = all(kind);
    return found.empty() ? Line{kind, "(missing)"} : found.front();
}

std::map<std::string, std::string> StandInWebViewRecord::window(size_t index) const {
    std::map<std::string, std::string> fields;
    auto lines = all("window");
    if (index >= lines.size()) return fields;
    for (size_t at = 1; at < lines[index].size(); ++at) {
        const std::string& field = lines[index][at];
        const size_t equals = field.find('=');
        fields[field.substr(0, equals)] = field.substr(equals + 1);
    }
    return fields;
}

std::vector<std::string> StandInWebViewRecord::posts() const {
    std::vector<std::string> texts;
    for (const Line& line : all("post")) texts.push_back(line.at(1));
    return texts;
}

StandInWebViewRecord read_stand_in_webview_record(const std::string& text) {
    StandInWebViewRecord read;
    std::istringstream lines(text);
    std::string line_text;
    while (std::getline(lines, line_text)) {
        StandInWebViewRecord::Line line;
        std::istringstream fields(line_text);
        std::string field;
        while (std::getline(fields, field, '\t')) line.push_back(unescaped(field));
        read.record.push_back(line);
    }
    return read;
}

}  // namespace morvane::testing
