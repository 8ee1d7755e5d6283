#include <fcntl.h>
#include <io.h>
#include <windows.h>
// After windows.h, which they need.
#include <sddl.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/command_line.h"
#include "platform/known_folders.h"
#include "platform/process.h"
#include "platform/wide_text.h"

namespace morvane::platform {
namespace {

// How long a started program has to open its private file before the launcher stops
// offering it.
constexpr DWORD kPrivateFileWaitMs = 60'000;

struct HandleCloser {
    void operator()(HANDLE handle) const {
        if (handle != nullptr && handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
    }
};
using UniqueHandle = std::unique_ptr<void, HandleCloser>;

Error error_of(DWORD code) {
    return make_error(system_error_text(std::error_code(static_cast<int>(code), std::system_category())));
}

Error last_system_error() {
    return error_of(GetLastError());
}

// The started programs' handles by process id: the id stays the child's (the system
// does not hand it to another process) for as long as the handle is open.
class ChildHandles {
public:
    void add(int pid, HANDLE handle) {
        std::lock_guard lock(m_mutex);
        m_handles[pid] = handle;
    }
    HANDLE find(int pid) {
        std::lock_guard lock(m_mutex);
        auto found = m_handles.find(pid);
        return found == m_handles.end() ? nullptr : found->second;
    }
    void close(int pid) {
        std::lock_guard lock(m_mutex);
        auto found = m_handles.find(pid);
        if (found == m_handles.end()) return;
        CloseHandle(found->second);
        m_handles.erase(found);
    }

private:
    std::mutex m_mutex;
    std::map<int, HANDLE> m_handles;
};

ChildHandles& child_handles() {
    static ChildHandles handles;
    return handles;
}

HANDLE inheritable_copy(HANDLE handle) {
    HANDLE copy = nullptr;
    if (!DuplicateHandle(GetCurrentProcess(), handle, GetCurrentProcess(), &copy, 0, TRUE,
                         DUPLICATE_SAME_ACCESS))
        return nullptr;
    return copy;
}

// One standard stream of the child: the handle it receives (owned here until it has
// started) and, for a pipe, the launcher's end as a descriptor.
struct PlannedStream {
    UniqueHandle child_end;
    UniqueFd own_end;
};

Result<PlannedStream> plan_stream(DWORD standard, StreamMode mode) {
    const bool child_reads = standard == STD_INPUT_HANDLE;
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    if (mode == StreamMode::Null) {
        HANDLE null = CreateFileW(L"NUL", child_reads ? GENERIC_READ : GENERIC_WRITE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr);
        if (null == INVALID_HANDLE_VALUE) return last_system_error();
        return PlannedStream{UniqueHandle(null), UniqueFd()};
    }
    if (mode == StreamMode::Inherit) {
        HANDLE own = GetStdHandle(standard);
        if (own == nullptr || own == INVALID_HANDLE_VALUE) return PlannedStream{};
        return PlannedStream{UniqueHandle(inheritable_copy(own)), UniqueFd()};
    }
    HANDLE read_end = nullptr;
    HANDLE write_end = nullptr;
    if (!CreatePipe(&read_end, &write_end, nullptr, 0)) return last_system_error();
    UniqueHandle reader(read_end);
    UniqueHandle writer(write_end);
    UniqueHandle& child = child_reads ? reader : writer;
    UniqueHandle& own = child_reads ? writer : reader;
    if (!SetHandleInformation(child.get(), HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT))
        return last_system_error();
    int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(own.get()), child_reads ? _O_WRONLY : _O_RDONLY);
    if (fd < 0) return make_error(system_error_text(errno));
    own.release();
    return PlannedStream{std::move(child), UniqueFd(fd)};
}

// The name of the pipe a child reads its private file from, one for the launcher process.
std::wstring private_pipe_name() {
    return L"\\\\.\\pipe\\morvane-private-file-" + std::to_wstring(GetCurrentProcessId());
}

// Only the user the launcher runs as may open the pipe; by default everyone could read it.
Result<std::wstring> user_only_descriptor() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return last_system_error();
    UniqueHandle owned(token);
    alignas(TOKEN_USER) unsigned char buffer[SECURITY_MAX_SID_SIZE + sizeof(TOKEN_USER)];
    DWORD size = 0;
    if (!GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &size)) return last_system_error();
    wchar_t* sid = nullptr;
    if (!ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, &sid))
        return last_system_error();
    std::wstring descriptor = L"D:P(A;;GA;;;" + std::wstring(sid) + L")";
    LocalFree(sid);
    return descriptor;
}

