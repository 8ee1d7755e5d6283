/*
 * Checks on a real file system that a folder meant for one user ends up as a true folder, owned by
 * that user and with mode 0700. One call takes an exact path and either creates it, tightens it or
 * refuses; the other derives a name for the user under a parent and falls back to a fresh name
 * when the first is unusable. Links, plain files and foreign owners are set up to provoke the
 * refusals.
 */
#include "platform/private_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/sandbox.h"

namespace morvane {
namespace {

class PrivateFolder : public testing::SandboxedTest {
protected:
    // Uses lstat, so a link would be reported by its own mode and not by its target's. The mask
    // drops the file type bits and leaves only the permissions.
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

    // The same folder serves all three passes: each call leaves it at 0700, and chmod loosens it
    // again. Setting the mode explicitly also keeps the umask out of the result.
    for (mode_t loose : {0777, 0755, 0711}) {
        auto shared = sandbox() / "tmp/shared";
        std::filesystem::create_directories(shared);
        ::chmod(shared.c_str(), loose);
        ASSERT_TRUE(platform::ensure_private_folder(shared).ok());
        EXPECT_EQ(mode_of(shared), 0700u) << std::oct << loose;
    }

    // A link planted where the folder should be, pointing at a folder elsewhere.
    auto elsewhere = sandbox() / "elsewhere";
    std::filesystem::create_directories(elsewhere);
    auto planted = sandbox() / "tmp/planted";
    std::filesystem::create_directory_symlink(elsewhere, planted);
    // Accepting the link would place private files in whatever folder it points to.
    EXPECT_FALSE(platform::ensure_private_folder(planted).ok());

    auto file = sandbox() / "tmp/file";
    testing::write_text(file, "x");
    EXPECT_FALSE(platform::ensure_private_folder(file).ok());
}

// The folder named for the user is the same on every call; when something the user
// cannot use already holds that name, a fresh folder takes its place.
TEST_F(PrivateFolder, AUserFolderThatIsTakenGivesWayToAFreshOne) {
    const auto parent = sandbox() / "tmp";
    auto named = platform::user_private_folder(parent, "morvane-test");
    ASSERT_TRUE(named.ok()) << named.error();
    EXPECT_EQ(named->parent_path(), parent);
    EXPECT_EQ(mode_of(*named), 0700u);
    // The folder exists by now, so this also shows that a user's own folder is reused and not
    // mistaken for a taken name.
    auto again = platform::user_private_folder(parent, "morvane-test");
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(*again, *named);

    // A link planted under the name, pointing at a folder elsewhere.
    const std::string user = named->filename().string().substr(std::string("morvane-test-").size());
    // The part after "morvane-test-" identifies the user. Joined to the other prefix, it gives
    // exactly the name that the next call tries first, so the link is really in its way.
    const auto planted = parent / ("morvane-planted-" + user);
    std::filesystem::create_directories(sandbox() / "elsewhere");
    std::filesystem::create_directory_symlink(sandbox() / "elsewhere", planted);
    auto fresh = platform::user_private_folder(parent, "morvane-planted");
    ASSERT_TRUE(fresh.ok()) << fresh.error();
    EXPECT_EQ(fresh->parent_path(), parent);
    // The fallback keeps the taken name as its beginning and adds a dash and a further part.
    EXPECT_TRUE(fresh->filename().string().starts_with(planted.filename().string() + "-")) << *fresh;
    EXPECT_EQ(mode_of(*fresh), 0700u);
    // The link must stay as it was and nothing may be created behind it: a taken name is avoided,
    // not cleared.
    EXPECT_TRUE(std::filesystem::is_symlink(planted));
    EXPECT_TRUE(std::filesystem::is_empty(sandbox() / "elsewhere"));
}

TEST_F(PrivateFolder, RefusesAFolderOfAnotherUser) {
    // Only root may give a folder away, so other users skip this before creating anything.
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to hand a folder to another user";
    auto foreign = sandbox() / "tmp/foreign";
    std::filesystem::create_directories(foreign);
    ASSERT_EQ(::chown(foreign.c_str(), 65534, 65534), 0);
    auto result = platform::ensure_private_folder(foreign);
    ASSERT_FALSE(result.ok());
    // The message has to name the path, as the caller has nothing else to tell the user which
    // folder was refused.
    EXPECT_EQ(result.error(), foreign.string() + " is not a folder of the current user");
}

}  // namespace
}  // namespace morvane
