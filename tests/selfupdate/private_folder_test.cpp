#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/private_folder.h"
#include "support/sandbox.h"

namespace morvane {
namespace {

class PrivateFolder : public testing::SandboxedTest {
protected:
    mode_t mode_of(const std::filesystem::path& path) {
        struct stat info {};
        EXPECT_EQ(::lstat(path.c_str(), &info), 0);
        return info.st_mode & 0777;
    }
};

TEST_F(PrivateFolder, CreatesOrTightensOnlyAFolderOfOurOwn) {
    auto fresh = sandbox() / "tmp/fresh";
    ASSERT_TRUE(platform::ensure_private_folder(fresh).ok());
    EXPECT_EQ(mode_of(fresh), 0700u);

    auto shared = sandbox() / "tmp/shared";
    std::filesystem::create_directories(shared);
    ::chmod(shared.c_str(), 0777);
    ASSERT_TRUE(platform::ensure_private_folder(shared).ok());
    EXPECT_EQ(mode_of(shared), 0700u);

    // A link planted where the folder should be, pointing at a folder elsewhere.
    auto elsewhere = sandbox() / "elsewhere";
    std::filesystem::create_directories(elsewhere);
    auto planted = sandbox() / "tmp/planted";
    std::filesystem::create_directory_symlink(elsewhere, planted);
    EXPECT_FALSE(platform::ensure_private_folder(planted).ok());

    auto file = sandbox() / "tmp/file";
    testing::write_text(file, "x");
    EXPECT_FALSE(platform::ensure_private_folder(file).ok());
}

TEST_F(PrivateFolder, RefusesAFolderOfAnotherUser) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to hand a folder to another user";
    auto foreign = sandbox() / "tmp/foreign";
    std::filesystem::create_directories(foreign);
    ASSERT_EQ(::chown(foreign.c_str(), 65534, 65534), 0);
    auto result = platform::ensure_private_folder(foreign);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), foreign.string() + " is not a folder of the current user");
}

}  // namespace
}  // namespace morvane
