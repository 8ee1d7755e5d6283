/*
 * Carries either an operation's value or the text of its failure. A function returns a plain value
 * or an Error, and the implicit constructors wrap it; the caller asks ok() first and then reads
 * the side that is held. The macros at the end do that check and return the taken Error, which
 * converts to whatever Result type the calling function returns.
 */
#pragma once

#include <string>
#include <utility>
#include <variant>

namespace morvane {

// A failure carries the final text the player or the log sees; callers pass it on unchanged.
struct Error {
    std::string message;
};

inline Error make_error(std::string message) {
    return Error{std::move(message)};
}

template <typename T>
class [[nodiscard]] Result {
public:
    Result(T value) : m_state(std::in_place_index<0>, std::move(value)) {}
    Result(Error error) : m_state(std::in_place_index<1>, std::move(error)) {}

    bool ok() const { return m_state.index() == 0; }
    explicit operator bool() const { return ok(); }

    // On a failed Result this throws std::bad_variant_access, as do the operators built on it.
    T& value() & { return std::get<0>(m_state); }
    const T& value() const& { return std::get<0>(m_state); }
    T&& value() && { return std::get<0>(std::move(m_state)); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }

    // Throws on a success, unlike Result<void>, which then gives an empty string.
    const std::string& error() const { return std::get<1>(m_state).message; }
    Error take_error() && { return std::get<1>(std::move(m_state)); }

private:
    std::variant<T, Error> m_state;
};

template <>
class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Error error) : m_error(std::move(error)), m_failed(true) {}

    bool ok() const { return !m_failed; }
    explicit operator bool() const { return ok(); }
    const std::string& error() const { return m_error.message; }
    Error take_error() && { return std::move(m_error); }

private:
    Error m_error;
    // Kept apart from the message, so a failure with empty text still counts as one.
    bool m_failed = false;
};

using Status = Result<void>;

}  // namespace morvane

// Propagates a failure from an expression returning Result<...>; yields the value otherwise.
#define MORVANE_TRY(expr)                                                          \
    ({                                                                             \
        auto _morvane_result = (expr);                                             \
        if (!_morvane_result.ok()) return std::move(_morvane_result).take_error(); \
        std::move(_morvane_result).value();                                        \
    })

// Result<void> has no value(), so MORVANE_TRY does not compile for it.
#define MORVANE_TRY_STATUS(expr)                                                   \
    do {                                                                           \
        auto _morvane_status = (expr);                                             \
        if (!_morvane_status.ok()) return std::move(_morvane_status).take_error(); \
    } while (0)
