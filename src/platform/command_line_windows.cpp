#include "platform/command_line.h"
#include "platform/wide_text.h"

namespace morvane::platform {
namespace {

// An argument is quoted when it is empty or holds white space or a quote. Backslashes
// are literal except in a run that ends at a quote or at the closing quote: there the
// run is doubled, and a quote of the argument gets one more backslash to escape it.
void append_quoted(std::wstring& line, const std::wstring& argument) {
    if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        line += argument;
        return;
    }
    line += L'"';
    size_t backslashes = 0;
    for (wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        line.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        line += c;
    }
    line.append(backslashes * 2, L'\\');
    line += L'"';
}

}  // namespace

// The program's own name is read by other rules (quotes only group, backslashes are
// never escapes), and a path holds no quote: it is simply put in quotes.
std::wstring windows_command_line(const std::filesystem::path& program,
                                  const std::vector<std::string>& arguments) {
    std::wstring line = L"\"" + program.wstring() + L"\"";
    for (const auto& argument : arguments) {
        line += L' ';
        append_quoted(line, widen(argument));
    }
    return line;
}

}  // namespace morvane::platform
