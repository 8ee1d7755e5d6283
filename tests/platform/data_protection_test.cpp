/*
 * Runs sealing, opening and key checking for the current user against a real key file under a
 * sandboxed home. The first seal creates the key, and later calls read the same file, so the tests
 * steer the outcome by overwriting that file, loosening its mode or giving it to another owner.
 * Results are judged both by what the calls return and by what is left on disk. A separate test at
 * the end covers Base64 text in both directions and needs no key.
 */
#include "platform/data_protection.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <future>

#include "core/base64.h"
#include "support/file_mode.h"
#include "support/sandbox.h"

namespace morvane {
namespace {

using testing::mode_of;

// The user's key is kept under HOME, as the system names it.
class DataProtection : public testing::SandboxedHomeTest {
protected:
    // Built from the sandboxed home on each call. It only names the path, so a test can ask
    // whether a key exists without creating one.
    std::filesystem::path key_file() const {
        return home() / ".local/share/MorvaneLauncher-keys/password.key";
    }
    std::filesystem::path key_folder() const { return key_file().parent_path(); }
};

TEST_F(DataProtection, SealedBytesOpenOnlyUnchangedAndUnderTheSameKey) {
    // The text is longer than the 28 bytes of nonce and tag, so its length alone does not explain
    // the refusal. No key exists yet either, and the next check shows that a failed open leaves it
    // that way.
    EXPECT_FALSE(platform::unprotect_for_user("anything at all, long enough to hold a nonce and tag"));
    EXPECT_FALSE(std::filesystem::exists(key_file())) << "opening never creates a key";

    // The explicit length 3 keeps the NUL byte; built from the bare literal, the string would end
    // after "a".
    const std::string secret = std::string("a\0b", 3) + " pässwörd";
    auto sealed = platform::protect_for_user(secret);
    ASSERT_TRUE(sealed.ok()) << sealed.error();
    // A sealed text is 28 bytes longer than the plain one: 12 in front and 16 behind. The 14 bytes
    // of this secret, with each umlaut taking two in UTF-8, give 42.
    EXPECT_EQ(sealed->size(), 12 + secret.size() + 16);
    EXPECT_EQ(platform::unprotect_for_user(*sealed), secret);
    EXPECT_NE(*platform::protect_for_user(secret), *sealed) << "every seal takes a fresh nonce";
    EXPECT_EQ(platform::unprotect_for_user(*platform::protect_for_user("")), "");

    // One flipped bit in each part: index 0 lies in the leading 12 bytes, index 12 is the first
    // byte after them, and the last index lies in the closing 16.
    for (size_t index : {size_t{0}, size_t{12}, sealed->size() - 1}) {
        std::string altered = *sealed;
        altered[index] ^= 1;
        EXPECT_FALSE(platform::unprotect_for_user(altered)) << index;
    }
    // 27 bytes is one short of 12 + 16, the size of a sealed empty text, so this can't hold a
    // complete seal.
    EXPECT_FALSE(platform::unprotect_for_user(sealed->substr(0, 27)));

    // Another user's key: same file name, different bytes.
    testing::write_text(key_file(), std::string(32, 'k'));
    // The new key has a usable length, so the refusal comes from the mismatch with the sealed
    // bytes and not from a damaged file.
    EXPECT_FALSE(platform::unprotect_for_user(*sealed));
}

TEST_F(DataProtection, DamagedKeyFileIsNeverReplaced) {
    testing::write_text(key_file(), "short");
    auto sealed = platform::protect_for_user("pw");
    ASSERT_FALSE(sealed.ok());
    EXPECT_EQ(sealed.error(), "The key file " + key_file().string() + " does not hold a key");
    // Writing a new key over a damaged one would make everything sealed under the old key
    // impossible to open, so the file must keep its bytes.
    EXPECT_EQ(testing::read_text(key_file()), "short");
}

// Callers racing to create the first key all end up with the one key that won.
TEST_F(DataProtection, ConcurrentFirstUseAgreesOnOneKey) {
    std::vector<std::future<Result<std::string>>> sealing;
    // The async policy gives each call its own thread. With a deferred one the calls would run one
    // after another inside get(), and nothing would race.
    for (int index = 0; index < 8; ++index)
        sealing.push_back(
            std::async(std::launch::async, [] { return platform::protect_for_user("shared"); }));
    for (auto& future : sealing) {
        ASSERT_EQ(future.wait_for(std::chrono::seconds(30)), std::future_status::ready);
        auto sealed = future.get();
        ASSERT_TRUE(sealed.ok()) << sealed.error();
        // Opening uses the key now on disk, so a caller that had sealed under a losing key of its
        // own would fail here.
        EXPECT_EQ(platform::unprotect_for_user(*sealed), "shared");
    }
    // The key must be the only entry in its folder: a losing caller may leave no spare or
    // temporary file behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(key_file().parent_path()), {}), 1);
}

// A key of the user's own that others could read is narrowed to owner-only access by
// every use, and still opens what it sealed.
TEST_F(DataProtection, LooseKeyOfTheUsersOwnIsNarrowedAndStillUsed) {
    auto sealed = platform::protect_for_user("secret");
    ASSERT_TRUE(sealed.ok()) << sealed.error();
    // Kept for comparison, because narrowing the access must not rewrite the key itself.
    const std::string key = testing::read_text(key_file());
    struct Case {
        mode_t folder;
        mode_t file;
    } loose[] = {{0755, 0644}, {0777, 0666}, {0700, 0604}, {0750, 0600}, {0711, 0640}};
    // Each way of using the key has to narrow it by itself, so opening, sealing and checking are
    // tried separately against each pair of modes.
    const std::function<bool()> uses[] = {
        [&] { return platform::unprotect_for_user(*sealed) == "secret"; },
        [] { return platform::protect_for_user("other").ok(); },
        [] { return platform::check_user_key().ok(); },
    };
    for (const auto& c : loose) {
        for (size_t use = 0; use < std::size(uses); ++use) {
            // The modes appear in decimal in the trace: 0755 shows as 493 and 0644 as 420.
            SCOPED_TRACE(std::to_string(c.folder) + "/" + std::to_string(c.file) + " use " +
                         std::to_string(use));
            // Loosened again before every use, since the use before it has already narrowed both.
            ASSERT_EQ(::chmod(key_folder().c_str(), c.folder), 0);
            ASSERT_EQ(::chmod(key_file().c_str(), c.file), 0);
            EXPECT_TRUE(uses[use]());
            EXPECT_EQ(mode_of(key_folder()), "700");
            EXPECT_EQ(mode_of(key_file()), "600");
            EXPECT_EQ(testing::read_text(key_file()), key);
        }
    }
}

// Whoever owns the key folder or file could read every password sealed under it, or
// plant a key of their own: another user's is never used, and the failure says why.
TEST_F(DataProtection, KeyFolderOrFileOfAnotherUserIsNeverUsed) {
    auto sealed = platform::protect_for_user("secret");
    ASSERT_TRUE(sealed.ok()) << sealed.error();
    const std::string key = testing::read_text(key_file());
    for (const auto& taken : {key_folder(), key_file()}) {
        SCOPED_TRACE(taken.string());
        // 0755 differs from the owner-only modes, so the later mode check would notice if a
        // refused call had narrowed the entry.
        ASSERT_EQ(::chmod(taken.c_str(), 0755), 0);
        // Without the right to change owners this fails on the first pass, and the test is skipped
        // before anything is expected.
        if (::chown(taken.c_str(), 65534, 65534) != 0)
            GTEST_SKIP() << "only the superuser can give a file away";
        const std::string why = "Unusable password key: " + taken.string() + " belongs to another user";
        EXPECT_FALSE(platform::unprotect_for_user(*sealed));
        auto resealed = platform::protect_for_user("secret");
        ASSERT_FALSE(resealed.ok());
        EXPECT_EQ(resealed.error(), why);
        auto checked = platform::check_user_key();
        ASSERT_FALSE(checked.ok());
        EXPECT_EQ(checked.error(), why);
        EXPECT_EQ(mode_of(taken), "755") << "another user's key is never changed";
        EXPECT_EQ(testing::read_text(key_file()), key);

        // Handing the entry back lets the next pass test the key file alone, and shows that a
        // refusal did no lasting harm to the key.
        ASSERT_EQ(::chown(taken.c_str(), ::geteuid(), ::getegid()), 0);
        EXPECT_EQ(platform::unprotect_for_user(*sealed), "secret");
    }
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
    // Each text breaks one rule, such as wrong padding, data after padding, a space, a newline or
    // a character outside the standard alphabet. "Zh==" is subtler: its first eight bits are "f"
    // just as in "Zg==", but the four bits left over are 0001 instead of zero, so accepting it
    // would give one byte two spellings.
    for (const char* refused : {"Zg=", "Zh==", "Zm9", "Zm9v=", "Z===", "Zg==Zg==", "Zm 9", "Zm-v", "Zm9v\n"})
        EXPECT_FALSE(base64_decode(refused)) << refused;
}

}  // namespace
}  // namespace morvane
