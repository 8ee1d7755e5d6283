/*
 * Checks that a download or archive can be written beside its target and take the target's name
 * only at the end. Each test creates a partial file for a name in a sandbox folder, writes to it,
 * then commits or drops it, and looks at both the target's content and the number of entries in
 * the folder. The last test covers folders that do not exist and the free space query.
 */
#include "platform/partial_file.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/sandbox.h"

namespace morvane {
namespace {

namespace fs = std::filesystem;
using testing::read_text;
using testing::write_text;

// Counts direct children only, under whatever name, so a leftover partial file shows up without
// the test knowing what it is called.
std::size_t entries_in(const fs::path& folder) {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), {}));
}

class PartialFileTest : public testing::SandboxedTest {
protected:
    // The base class is set up first because the folder's path is built from sandbox().
    void SetUp() override {
        SandboxedTest::SetUp();
        m_folder = sandbox() / "folder";
        fs::create_directories(m_folder);
    }
    fs::path m_folder;
};

TEST_F(PartialFileTest, TakesTheTargetsPlaceOnlyOnCommit) {
    write_text(m_folder / "client.jar", "old");
    auto file = platform::PartialFile::create(m_folder, "client.jar");
    ASSERT_TRUE(file.ok()) << file.error();
    EXPECT_EQ(file->target(), m_folder / "client.jar");
    ASSERT_TRUE(file->write("new ").ok());
    ASSERT_TRUE(file->write("bytes").ok());
    EXPECT_EQ(read_text(m_folder / "client.jar"), "old");
    // The old target and the unfinished file sit side by side; after the commit a single entry
    // must remain.
    EXPECT_EQ(entries_in(m_folder), 2u);
    ASSERT_TRUE(file->commit().ok());
    EXPECT_EQ(read_text(m_folder / "client.jar"), "new bytes");
    EXPECT_EQ(entries_in(m_folder), 1u);
}

TEST_F(PartialFileTest, ADroppedFileIsRemovedAndTheTargetKept) {
    write_text(m_folder / "client.jar", "old");
    {
        auto file = platform::PartialFile::create(m_folder, "client.jar");
        ASSERT_TRUE(file.ok()) << file.error();
        ASSERT_TRUE(file->write("half").ok());
        // Moving the file out leaves two objects to be destroyed at the end of the block. Together
        // they must remove the partial file and leave the target alone.
        auto moved = std::move(file).value();
    }
    EXPECT_EQ(read_text(m_folder / "client.jar"), "old");
    EXPECT_EQ(entries_in(m_folder), 1u);
}

// A link at the target's name is replaced by the file, never written through.
TEST_F(PartialFileTest, ALinkAtTheTargetIsReplaced) {
    // The victim lies outside the target folder, so writing through the link would show up as
    // changed text there.
    write_text(sandbox() / "victim", "untouched");
    if (!testing::make_symbolic_link(sandbox() / "victim", m_folder / "cache.zip"))
        GTEST_SKIP() << "no symbolic links here";
    auto file = platform::PartialFile::create(m_folder, "cache.zip");
    ASSERT_TRUE(file.ok()) << file.error();
    ASSERT_TRUE(file->write("archive").ok());
    ASSERT_TRUE(file->commit().ok());
    EXPECT_EQ(read_text(sandbox() / "victim"), "untouched");
    // Reading alone would follow a link, so this confirms that the name now holds a regular entry
    // of its own.
    EXPECT_FALSE(fs::is_symlink(m_folder / "cache.zip"));
    EXPECT_EQ(read_text(m_folder / "cache.zip"), "archive");
}

TEST_F(PartialFileTest, AMissingFolderFailsAndFreeSpaceIsKnown) {
    EXPECT_FALSE(platform::PartialFile::create(m_folder / "missing", "cache.zip").ok());
    auto free_space = platform::free_disk_space(m_folder);
    ASSERT_TRUE(free_space.ok()) << free_space.error();
    EXPECT_GT(*free_space, 0u);
    // A missing folder must be reported as an error, not as a free space of zero.
    EXPECT_FALSE(platform::free_disk_space(m_folder / "missing").ok());
}

}  // namespace
}  // namespace morvane
