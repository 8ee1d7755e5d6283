// Stands in for a launcher installer in the Windows self-update tests: it writes the
// command line it was started with to a file beside itself ("<own path>.args"), so a
// test can tell that the launcher started it and how.
#include <windows.h>

#include <string>

int main() {
    wchar_t own[MAX_PATH * 4];
    const DWORD length = GetModuleFileNameW(nullptr, own, MAX_PATH * 4);
    if (length == 0 || length >= MAX_PATH * 4) return 1;
    const std::wstring record = std::wstring(own, length) + L".args";
    const std::wstring part = record + L".part";
    const wchar_t* line = GetCommandLineW();
    HANDLE file =
        CreateFileW(part.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 1;
    DWORD written = 0;
    const BOOL wrote =
        WriteFile(file, line, static_cast<DWORD>(wcslen(line) * sizeof(wchar_t)), &written, nullptr);
    CloseHandle(file);
    // Renamed when whole, so the test never reads half a record.
    return wrote && MoveFileExW(part.c_str(), record.c_str(), MOVEFILE_REPLACE_EXISTING) ? 0 : 1;
}
