#pragma once

// Included only by the HTTP client's source: libcurl stays behind net/http_client.h.
#include <curl/curl.h>

#include <array>
#include <atomic>
#include <memory>
#include <mutex>

namespace morvane {

// What the HTTP clients of one process keep between commands: open connections, TLS
// sessions and resolved host names. The commands of a start-up that go to the same
// origin then meet one connection and one handshake instead of one each; what they
// fetch is still asked for afresh every time.
//
// libcurl decides what may be taken over: a connection or a TLS session only for the
// same scheme, host and port under the same TLS options (peer and host verification,
// trust store, protocol versions), so a request never rides on a connection or a
// session that was verified under other rules than its own.
class ConnectionShare {
public:
    // Lends the share to one client for that client's life. libcurl does not support a
    // shared connection cache used from several threads at once, and commands run on
    // worker threads that may overlap, so the share has one borrower at a time; a
    // client made while another holds it works on its own, as every client did before
    // anything was shared (it could not have had the busy connection anyway).
    class Lease {
    public:
        Lease() = default;
        Lease(Lease&& other) noexcept = default;
        Lease& operator=(Lease&&) = delete;
        ~Lease();

        // The share to attach to the client's handle; null when none was lent.
        CURLSH* share() const;

    private:
        friend class ConnectionShare;
        explicit Lease(std::shared_ptr<ConnectionShare> lender) : m_lender(std::move(lender)) {}
        // Also keeps the share alive until the client that borrowed it is gone.
        std::shared_ptr<ConnectionShare> m_lender;
    };

    // Borrows the process's share, made on first use after libcurl's global
    // initialisation. An empty lease when the share is lent out or libcurl could not
    // make one.
    static Lease borrow();

    ~ConnectionShare();
    ConnectionShare(const ConnectionShare&) = delete;
    ConnectionShare& operator=(const ConnectionShare&) = delete;

private:
    struct ShareCleanup {
        void operator()(CURLSH* share) const { curl_share_cleanup(share); }
    };

    ConnectionShare() = default;
    static std::shared_ptr<ConnectionShare> make();
    static void lock(CURL* handle, curl_lock_data data, curl_lock_access access, void* user) noexcept;
    static void unlock(CURL* handle, curl_lock_data data, void* user) noexcept;

    std::array<std::mutex, CURL_LOCK_DATA_LAST> m_locks;  // one per kind of shared data
    std::atomic_flag m_lent;
    // Declared last, so cleaned up first, while the locks it may take still exist.
    std::unique_ptr<CURLSH, ShareCleanup> m_share;
};

}  // namespace morvane
