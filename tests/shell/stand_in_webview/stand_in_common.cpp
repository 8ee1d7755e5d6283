#include <array>
#include <cstdio>
#include <mutex>
#include <utility>

#include "stand_in.h"

namespace stand_in {
namespace {

// The interfaces a test may want to see asked for, by name; any other is recorded by
// its id.
struct NamedInterface {
    const IID* id;
    const char* name;
};

const NamedInterface kNamedInterfaces[] = {
    {&IID_IUnknown, "IUnknown"},
    {&IID_ICoreWebView2, "ICoreWebView2"},
    {&IID_ICoreWebView2_2, "ICoreWebView2_2"},
    {&IID_ICoreWebView2_3, "ICoreWebView2_3"},
    {&IID_ICoreWebView2_4, "ICoreWebView2_4"},
    {&IID_ICoreWebView2_5, "ICoreWebView2_5"},
    {&IID_ICoreWebView2_6, "ICoreWebView2_6"},
    {&IID_ICoreWebView2_7, "ICoreWebView2_7"},
    {&IID_ICoreWebView2_8, "ICoreWebView2_8"},
    {&IID_ICoreWebView2_9, "ICoreWebView2_9"},
    {&IID_ICoreWebView2_10, "ICoreWebView2_10"},
    {&IID_ICoreWebView2_11, "ICoreWebView2_11"},
    {&IID_ICoreWebView2Settings, "ICoreWebView2Settings"},
    {&IID_ICoreWebView2Settings2, "ICoreWebView2Settings2"},
    {&IID_ICoreWebView2Settings3, "ICoreWebView2Settings3"},
    {&IID_ICoreWebView2Settings4, "ICoreWebView2Settings4"},
    {&IID_ICoreWebView2Settings5, "ICoreWebView2Settings5"},
    {&IID_ICoreWebView2Settings6, "ICoreWebView2Settings6"},
    {&IID_ICoreWebView2Controller, "ICoreWebView2Controller"},
    {&IID_ICoreWebView2Controller2, "ICoreWebView2Controller2"},
    {&IID_ICoreWebView2Environment, "ICoreWebView2Environment"},
    {&IID_ICoreWebView2Environment10, "ICoreWebView2Environment10"},
    {&IID_ICoreWebView2NavigationStartingEventArgs, "ICoreWebView2NavigationStartingEventArgs"},
    {&IID_ICoreWebView2NavigationStartingEventArgs2, "ICoreWebView2NavigationStartingEventArgs2"},
    {&IID_ICoreWebView2NavigationStartingEventArgs3, "ICoreWebView2NavigationStartingEventArgs3"},
};

std::string interface_name(REFIID wanted) {
    for (const NamedInterface& named : kNamedInterfaces)
        if (IsEqualIID(wanted, *named.id)) return named.name;
    wchar_t text[64] = L"";
    StringFromGUID2(wanted, text, 64);
    return narrow(text);
}

HRESULT STDMETHODCALLTYPE query_interface(Header* self, REFIID wanted, void** object) {
    if (object == nullptr) return E_POINTER;
    bool known = IsEqualIID(wanted, IID_IUnknown);
    for (const IID* id : self->interfaces) known = known || IsEqualIID(wanted, *id);
    record({"query", self->name, interface_name(wanted), known ? "yes" : "no"});
    if (!known) {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ++self->references;
    *object = self;
    return S_OK;
}

// The objects live until the process ends; the count is kept for the caller's sake.
ULONG STDMETHODCALLTYPE add_reference(Header* self) {
    return ++self->references;
}

ULONG STDMETHODCALLTYPE release(Header* self) {
    return --self->references;
}

template <size_t Slot>
HRESULT STDMETHODCALLTYPE unimplemented(Header* self) {
    record({"unimplemented", self->name, std::to_string(Slot)});
    return E_NOTIMPL;
}

constexpr size_t kMostSlots = 160;

template <size_t... Slots>
constexpr std::array<void*, sizeof...(Slots)> unimplemented_table(std::index_sequence<Slots...>) {
    return {reinterpret_cast<void*>(&unimplemented<Slots>)...};
}

std::string escaped(const std::string& field) {
    std::string out;
    for (char c : field) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '\t')
            out += "\\t";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else
            out += c;
    }
    return out;
}

struct Later {
    void (*function)(void*);
    void* argument;
};

std::mutex later_lock;
std::vector<Later> later;

void CALLBACK run_waiting(HWND, UINT, UINT_PTR timer, DWORD) {
    KillTimer(nullptr, timer);
    std::vector<Later> due;
    {
        std::lock_guard guard(later_lock);
        due.swap(later);
    }
    for (const Later& task : due) task.function(task.argument);
}

}  // namespace