class PrivateFileServer;
PrivateFileServer& private_file_server();

// The private file travels on a named pipe that exists only until the child has read
// it: one pipe at a time, under one name, so the name can be put in the child's
// arguments before it starts. A second start with a private file waits for the first.
class PrivateFileServer {
public:
    // Creates the pipe; nothing can be offered on it until serve().
    Result<UniqueHandle> open(const std::string& content) {
        if (content.size() > kMaxPrivateFileSize) return make_error(system_error_text(E2BIG));
        {
            std::unique_lock lock(m_mutex);
            m_free.wait(lock, [this] { return !m_busy; });
            m_busy = true;
        }
        // The pipe lives in this process: one that ends before its child has read the
        // file would take the file with it. Ending waits for the child instead.
        static const bool waits_at_exit = std::atexit([] { private_file_server().wait_until_served(); }) == 0;
        (void)waits_at_exit;
        auto pipe = create(content.size());
        if (!pipe.ok()) release();
        return pipe;
    }

    // Hands the content to the first client of the pipe, then removes the pipe. Gives up
    // when the child ends or does not come in time.
    void serve(UniqueHandle pipe, HANDLE child, std::string content) {
        HANDLE waited_child = inheritable_copy(child);
        std::thread([this, pipe = std::move(pipe), waited_child, content = std::move(content)]() mutable {
            UniqueHandle child_owned(waited_child);
            if (connect(pipe.get(), waited_child)) {
                DWORD written = 0;
                size_t offset = 0;
                while (offset < content.size() &&
                       WriteFile(pipe.get(), content.data() + offset,
                                 static_cast<DWORD>(content.size() - offset), &written, nullptr))
                    offset += written;
                FlushFileBuffers(pipe.get());
                DisconnectNamedPipe(pipe.get());
            }
            SecureZeroMemory(content.data(), content.size());
            pipe.reset();
            release();
        }).detach();
    }

    void release() {
        std::lock_guard lock(m_mutex);
        m_busy = false;
        m_free.notify_all();
    }

    // Bounded: the server gives up on a child that has ended or does not come in time.
    void wait_until_served() {
        std::unique_lock lock(m_mutex);
        m_free.wait(lock, [this] { return !m_busy; });
    }

private:
    Result<UniqueHandle> create(size_t size) {
        auto descriptor_text = MORVANE_TRY(user_only_descriptor());
        PSECURITY_DESCRIPTOR descriptor = nullptr;
        if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(descriptor_text.c_str(), SDDL_REVISION_1,
                                                                  &descriptor, nullptr))
            return last_system_error();
        SECURITY_ATTRIBUTES attributes{sizeof(SECURITY_ATTRIBUTES), descriptor, FALSE};
        HANDLE pipe =
            CreateNamedPipeW(private_pipe_name().c_str(),
                             PIPE_ACCESS_OUTBOUND | FILE_FLAG_FIRST_PIPE_INSTANCE | FILE_FLAG_OVERLAPPED,
                             PIPE_TYPE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1,
                             static_cast<DWORD>(size), 0, 0, &attributes);
        LocalFree(descriptor);
        if (pipe == INVALID_HANDLE_VALUE) return last_system_error();
        return UniqueHandle(pipe);
    }

    static bool connect(HANDLE pipe, HANDLE child) {
        OVERLAPPED overlapped{};
        UniqueHandle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
        overlapped.hEvent = event.get();
        if (ConnectNamedPipe(pipe, &overlapped)) return true;
        DWORD error = GetLastError();
        if (error == ERROR_PIPE_CONNECTED) return true;
        if (error != ERROR_IO_PENDING) return false;
        HANDLE waits[2] = {event.get(), child};
        DWORD woke = WaitForMultipleObjects(child != nullptr ? 2 : 1, waits, FALSE, kPrivateFileWaitMs);
        if (woke == WAIT_OBJECT_0) {
            DWORD ignored = 0;
            return GetOverlappedResult(pipe, &overlapped, &ignored, FALSE) != 0;
        }
        CancelIo(pipe);
        DWORD ignored = 0;
        GetOverlappedResult(pipe, &overlapped, &ignored, TRUE);
        return false;
    }

    std::mutex m_mutex;
    std::condition_variable m_free;
    bool m_busy = false;
};

