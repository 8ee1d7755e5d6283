#include <gtest/gtest.h>

#include <filesystem>

#include "platform/confined_folder.h"
#include "support/sandbox.h"
#include "updates/zip_extract.h"
#include "zip_writer.h"

namespace morvane {
namespace {

namespace fs = std::filesystem;
using testing::read_text;
using testing::write_text;
using testing::ZipEntrySpec;
using testing::ZipMethod;

// Bytes that compress but are not trivial, long enough to take several reads.
std::string sample_content(size_t size, unsigned seed) {
    std::string text;
    text.reserve(size);
    unsigned state = seed;
    while (text.size() < size) {
        state = state * 1103515245u + 12345u;
        text.push_back(static_cast<char>("abcdefgh\n\x01\xff"[(state >> 16) % 11]));
    }
    return text;
}

class UnpackZip : public testing::SandboxedTest {
protected:
    void SetUp() override {
        SandboxedTest::SetUp();
        fs::create_directories(game());
        fs::create_directories(outside());
    }

    fs::path game() const { return sandbox() / "game"; }
    fs::path outside() const { return sandbox() / "outside"; }

    std::optional<UnpackFailure> unpack(const std::string& archive_bytes) {
        write_text(sandbox() / "archive.zip", archive_bytes);
        auto sandbox_folder = platform::ConfinedFolder::open(sandbox()).value();
        const std::string archive_name[] = {"archive.zip"};
        auto archive = sandbox_folder.open_for_reading(archive_name).value();
        auto target = platform::ConfinedFolder::open(game()).value();
        return unpack_zip(archive, target);
    }

