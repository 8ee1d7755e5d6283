#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <filesystem>
#include <memory>

#include "platform/data_protection.h"
#include "platform/file_io.h"
#include "platform/known_folders.h"
#include "platform/system_error.h"
#include "platform/unique_fd.h"

// Sealed bytes: a 12-byte random nonce, the AES-256-GCM ciphertext, the 16-byte tag.
// The key is 32 random bytes in a file only the user can read, kept in a folder of
// its own so that copying the launcher's data folder never copies the key with it.

namespace morvane::platform {
namespace {

constexpr size_t kKeySize = 32;
constexpr size_t kNonceSize = 12;
constexpr size_t kTagSize = 16;
constexpr const char* kKeyFolder = "MorvaneLauncher-keys";
constexpr const char* kKeyFile = "password.key";
// Binds sealed bytes to their purpose, so bytes sealed for anything else never open here.
constexpr std::string_view kAssociatedData = "MorvaneLauncher saved password";

// Wiped when dropped, so the key does not linger in freed memory.
struct Key {
    std::array<unsigned char, kKeySize> bytes{};
    ~Key() { OPENSSL_cleanse(bytes.data(), bytes.size()); }
};

struct CipherContextFree {
    void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree>;

Error last_system_error() {
    return make_error(system_error_text(errno));
}

std::optional<std::filesystem::path> key_path() {
    auto base = local_app_data_dir();
    if (!base) return std::nullopt;
    return *base / kKeyFolder / kKeyFile;
}

unsigned char* bytes_of(std::string& text) {
    return reinterpret_cast<unsigned char*>(text.data());
}
const unsigned char* bytes_of(std::string_view text) {
    return reinterpret_cast<const unsigned char*>(text.data());
}

// Reads exactly one key from the open file; anything shorter or longer is not a key.
Result<std::unique_ptr<Key>> read_key(const UniqueFd& fd, const std::filesystem::path& path) {
    auto key = std::make_unique<Key>();
    unsigned char buffer[kKeySize + 1];
    size_t filled = 0;
    while (filled < sizeof buffer) {
        ssize_t count = ::read(fd.get(), buffer + filled, sizeof buffer - filled);
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) return last_system_error();
        if (count == 0) break;
        filled += static_cast<size_t>(count);
    }
    std::copy(buffer, buffer + kKeySize, key->bytes.begin());
    OPENSSL_cleanse(buffer, sizeof buffer);
    if (filled != kKeySize) return make_error("The key file " + path.string() + " does not hold a key");
    return key;
}

// A key folder or key file of another user's is never used: whoever owns it could
// read the passwords sealed under it, or hand over a key of their choosing. One of the
// user's own that others could reach is narrowed to owner-only access.
Status check_key_owner(const UniqueFd& fd, const std::filesystem::path& path) {
    auto owner = keep_private(fd);
    if (!owner.ok()) return std::move(owner).take_error();
    if (*owner == Owner::OtherUser)
        return make_error("Unusable password key: " + path.string() + " belongs to another user");
    return {};
}

// The key folder, opened so that the key file is looked up in the very folder that
// was checked. Nothing when it does not exist.
Result<std::optional<UniqueFd>> open_key_folder(const std::filesystem::path& folder) {
    UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd.valid() && errno == ENOENT) return std::optional<UniqueFd>();
    if (!fd.valid()) return last_system_error();
    MORVANE_TRY_STATUS(check_key_owner(fd, folder));
    return std::optional<UniqueFd>(std::move(fd));
}

Result<std::optional<UniqueFd>> open_key_file(const UniqueFd& folder, const std::filesystem::path& path) {
    UniqueFd fd(::openat(folder.get(), path.filename().c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.valid() && errno == ENOENT) return std::optional<UniqueFd>();
    if (!fd.valid()) return last_system_error();
    MORVANE_TRY_STATUS(check_key_owner(fd, path));
    return std::optional<UniqueFd>(std::move(fd));
}

Status write_all(int fd, const unsigned char* bytes, size_t size) {
    while (size > 0) {
        ssize_t written = ::write(fd, bytes, size);
        if (written < 0 && errno == EINTR) continue;
        if (written < 0) return last_system_error();
        bytes += written;
        size -= static_cast<size_t>(written);
    }
    return {};
}

// Writes a fresh key to a private temporary file, then links it into place: the link
// never replaces a key another process placed first, and no reader ever sees a
// half-written key file.
Status place_new_key(const std::filesystem::path& path) {
    Key key;
    if (RAND_bytes(key.bytes.data(), static_cast<int>(key.bytes.size())) != 1)
        return make_error("No random bytes are available for a new key");
    std::string temporary = path.string() + ".XXXXXX";
    UniqueFd fd(::mkostemp(temporary.data(), O_CLOEXEC));  // O_EXCL and mode 0600
    if (!fd.valid()) return last_system_error();
    Status written = write_all(fd.get(), key.bytes.data(), key.bytes.size());
    if (written.ok() && ::fsync(fd.get()) != 0) written = last_system_error();
    if (written.ok() && ::close(fd.release()) != 0) written = last_system_error();
    if (written.ok() && ::link(temporary.c_str(), path.c_str()) != 0 && errno != EEXIST)
        written = last_system_error();
    ::unlink(temporary.c_str());
    if (!written.ok()) return written;
    UniqueFd folder(::open(path.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.valid()) ::fsync(folder.get());
    return {};
}

Result<std::unique_ptr<Key>> existing_or_new_key() {
    auto path = key_path();
    if (!path) return make_error("No data folder is known for the current user");
    auto folder = MORVANE_TRY(open_key_folder(path->parent_path()));
    if (!folder) {
        MORVANE_TRY_STATUS(create_private_folder(path->parent_path()));
        folder = MORVANE_TRY(open_key_folder(path->parent_path()));
        if (!folder) return make_error(system_error_text(ENOENT));
    }
    auto fd = MORVANE_TRY(open_key_file(*folder, *path));
    if (!fd) {
        MORVANE_TRY_STATUS(place_new_key(*path));
        fd = MORVANE_TRY(open_key_file(*folder, *path));
        if (!fd) return make_error(system_error_text(ENOENT));
    }
    return read_key(*fd, *path);
}

// The stored key: nothing when there is none yet, the reason when it cannot be used.
Result<std::optional<std::unique_ptr<Key>>> existing_key() {
    auto path = key_path();
    if (!path) return std::optional<std::unique_ptr<Key>>();
    auto folder = MORVANE_TRY(open_key_folder(path->parent_path()));
    if (!folder) return std::optional<std::unique_ptr<Key>>();
    auto fd = MORVANE_TRY(open_key_file(*folder, *path));
    if (!fd) return std::optional<std::unique_ptr<Key>>();
    return std::optional<std::unique_ptr<Key>>(MORVANE_TRY(read_key(*fd, *path)));
}

Result<std::string> seal(const Key& key, std::string_view plain) {
    std::string sealed(kNonceSize + plain.size() + kTagSize, '\0');
    unsigned char* nonce = bytes_of(sealed);
    unsigned char* cipher_text = nonce + kNonceSize;
    unsigned char* tag = cipher_text + plain.size();
    CipherContext context(EVP_CIPHER_CTX_new());
    int length = 0;
    bool sealed_ok =
        RAND_bytes(nonce, kNonceSize) == 1 && context &&
        EVP_EncryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, key.bytes.data(), nonce) == 1 &&
        EVP_EncryptUpdate(context.get(), nullptr, &length, bytes_of(kAssociatedData),
                          static_cast<int>(kAssociatedData.size())) == 1 &&
        (plain.empty() || EVP_EncryptUpdate(context.get(), cipher_text, &length, bytes_of(plain),
                                            static_cast<int>(plain.size())) == 1) &&
        EVP_EncryptFinal_ex(context.get(), tag, &length) == 1 &&
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, kTagSize, tag) == 1;
    if (!sealed_ok) return make_error("The password could not be protected");
    return sealed;
}

std::optional<std::string> open_sealed(const Key& key, std::string_view sealed) {
    if (sealed.size() < kNonceSize + kTagSize) return std::nullopt;
    const size_t text_size = sealed.size() - kNonceSize - kTagSize;
    const unsigned char* nonce = bytes_of(sealed);
    const unsigned char* cipher_text = nonce + kNonceSize;
    std::array<unsigned char, kTagSize> tag{};
    std::copy(cipher_text + text_size, cipher_text + text_size + kTagSize, tag.begin());
    std::string plain(text_size, '\0');
    CipherContext context(EVP_CIPHER_CTX_new());
    int length = 0;
    bool opened =
        context &&
        EVP_DecryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, key.bytes.data(), nonce) == 1 &&
        EVP_DecryptUpdate(context.get(), nullptr, &length, bytes_of(kAssociatedData),
                          static_cast<int>(kAssociatedData.size())) == 1 &&
        (text_size == 0 || EVP_DecryptUpdate(context.get(), bytes_of(plain), &length, cipher_text,
                                             static_cast<int>(text_size)) == 1) &&
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, kTagSize, tag.data()) == 1 &&
        EVP_DecryptFinal_ex(context.get(), bytes_of(plain) + text_size, &length) == 1;
    if (!opened) {
        OPENSSL_cleanse(plain.data(), plain.size());
        return std::nullopt;
    }
    return plain;
}

}  // namespace

Result<std::string> protect_for_user(std::string_view plain) {
    auto key = MORVANE_TRY(existing_or_new_key());
    return seal(*key, plain);
}

std::optional<std::string> unprotect_for_user(std::string_view sealed) {
    auto key = existing_key();
    if (!key.ok() || !*key) return std::nullopt;
    return open_sealed(***key, sealed);
}

Status check_user_key() {
    auto key = existing_key();
    if (!key.ok()) return std::move(key).take_error();
    return {};
}

}  // namespace morvane::platform