PrivateFileServer& private_file_server() {
    static PrivateFileServer server;
    return server;
}

// Lists exactly the handles the child is to inherit, so nothing else the launcher has
// made inheritable (by itself or in a library) reaches it.
class InheritedHandles {
public:
    explicit InheritedHandles(std::vector<HANDLE> handles) : m_handles(std::move(handles)) {}
    ~InheritedHandles() {
        if (m_attributes) DeleteProcThreadAttributeList(m_attributes);
    }
    InheritedHandles(const InheritedHandles&) = delete;
    InheritedHandles& operator=(const InheritedHandles&) = delete;

    Result<LPPROC_THREAD_ATTRIBUTE_LIST> attributes() {
        SIZE_T size = 0;
        InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
        m_storage.resize(size);
        auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(m_storage.data());
        if (!InitializeProcThreadAttributeList(list, 1, 0, &size)) return last_system_error();
        m_attributes = list;
        if (!m_handles.empty() &&
            !UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, m_handles.data(),
                                       m_handles.size() * sizeof(HANDLE), nullptr, nullptr))
            return last_system_error();
        return list;
    }

private:
    std::vector<HANDLE> m_handles;
    std::vector<unsigned char> m_storage;
    LPPROC_THREAD_ATTRIBUTE_LIST m_attributes = nullptr;
};

bool is_file(const std::filesystem::path& path) {
    DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

std::optional<std::filesystem::path> system_folder(UINT (*get)(LPWSTR, UINT)) {
    wchar_t buffer[MAX_PATH + 1];
    UINT length = get(buffer, MAX_PATH + 1);
    if (length == 0 || length > MAX_PATH) return std::nullopt;
    return std::filesystem::path(std::wstring(buffer, length));
}

UINT windows_folder(LPWSTR buffer, UINT size) {
    return GetWindowsDirectoryW(buffer, size);
}

UINT system_directory(LPWSTR buffer, UINT size) {
    return GetSystemDirectoryW(buffer, size);
}

}  // namespace

Process::Process(int pid, UniqueFd stdout_pipe, UniqueFd stderr_pipe)
    : m_pid(pid), m_stdout(std::move(stdout_pipe)), m_stderr(std::move(stderr_pipe)) {}

Process::Process(Process&& other) noexcept
    : m_pid(other.m_pid), m_stdout(std::move(other.m_stdout)), m_stderr(std::move(other.m_stderr)) {
    other.m_pid = -1;
}

// A Windows program is not stopped by closing its handle and leaves nothing to reap.
Process::~Process() {
    if (m_pid > 0) child_handles().close(m_pid);
}

ExitStatus Process::wait() {
    if (m_pid <= 0) return ExitStatus{};
    HANDLE handle = child_handles().find(m_pid);
    ExitStatus status;
    DWORD code = 0;
    if (handle != nullptr && WaitForSingleObject(handle, INFINITE) == WAIT_OBJECT_0 &&
        GetExitCodeProcess(handle, &code))
        status.code = static_cast<int>(code);
    child_handles().close(m_pid);
    m_pid = -1;
    return status;
}

