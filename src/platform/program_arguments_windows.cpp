#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <memory>

#include "platform/program_arguments.h"
#include "platform/wide_text.h"

namespace morvane::platform {

// CommandLineToArgvW splits the command line as the C runtime does for main.
std::vector<std::string> program_arguments(int, char**) {
    int count = 0;
    std::unique_ptr<LPWSTR, decltype(&LocalFree)> words(CommandLineToArgvW(GetCommandLineW(), &count),
                                                        &LocalFree);
    std::vector<std::string> arguments;
    for (int i = 1; words && i < count; ++i) arguments.push_back(narrow(words.get()[i]));
    return arguments;
}

}  // namespace morvane::platform
