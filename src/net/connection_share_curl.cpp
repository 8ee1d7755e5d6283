#include "net/connection_share_curl.h"

namespace morvane {

ConnectionShare::Lease::~Lease() {
    if (m_lender) m_lender->m_lent.clear(std::memory_order_release);
}

CURLSH* ConnectionShare::Lease::share() const {
    return m_lender ? m_lender->m_share.get() : nullptr;
}

ConnectionShare::Lease ConnectionShare::borrow() {
    // Made after libcurl's global initialisation, so it is cleaned up at exit before
    // the TLS library's own clean-up runs.
    static const std::shared_ptr<ConnectionShare> kProcessShare = make();
    if (!kProcessShare || kProcessShare->m_lent.test_and_set(std::memory_order_acquire)) return Lease();
    return Lease(kProcessShare);
}

ConnectionShare::~ConnectionShare() = default;

std::shared_ptr<ConnectionShare> ConnectionShare::make() {
    std::shared_ptr<ConnectionShare> made(new ConnectionShare());
    made->m_share.reset(curl_share_init());
    if (!made->m_share) return nullptr;
    CURLSH* share = made->m_share.get();
    CURLSHcode code = CURLSHE_OK;
    auto set = [&](CURLSHoption option, auto value) {
        if (code == CURLSHE_OK) code = curl_share_setopt(share, option, value);
    };
    set(CURLSHOPT_LOCKFUNC, static_cast<curl_lock_function>(&ConnectionShare::lock));
    set(CURLSHOPT_UNLOCKFUNC, static_cast<curl_unlock_function>(&ConnectionShare::unlock));
    set(CURLSHOPT_USERDATA, static_cast<void*>(made.get()));
    set(CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
    set(CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    set(CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    if (code != CURLSHE_OK) return nullptr;
    return made;
}

void ConnectionShare::lock(CURL*, curl_lock_data data, curl_lock_access, void* user) noexcept {
    if (data < 0 || data >= CURL_LOCK_DATA_LAST) return;
    static_cast<ConnectionShare*>(user)->m_locks[data].lock();
}

void ConnectionShare::unlock(CURL*, curl_lock_data data, void* user) noexcept {
    if (data < 0 || data >= CURL_LOCK_DATA_LAST) return;
    static_cast<ConnectionShare*>(user)->m_locks[data].unlock();
}

}  // namespace morvane