std::optional<ExitStatus> Process::try_wait() {
    if (m_pid <= 0) return std::nullopt;
    HANDLE handle = child_handles().find(m_pid);
    if (handle == nullptr || WaitForSingleObject(handle, 0) != WAIT_OBJECT_0) return std::nullopt;
    DWORD code = 0;
    ExitStatus status;
    if (GetExitCodeProcess(handle, &code)) status.code = static_cast<int>(code);
    child_handles().close(m_pid);
    m_pid = -1;
    return status;
}

Result<Process> spawn_process(const ProcessSpawnOptions& options) {
    auto in = MORVANE_TRY(plan_stream(STD_INPUT_HANDLE, options.stdin_mode));
    auto out = MORVANE_TRY(plan_stream(STD_OUTPUT_HANDLE, options.stdout_mode));
    auto err = MORVANE_TRY(plan_stream(STD_ERROR_HANDLE, options.stderr_mode));
    std::optional<UniqueHandle> private_pipe;
    if (options.private_file) private_pipe = MORVANE_TRY(private_file_server().open(*options.private_file));
    auto release_pipe = [&] {
        if (private_pipe) private_file_server().release();
    };

    std::vector<HANDLE> inherited;
    for (auto* stream : {&in, &out, &err})
        if (stream->child_end) inherited.push_back(stream->child_end.get());
    // Only the listed handles reach the child, yet each must be inheritable to be listed.
    for (const UniqueFd* held : options.held_files) {
        auto handle = reinterpret_cast<HANDLE>(::_get_osfhandle(held->get()));
        if (handle == INVALID_HANDLE_VALUE ||
            !SetHandleInformation(handle, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT)) {
            release_pipe();
            return last_system_error();
        }
        inherited.push_back(handle);
    }
    InheritedHandles handles(inherited);
    auto attribute_list = handles.attributes();
    if (!attribute_list.ok()) {
        release_pipe();
        return std::move(attribute_list).take_error();
    }

    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = in.child_end.get();
    startup.StartupInfo.hStdOutput = out.child_end.get();
    startup.StartupInfo.hStdError = err.child_end.get();
    startup.lpAttributeList = *attribute_list;

    // No console window; a child of its own group does not receive the launcher's Ctrl+C.
    DWORD flags = CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT | EXTENDED_STARTUPINFO_PRESENT;
    if (options.session == SessionMode::Own) flags |= CREATE_NEW_PROCESS_GROUP;
    std::wstring line = windows_command_line(options.program, options.arguments);
    std::wstring folder = options.working_directory ? options.working_directory->wstring() : std::wstring();
    PROCESS_INFORMATION started{};
    const bool created = CreateProcessW(
        options.program.c_str(), line.data(), nullptr, nullptr, !inherited.empty(), flags, nullptr,
        options.working_directory ? folder.c_str() : nullptr, &startup.StartupInfo, &started);
    const Error error = created ? Error{} : last_system_error();
    for (const UniqueFd* held : options.held_files)
        SetHandleInformation(reinterpret_cast<HANDLE>(::_get_osfhandle(held->get())), HANDLE_FLAG_INHERIT, 0);
    if (!created) {
        release_pipe();
        return error;
    }
    CloseHandle(started.hThread);
    if (private_pipe)
        private_file_server().serve(std::move(*private_pipe), started.hProcess, *options.private_file);
    const int pid = static_cast<int>(started.dwProcessId);
    child_handles().add(pid, started.hProcess);
    return Process(pid, std::move(out.own_end), std::move(err.own_end));
}

