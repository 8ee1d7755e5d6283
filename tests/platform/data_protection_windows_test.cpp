#include <gtest/gtest.h>

#include <string>

#include "platform/data_protection.h"

namespace morvane {
namespace {

using namespace std::string_literals;

// The system's data protection for the current user: every text comes back as it was,
// bytes that were altered or never sealed do not open, and there is no key of the
// launcher's own that could be missing or damaged.
TEST(DataProtectionWindows, SealedBytesOpenOnlyUnchanged) {
    const std::string texts[] = {"", "pw", "a\0b"s + " pässwörd 🎮", std::string(100'000, 'x')};
    for (const auto& text : texts) {
        auto sealed = platform::protect_for_user(text);
        ASSERT_TRUE(sealed.ok()) << sealed.error();
        EXPECT_EQ(sealed->find("pässwörd"), std::string::npos);
        EXPECT_EQ(platform::unprotect_for_user(*sealed), text);
        // The last byte is the blob's signature, which Windows and Wine both check. (Wine
        // opened a blob with a byte of its header changed, so no byte there is tried.)
        std::string altered = *sealed;
        altered.back() ^= 1;
        EXPECT_FALSE(platform::unprotect_for_user(altered)) << text.size();
        EXPECT_FALSE(platform::unprotect_for_user(sealed->substr(0, sealed->size() - 1)));
    }
    EXPECT_FALSE(platform::unprotect_for_user(""));
    EXPECT_FALSE(platform::unprotect_for_user("plain text that was never sealed"));
    EXPECT_TRUE(platform::check_user_key().ok());
}

}  // namespace
}  // namespace morvane
