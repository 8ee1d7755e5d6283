#pragma once

#include <windows.h>
#include <wrl/client.h>

#include <atomic>
#include <functional>
#include <utility>

namespace morvane::shell {

// One WebView2 callback interface (a completed handler or an event handler) answered by
// a function. The SDK's own helper for this needs WRL's implementation templates, which
// mingw-w64 does not have; the interfaces are small enough to answer by hand. The
// runtime holds the object through its references, and the last one frees it. The interface's
// id is named too: mingw-w64 knows no __uuidof for the SDK's interfaces.
template <typename Interface, const IID& kInterfaceId, typename... Args>
class ComHandler final : public Interface {
public:
    using Function = std::function<HRESULT(Args...)>;

    // The caller's reference ends with the returned pointer; the runtime takes its own.
    static Microsoft::WRL::ComPtr<Interface> make(Function function) {
        Microsoft::WRL::ComPtr<Interface> handler;
        handler.Attach(new ComHandler(std::move(function)));
        return handler;
    }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
        if (object == nullptr) return E_POINTER;
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, kInterfaceId)) {
            *object = static_cast<Interface*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++m_references; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = --m_references;
        if (left == 0) delete this;
        return left;
    }
    HRESULT STDMETHODCALLTYPE Invoke(Args... args) override {
        // An exception must not cross into the runtime, which is not C++.
        try {
            return m_function(args...);
        } catch (...) {
            return E_FAIL;
        }
    }

private:
    explicit ComHandler(Function function) : m_function(std::move(function)) {}
    ~ComHandler() = default;

    std::atomic<ULONG> m_references{1};
    Function m_function;
};

}  // namespace morvane::shell
