// Stands in for java.exe in the Windows process tests. It prints, each field ended by a
// NUL byte, what it received: its raw command line, its working folder, the arguments
// as the C runtime parsed them, the arguments as CommandLineToArgvW parses them (both
// lists after a count, both without the program's own name), the file named by an
// "@file" first argument (as Java reads its argument files) and its standard input.
// "--exit-with N" as the first arguments makes it exit with N. Started by the launcher,
// whose clients print nowhere, it also writes the same into the file that the variable
// MORVANE_STAND_IN_RECORD names, once complete.
#include <fcntl.h>
#include <io.h>
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

namespace {

std::string utf8(const std::wstring& text) {
    if (text.empty()) return {};
    int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                   nullptr, nullptr);
    std::string out(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size, nullptr,
                        nullptr);
    return out;
}

std::string record;

void field(const std::string& text) {
    record += text;
    record += '\0';
}

void arguments(int count, wchar_t** values) {
    field(std::to_string(count - 1));
    for (int i = 1; i < count; ++i) field(utf8(values[i]));
}

std::string whole(std::istream& in) {
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    // "--wait-for FILE": stays until the file exists (30 s at most), for a test that needs
    // a child alive, holding what it inherited, for as long as it looks.
    if (argc > 2 && std::wstring(argv[1]) == L"--wait-for") {
        for (int tries = 0; tries < 600 && GetFileAttributesW(argv[2]) == INVALID_FILE_ATTRIBUTES; ++tries)
            Sleep(50);
        return 0;
    }
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stdin), _O_BINARY);
    field(utf8(GetCommandLineW()));
    wchar_t folder[MAX_PATH + 1];
    DWORD length = GetCurrentDirectoryW(MAX_PATH + 1, folder);
    field(utf8(std::wstring(folder, length)));
    arguments(argc, argv);
    int shell_count = 0;
    wchar_t** shell = CommandLineToArgvW(GetCommandLineW(), &shell_count);
    arguments(shell_count, shell);
    LocalFree(shell);
    std::string argument_file;
    if (argc > 1 && argv[1][0] == L'@') {
        std::ifstream file(argv[1] + 1, std::ios::binary);
        argument_file = file ? whole(file) : "(cannot open)";
    }
    field(argument_file);
    field(whole(std::cin));
    std::fwrite(record.data(), 1, record.size(), stdout);
    std::fflush(stdout);
    if (const wchar_t* path = _wgetenv(L"MORVANE_STAND_IN_RECORD")) {
        // Written aside and renamed, so a reader never sees half of it.
        std::wstring partial = std::wstring(path) + L".partial";
        std::ofstream(std::filesystem::path(partial), std::ios::binary) << record;
        MoveFileExW(partial.c_str(), path, MOVEFILE_REPLACE_EXISTING);
    }
    if (argc > 2 && std::wstring(argv[1]) == L"--exit-with") return _wtoi(argv[2]);
    return 0;
}
