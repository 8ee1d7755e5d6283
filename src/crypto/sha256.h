#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace morvane {

// The SHA-256 digest of the bytes as 64 lowercase hexadecimal digits.
std::string sha256_hex(std::string_view bytes);
// The SHA-512 digest the same way: some publishers hash their files with it alone.
std::string sha512_hex(std::string_view bytes);

// The same digest taken piece by piece, as the bytes arrive. A digest the crypto
// library cannot take (out of memory) is an exception for the command boundary.
class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(Sha256&&) noexcept;
    Sha256& operator=(Sha256&&) noexcept;

    void update(std::string_view bytes);
    // The digest of everything given so far; the digest is then spent.
    std::string finish_hex();

    struct State;

private:
    std::unique_ptr<State> m_state;
};

}  // namespace morvane