// No best fit: a character the code page lacks would otherwise arrive as a look-alike
// ("a" for "\u0101"), a password that is not the player's.
Result<std::string> program_text(std::string_view utf8) {
    const UINT code_page = GetACP();
    const std::wstring wide = widen(utf8);
    if (wide.empty()) return std::string();
    const bool utf8_page = code_page == CP_UTF8;
    BOOL lacking = FALSE;
    const DWORD flags = utf8_page ? 0 : WC_NO_BEST_FIT_CHARS;
    BOOL* const lacking_flag = utf8_page ? nullptr : &lacking;
    const int length = WideCharToMultiByte(code_page, flags, wide.data(), static_cast<int>(wide.size()),
                                           nullptr, 0, nullptr, lacking_flag);
    std::string bytes(static_cast<std::size_t>(std::max(length, 0)), '\0');
    if (length <= 0 || WideCharToMultiByte(code_page, flags, wide.data(), static_cast<int>(wide.size()),
                                           bytes.data(), length, nullptr, lacking_flag) != length)
        return last_system_error();
    if (lacking)
        return make_error("the system's code page " + std::to_string(code_page) +
                          " cannot carry every character");
    return bytes;
}

std::filesystem::path path_for_programs(const std::filesystem::path& path) {
    if (program_text(narrow(path.wstring())).ok()) return path;
    const DWORD length = GetShortPathNameW(path.c_str(), nullptr, 0);
    if (length == 0) return path;
    std::wstring short_path(length, L'\0');
    const DWORD written = GetShortPathNameW(path.c_str(), short_path.data(), length);
    if (written == 0 || written >= length) return path;
    short_path.resize(written);
    return std::filesystem::path(short_path);
}

std::string private_file_path() {
    return narrow(private_pipe_name());
}

Result<std::size_t> read_stream(const UniqueFd& stream, char* buffer, std::size_t size) {
    const unsigned wanted = static_cast<unsigned>(std::min<std::size_t>(size, 1u << 30));
    int count = ::_read(stream.get(), buffer, wanted);
    if (count >= 0) return static_cast<std::size_t>(count);
    // The writer's end closed: the end of the stream.
    if (errno == EPIPE) return std::size_t{0};
    return make_error(system_error_text(errno));
}

// The executable's folder, the system folder, the Windows folder, then PATH; never the
// current folder. ".exe" is added to a name without an extension.
std::optional<std::filesystem::path> find_program(const std::string& bare_name) {
    if (bare_name.empty() || bare_name.find_first_of("/\\:") != std::string::npos) return std::nullopt;
    std::filesystem::path name(widen(bare_name));
    if (!name.has_extension()) name += L".exe";
    std::vector<std::filesystem::path> folders;
    if (auto own = current_executable().parent_path(); !own.empty()) folders.push_back(own);
    if (auto folder = system_folder(system_directory)) folders.push_back(*folder);
    if (auto folder = system_folder(windows_folder)) folders.push_back(*folder);
    for (const auto& folder : folders)
        if (is_file(folder / name)) return folder / name;
    // Read in wide characters: the narrow PATH is in the ANSI code page, which may lack
    // letters of a folder's name.
    const wchar_t* path_variable = _wgetenv(L"PATH");
    std::wstring_view rest = path_variable ? path_variable : L"";
    for (;;) {
        auto semicolon = rest.find(L';');
        std::wstring_view entry = rest.substr(0, semicolon);
        rest = semicolon == std::wstring_view::npos ? std::wstring_view() : rest.substr(semicolon + 1);
        if (entry.size() >= 2 && entry.front() == L'"' && entry.back() == L'"')
            entry = entry.substr(1, entry.size() - 2);
        std::filesystem::path folder(entry);
        // A relative entry means a folder below the current one, which is never searched.
        if (!entry.empty() && folder.is_absolute() && is_file(folder / name)) return folder / name;
        if (semicolon == std::wstring_view::npos) break;
    }
    return std::nullopt;
}

void exit_process(int code) {
    // Other threads may still be running tasks, so static destructors must not run;
    // buffered output is flushed by hand instead, and a private file still being handed
    // to a child is handed over first.
    std::fflush(nullptr);
    private_file_server().wait_until_served();
    std::_Exit(code);
}

}  // namespace morvane::platform