void fill_table(void* table, size_t size) {
    static const auto stubs = unimplemented_table(std::make_index_sequence<kMostSlots>());
    auto** slots = static_cast<void**>(table);
    const size_t count = size / sizeof(void*);
    if (count > stubs.size()) std::abort();
    for (size_t slot = 0; slot < count; ++slot) slots[slot] = stubs[slot];
    slots[0] = reinterpret_cast<void*>(&query_interface);
    slots[1] = reinterpret_cast<void*>(&add_reference);
    slots[2] = reinterpret_cast<void*>(&release);
}

std::wstring setting(const wchar_t* name) {
    wchar_t value[4096];
    const DWORD length = GetEnvironmentVariableW(name, value, 4096);
    return length == 0 || length >= 4096 ? std::wstring() : std::wstring(value, length);
}

void record(const std::vector<std::string>& fields) {
    static std::mutex lock;
    std::string line;
    for (const std::string& field : fields) line += (line.empty() ? "" : "\t") + escaped(field);
    line += '\n';
    std::lock_guard guard(lock);
    const std::wstring path = setting(L"MORVANE_STAND_IN_RECORD") + L"\\record.txt";
    // Opened and closed per line: the launcher may end its process at any moment.
    FILE* file = _wfopen(path.c_str(), L"ab");
    if (file == nullptr) return;
    std::fwrite(line.data(), 1, line.size(), file);
    std::fclose(file);
}

std::string narrow(const wchar_t* text) {
    if (text == nullptr) return "(null)";
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string out(size > 0 ? size - 1 : 0, '\0');
    if (size > 1) WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
    return out;
}

std::string rectangle(const RECT& r) {
    return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
           std::to_string(r.bottom);
}

std::wstring widen(const std::string& text) {
    const int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(size, L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size);
    return out;
}

LPWSTR task_copy(const std::wstring& text) {
    auto* copy = static_cast<LPWSTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
    if (copy != nullptr) std::copy(text.c_str(), text.c_str() + text.size() + 1, copy);
    return copy;
}

void run_later(void (*function)(void*), void* argument) {
    {
        std::lock_guard guard(later_lock);
        later.push_back({function, argument});
    }
    SetTimer(nullptr, 0, 0, run_waiting);
}

}  // namespace stand_in

namespace {

struct EnvironmentCall {
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler;
};

void answer_environment(void* argument) {
    auto* call = static_cast<EnvironmentCall*>(argument);
    call->handler->lpVtbl->Invoke(call->handler, S_OK, stand_in::make_environment());
    call->handler->lpVtbl->Release(call->handler);
    delete call;
}

}  // namespace

// What the official loader calls; the launcher never sees this library by name.
extern "C" __declspec(dllexport) HRESULT STDMETHODCALLTYPE CreateWebViewEnvironmentWithOptionsInternal(
    BOOL check_running_instance, int runtime_type, PCWSTR user_data_folder,
    ICoreWebView2EnvironmentOptions* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
    stand_in::record({"environment", stand_in::narrow(user_data_folder), options ? "options" : "no options",
                      std::to_string(check_running_instance), std::to_string(runtime_type)});
    // The loader lets go of this library once it has answered; the objects it hands out
    // live in it, so it stays for the rest of the process.
    HMODULE self = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                       reinterpret_cast<LPCWSTR>(&answer_environment), &self);
    handler->lpVtbl->AddRef(handler);
    stand_in::run_later(answer_environment, new EnvironmentCall{handler});
    return S_OK;
}

extern "C" __declspec(dllexport) HRESULT STDMETHODCALLTYPE DllCanUnloadNow() {
    return S_FALSE;
}