    std::vector<std::string> files_outside_game() const {
        std::vector<std::string> found;
        for (const auto& item : fs::recursive_directory_iterator(sandbox())) {
            auto relative = item.path().lexically_relative(sandbox()).string();
            if (relative.starts_with("game") || relative == "archive.zip" || relative == "outside" ||
                relative.starts_with("home") || relative.starts_with("tmp"))
                continue;
            found.push_back(relative);
        }
        return found;
    }
};

TEST_F(UnpackZip, UnpacksFoldersAndFilesOfEveryMethod) {
    const std::string big = sample_content(3 * 1024 * 1024 + 17, 1);
    auto failure = unpack(testing::make_zip({
        {.name = "data/", .method = ZipMethod::Stored},
        {.name = "data/deflated.bin", .content = big, .method = ZipMethod::Deflate},
        {.name = "data/bzip2.bin", .content = sample_content(700 * 1024, 2), .method = ZipMethod::Bzip2},
        {.name = "data/deep/zstd.bin", .content = sample_content(900 * 1024, 3), .method = ZipMethod::Zstd},
        {.name = "stored.txt", .content = "plain", .method = ZipMethod::Stored},
        {.name = "empty/", .method = ZipMethod::Stored},
        {.name = "zero.txt", .content = "", .method = ZipMethod::Deflate},
        {.name = "cache_version.txt", .content = "  42\n", .method = ZipMethod::Stored},
    }));
    ASSERT_FALSE(failure) << failure->message;
    EXPECT_EQ(read_text(game() / "data/deflated.bin"), big);
    EXPECT_EQ(read_text(game() / "data/bzip2.bin"), sample_content(700 * 1024, 2));
    EXPECT_EQ(read_text(game() / "data/deep/zstd.bin"), sample_content(900 * 1024, 3));
    EXPECT_EQ(read_text(game() / "stored.txt"), "plain");
    EXPECT_TRUE(fs::is_directory(game() / "empty"));
    EXPECT_TRUE(fs::is_regular_file(game() / "zero.txt"));
    EXPECT_EQ(read_text(game() / "cache_version.txt"), "  42\n");
    // Nothing but the entries: no temporary files are left behind.
    size_t count = 0;
    for ([[maybe_unused]] const auto& item : fs::recursive_directory_iterator(game())) ++count;
    EXPECT_EQ(count, 9u);
}

TEST_F(UnpackZip, ReplacesFilesButDeletesNothing) {
    write_text(game() / "old.txt", "from an older cache");
    write_text(game() / "data/changed.txt", "old content that is longer than the new one");
    auto failure = unpack(testing::make_zip({{.name = "data/changed.txt", .content = "new"}}));
    ASSERT_FALSE(failure) << failure->message;
    EXPECT_EQ(read_text(game() / "data/changed.txt"), "new");
    EXPECT_EQ(read_text(game() / "old.txt"), "from an older cache");
}

TEST_F(UnpackZip, SkipsUnsafeNamesAndLinkEntriesSilently) {
    auto failure = unpack(testing::make_zip({
        {.name = "../escaped.txt", .content = "x"},
        {.name = "data/../../climbed.txt", .content = "x"},
        {.name = "C:/drive.txt", .content = "x"},
        {.name = "/tmp/absolute.txt", .content = "x"},
        {.name = "..\\backslash.txt", .content = "x"},
        {.name = "link", .content = "../outside", .method = ZipMethod::Stored, .unix_mode = 0120777},
        {.name = "link/through.txt", .content = "written inside"},
        {.name = "data/../inside.txt", .content = "kept"},
    }));
    ASSERT_FALSE(failure) << failure->message;
    EXPECT_EQ(files_outside_game(), std::vector<std::string>{});
    EXPECT_TRUE(fs::is_empty(outside()));
    EXPECT_FALSE(fs::exists(fs::path("/tmp/absolute.txt")));
    EXPECT_FALSE(fs::is_symlink(game() / "link"));
    EXPECT_EQ(read_text(game() / "link/through.txt"), "written inside");
    EXPECT_EQ(read_text(game() / "inside.txt"), "kept");
}

TEST_F(UnpackZip, NeverWritesThroughLinksAlreadyInTheFolder) {
    write_text(outside() / "victim.txt", "untouched");
    write_text(outside() / "hard.txt", "untouched");
    fs::create_symlink(outside() / "victim.txt", game() / "target.txt");
    fs::create_hard_link(outside() / "hard.txt", game() / "hard.txt");
    auto failure = unpack(testing::make_zip({
        {.name = "target.txt", .content = "new"},
        {.name = "hard.txt", .content = "new"},
    }));
    ASSERT_FALSE(failure) << failure->message;
    EXPECT_EQ(read_text(outside() / "victim.txt"), "untouched");
    EXPECT_EQ(read_text(outside() / "hard.txt"), "untouched");
    EXPECT_FALSE(fs::is_symlink(game() / "target.txt"));
    EXPECT_EQ(read_text(game() / "target.txt"), "new");
    EXPECT_EQ(read_text(game() / "hard.txt"), "new");
}

TEST_F(UnpackZip, RefusesToPassThroughALinkedFolder) {
    fs::create_directory_symlink(outside(), game() / "linked");
    auto failure = unpack(testing::make_zip({
        {.name = "first.txt", .content = "1"},
        {.name = "linked/file.txt", .content = "x"},
        {.name = "last.txt", .content = "3"},
    }));
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->stage, UnpackStage::Entry);
    EXPECT_EQ(failure->message, "Not a directory (os error 20)");
    EXPECT_TRUE(fs::is_empty(outside()));
    EXPECT_TRUE(fs::exists(game() / "first.txt"));
    EXPECT_FALSE(fs::exists(game() / "last.txt"));
}

TEST_F(UnpackZip, StopsAtAnUnreadableEntryAfterUnpackingTheEarlierOnes) {
    struct Case {
        const char* what;
        ZipEntrySpec bad;
        const char* message;
    };
    const Case cases[] = {
        {"encrypted", {.name = "bad.txt", .content = "secret", .password = "pw"}, "Passphrase required for this entry"},
        {"imploded", {.name = "bad.txt", .content = "x", .method = ZipMethod::Stored, .declared_method = 6},
         "Unsupported ZIP compression method (6: imploded)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(game());
        fs::create_directories(game());
        write_text(game() / "bad.txt", "previous");
        auto failure = unpack(testing::make_zip({
            {.name = "first/", .method = ZipMethod::Stored},
            {.name = "first/one.txt", .content = "1"},
            c.bad,
            {.name = "after.txt", .content = "3"},
        }));
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->stage, UnpackStage::Entry);
        EXPECT_EQ(failure->message, c.message);
        EXPECT_EQ(read_text(game() / "first/one.txt"), "1");
        EXPECT_EQ(read_text(game() / "bad.txt"), "previous");
        EXPECT_FALSE(fs::exists(game() / "after.txt"));
    }
}

TEST_F(UnpackZip, ReportsAMissingOrDamagedDirectory) {
    const std::string good = testing::make_zip({{.name = "a.txt", .content = "a"}, {.name = "b.txt", .content = "b"}});
    std::string damaged_directory = good;
    damaged_directory[damaged_directory.rfind("PK\x01\x02")] = 'X';
    std::string multi_disk = good;
    multi_disk[multi_disk.rfind("PK\x05\x06") + 4] = 1;
    struct Case {
        const char* what;
        std::string bytes;
        const char* message;
    };
    const Case cases[] = {
        {"no end record", good.substr(0, good.size() - 10), "Unrecognized archive format"},
        {"not an archive", "PK\x03\x04 but nothing else follows", "Unrecognized archive format"},
        {"damaged directory", damaged_directory, "Invalid central directory signature"},
        {"several disks", multi_disk, "Unrecognized archive format"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto failure = unpack(c.bytes);
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->stage, UnpackStage::Directory);
        EXPECT_EQ(failure->message, c.message);
        EXPECT_FALSE(fs::exists(game() / "a.txt"));
    }
}

}  // namespace
}  // namespace morvane
