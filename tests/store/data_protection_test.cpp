#include "platform/data_protection.h"

#include <gtest/gtest.h>

#include <future>

#include "core/base64.h"
#include "support/sandbox.h"

namespace morvane {
namespace {

class DataProtection : public testing::SandboxedTest {
protected:
    std::filesystem::path key_file() const {
        return home() / ".local/share/MorvaneLauncher-keys/password.key";
    }
};

TEST_F(DataProtection, SealedBytesOpenOnlyUnchangedAndUnderTheSameKey) {
    EXPECT_FALSE(platform::unprotect_for_user("anything at all, long enough to hold a nonce and tag"));
    EXPECT_FALSE(std::filesystem::exists(key_file())) << "opening never creates a key";

    const std::string secret = std::string("a\0b", 3) + " pässwörd";
    auto sealed = platform::protect_for_user(secret);
    ASSERT_TRUE(sealed.ok()) << sealed.error();
    EXPECT_EQ(sealed->size(), 12 + secret.size() + 16);
    EXPECT_EQ(platform::unprotect_for_user(*sealed), secret);
    EXPECT_NE(*platform::protect_for_user(secret), *sealed) << "every seal takes a fresh nonce";
    EXPECT_EQ(platform::unprotect_for_user(*platform::protect_for_user("")), "");

    for (size_t index : {size_t{0}, size_t{12}, sealed->size() - 1}) {
        std::string altered = *sealed;
        altered[index] ^= 1;
        EXPECT_FALSE(platform::unprotect_for_user(altered)) << index;
    }
    EXPECT_FALSE(platform::unprotect_for_user(sealed->substr(0, 27)));

    // Another user's key: same file name, different bytes.
    testing::write_text(key_file(), std::string(32, 'k'));
    EXPECT_FALSE(platform::unprotect_for_user(*sealed));
}

TEST_F(DataProtection, DamagedKeyFileIsNeverReplaced) {
    testing::write_text(key_file(), "short");
    auto sealed = platform::protect_for_user("pw");
    ASSERT_FALSE(sealed.ok());
    EXPECT_EQ(sealed.error(), "The key file " + key_file().string() + " does not hold a key");
    EXPECT_EQ(testing::read_text(key_file()), "short");
}

// Callers racing to create the first key all end up with the one key that won.
TEST_F(DataProtection, ConcurrentFirstUseAgreesOnOneKey) {
    std::vector<std::future<Result<std::string>>> sealing;
    for (int index = 0; index < 8; ++index)
        sealing.push_back(
            std::async(std::launch::async, [] { return platform::protect_for_user("shared"); }));
    for (auto& future : sealing) {
        ASSERT_EQ(future.wait_for(std::chrono::seconds(30)), std::future_status::ready);
        auto sealed = future.get();
        ASSERT_TRUE(sealed.ok()) << sealed.error();
        EXPECT_EQ(platform::unprotect_for_user(*sealed), "shared");
    }
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(key_file().parent_path()), {}), 1);
}

TEST(Base64, EncodesStandardFormAndDecodesOnlyCanonicalText) {
    struct Case {
        std::string bytes;
        std::string text;
    } cases[] = {{"", ""},        {"f", "Zg=="},        {"fo", "Zm8="},
                 {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {std::string("\xff\xfe\x00", 3), "//4A"}};
    for (const auto& c : cases) {
        EXPECT_EQ(base64_encode(c.bytes), c.text);
        EXPECT_EQ(base64_decode(c.text), c.bytes);
    }
    for (const char* refused : {"Zg=", "Zh==", "Zm9", "Zm9v=", "Z===", "Zg==Zg==", "Zm 9", "Zm-v", "Zm9v\n"})
        EXPECT_FALSE(base64_decode(refused)) << refused;
}

}  // namespace
}  // namespace morvane
