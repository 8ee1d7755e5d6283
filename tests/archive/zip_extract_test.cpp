#include "archive/zip_extract.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <filesystem>

#include "platform/confined_folder.h"
#include "support/sandbox.h"
#include "support/zip_writer.h"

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

std::string crc_text(const std::string& bytes) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%lx",
                  crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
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

    std::optional<UnpackFailure> unpack(const std::string& archive_bytes, const UnpackOptions& options = {}) {
        write_text(sandbox() / "archive.zip", archive_bytes);
        auto sandbox_folder = platform::ConfinedFolder::open(sandbox()).value();
        const std::string archive_name[] = {"archive.zip"};
        auto archive = sandbox_folder.open_for_reading(archive_name).value();
        auto target = platform::ConfinedFolder::open(game()).value();
        return unpack_zip(archive, target, options);
    }

    std::vector<std::string> game_contents() const {
        std::vector<std::string> found;
        for (const auto& item : fs::recursive_directory_iterator(game()))
            found.push_back(testing::utf8_text(item.path().lexically_relative(game()).generic_u8string()));
        std::sort(found.begin(), found.end());
        return found;
    }

    void empty_game() {
        fs::remove_all(game());
        fs::create_directories(game());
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
    if (!testing::make_symbolic_link(outside() / "victim.txt", game() / "target.txt"))
        GTEST_SKIP() << "this system cannot make symbolic links here";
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
    if (!testing::make_symbolic_link(outside(), game() / "linked"))
        GTEST_SKIP() << "this system cannot make symbolic links here";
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
        {"encrypted",
         {.name = "bad.txt", .content = "secret", .password = "pw"},
         "Passphrase required for this entry"},
        {"imploded",
         {.name = "bad.txt", .content = "x", .method = ZipMethod::Stored, .declared_method = 6},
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

// The reader only warns about data that fails its checks; the entry must still count
// as unreadable, and the file it would have replaced must stay whole.
TEST_F(UnpackZip, RefusesAnEntryWhoseDataFailsItsChecks) {
    const std::string content = sample_content(300 * 1024 + 5, 4);
    std::string flipped = content;
    flipped[content.size() / 2] ^= 0x20;
    const auto size = static_cast<std::uint32_t>(content.size());
    struct Damage {
        const char* what;
        std::optional<std::string> packed;
        std::optional<std::uint32_t> declared_size;
        std::string message;
    };
    const Damage damages[] = {
        {"flipped byte", flipped, std::nullopt,
         "ZIP bad CRC: " + crc_text(flipped) + " should be " + crc_text(content)},
        {"size one larger", std::nullopt, size + 1,
         "ZIP uncompressed data is wrong size (read " + std::to_string(size) + ", expected " +
             std::to_string(size + 1) + ")"},
        // Caught before the reader's own check at the entry's end, which it would also fail.
        {"size understated", std::nullopt, 1000,
         "Archive entry larger than stated: data/bad.bin holds more than 1000 bytes"},
    };
    for (ZipMethod method : {ZipMethod::Stored, ZipMethod::Deflate, ZipMethod::Zstd}) {
        for (const Damage& damage : damages) {
            SCOPED_TRACE(std::string(damage.what) + ", method " + std::to_string(static_cast<int>(method)));
            empty_game();
            write_text(game() / "data/bad.bin", "previous");
            auto failure = unpack(testing::make_zip({
                {.name = "first.txt", .content = "1"},
                {.name = "data/bad.bin",
                 .content = content,
                 .method = method,
                 .packed_content = damage.packed,
                 .declared_size = damage.declared_size},
                {.name = "after.txt", .content = "3"},
            }));
            ASSERT_TRUE(failure);
            EXPECT_EQ(failure->stage, UnpackStage::Entry);
            EXPECT_EQ(failure->message, damage.message);
            EXPECT_EQ(read_text(game() / "data/bad.bin"), "previous");
            EXPECT_EQ(game_contents(), (std::vector<std::string>{"data", "data/bad.bin", "first.txt"}));
        }
    }
}

// Names are read as UTF-8 whatever the process locale says; one that is empty or
// not UTF-8 cannot be placed faithfully and is skipped like an unsafe one.
TEST_F(UnpackZip, UnpacksUtf8NamesInEveryLocale) {
    constexpr std::uint16_t kUtf8Name = 0x0800;
    const std::string archive = testing::make_zip({
        {.name = "caf\xC3\xA9/", .method = ZipMethod::Stored, .flags = kUtf8Name},
        {.name = "caf\xC3\xA9/na\xC3\xAFve.txt", .content = "flagged", .flags = kUtf8Name},
        {.name = "\xE6\x97\xA5\xE6\x9C\xAC.bin", .content = "unflagged"},
        {.name = "bad\xE9.txt", .content = "x", .flags = kUtf8Name},
        {.name = "raw\xE9.txt", .content = "x"},
        {.name = "", .content = "x"},
        {.name = "last.txt", .content = "last"},
    });
    const std::string saved = std::setlocale(LC_ALL, nullptr);
    // Windows' C runtime has no UTF-8 locale: there the other is the user's code page.
#ifdef _WIN32
    const char* locales[] = {"C", ""};
#else
    const char* locales[] = {"C", "C.UTF-8"};
#endif
    const std::vector<std::string> unpacked = {"caf\xC3\xA9", "caf\xC3\xA9/na\xC3\xAFve.txt", "last.txt",
                                               "\xE6\x97\xA5\xE6\x9C\xAC.bin"};
    for (const char* locale : locales) {
        SCOPED_TRACE(locale);
        ASSERT_NE(std::setlocale(LC_ALL, locale), nullptr);
        empty_game();
        auto failure = unpack(archive);
        EXPECT_FALSE(failure) << failure->message;
        EXPECT_EQ(read_text(game() / testing::utf8_path("caf\xC3\xA9/na\xC3\xAFve.txt")), "flagged");
        EXPECT_EQ(read_text(game() / testing::utf8_path("\xE6\x97\xA5\xE6\x9C\xAC.bin")), "unflagged");
        EXPECT_EQ(game_contents(), unpacked);
    }
    std::setlocale(LC_ALL, saved.c_str());
}

TEST_F(UnpackZip, PutsTheFileThatVouchesForTheRestInPlaceLast) {
    const UnpackOptions options{.written_last = {"cache_version.txt"}};
    write_text(game() / "cache_version.txt", "1");
    auto failure = unpack(testing::make_zip({
                              {.name = "cache_version.txt", .content = "2"},
                              {.name = "data/a.txt", .content = "a"},
                              {.name = "locked.txt", .content = "b", .password = "pw"},
                          }),
                          options);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->message, "Passphrase required for this entry");
    EXPECT_EQ(read_text(game() / "cache_version.txt"), "1");
    EXPECT_EQ(game_contents(), (std::vector<std::string>{"cache_version.txt", "data", "data/a.txt"}));

    failure = unpack(testing::make_zip({
                         {.name = "cache_version.txt", .content = "2"},
                         {.name = "data/b.txt", .content = "b"},
                         {.name = "data/cache_version.txt", .content = "not the one"},
                     }),
                     options);
    ASSERT_FALSE(failure) << failure->message;
    EXPECT_EQ(read_text(game() / "cache_version.txt"), "2");
    EXPECT_EQ(read_text(game() / "data/b.txt"), "b");
    EXPECT_EQ(read_text(game() / "data/cache_version.txt"), "not the one");
}

// Files are committed beside the writing of the next ones, yet in the archive's order:
// one whose name cannot be taken (a folder holds it) ends the run with the system's
// text, and nothing after it takes its name, the version file least of all, even when
// it was written already. No temporary file is left.
// However many entries are decoded at once, the files take their names as if unpacked
// one after the other: a later entry of a name wins, and after a failing entry no later
// one is in place, whichever finished first.
TEST_F(UnpackZip, EntriesDecodedSideBySideKeepTheArchivesOrder) {
    constexpr ZipMethod kMethods[] = {ZipMethod::Deflate, ZipMethod::Zstd, ZipMethod::Stored,
                                      ZipMethod::Bzip2};
    auto archive_with = [&](bool damaged) {
        std::vector<ZipEntrySpec> entries;
        for (unsigned n = 0; n < 300; ++n) {
            // Large entries early, so later small ones finish first.
            const std::size_t size = n < 8 ? 3'000'000 : 2'000 + n;
            entries.push_back({.name = "many/" + std::to_string(n) + ".bin",
                               .content = sample_content(size, n),
                               .method = kMethods[n % 4]});
        }
        entries[5].name = "twice.bin";
        entries[5].content = "first";
        entries[250].name = "twice.bin";
        entries[250].content = "second";
        if (damaged) entries[200].packed_content = sample_content(entries[200].content.size(), 999);
        entries.push_back({.name = "cache_version.txt", .content = "7", .method = ZipMethod::Stored});
        return entries;
    };
    for (bool damaged : {false, true}) {
        SCOPED_TRACE(damaged ? "entry 200 damaged" : "whole");
        empty_game();
        const auto entries = archive_with(damaged);
        auto failure = unpack(testing::make_zip(entries), {.written_last = {"cache_version.txt"}});
        EXPECT_EQ(failure.has_value(), damaged) << (failure ? failure->message : "");
        if (failure) {
            EXPECT_TRUE(failure->message.starts_with("ZIP bad CRC")) << failure->message;
        }
        const std::size_t placed = damaged ? 200 : entries.size();
        for (std::size_t n = 0; n < entries.size(); ++n) {
            if (n == 5 || n == 250) continue;
            const fs::path file = game() / entries[n].name;
            ASSERT_EQ(fs::exists(file), n < placed) << entries[n].name;
            if (n < placed) {
                EXPECT_EQ(read_text(file), entries[n].content) << entries[n].name;
            }
        }
        EXPECT_EQ(read_text(game() / "twice.bin"), damaged ? "first" : "second");
        EXPECT_EQ(files_outside_game(), std::vector<std::string>{});
    }
}

TEST_F(UnpackZip, ACommitThatFailsStopsEveryFileAfterIt) {
    write_text(game() / "cache_version.txt", "1");
    write_text(game() / "blocked.bin/inside.txt", "a folder where a file should go");
    std::vector<ZipEntrySpec> entries = {
        {.name = "cache_version.txt", .content = "2"},
        {.name = "first.txt", .content = "1"},
        {.name = "blocked.bin", .content = sample_content(3 * 1024 * 1024, 5)},
    };
    std::vector<std::string> expected = {"blocked.bin", "blocked.bin/inside.txt", "cache_version.txt",
                                         "first.txt"};
    for (int i = 0; i < 40; ++i)
        entries.push_back({.name = "after" + std::to_string(i) + ".txt", .content = "after"});
    auto failure = unpack(testing::make_zip(entries), UnpackOptions{.written_last = {"cache_version.txt"}});
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->stage, UnpackStage::Entry);
#ifdef _WIN32
    // The wording is the system's own (Wine words it otherwise than Windows); its code is not.
    EXPECT_TRUE(failure->message.ends_with(". (os error 5)")) << failure->message;
#else
    EXPECT_EQ(failure->message, "Is a directory (os error 21)");
#endif
    EXPECT_EQ(read_text(game() / "first.txt"), "1");
    EXPECT_EQ(read_text(game() / "cache_version.txt"), "1");
    EXPECT_EQ(game_contents(), expected);
}

TEST_F(UnpackZip, HoldsTheArchiveToItsBounds) {
    const std::vector<ZipEntrySpec> three_of_four = {{.name = "a.txt", .content = "aaaa"},
                                                     {.name = "b.txt", .content = "bbbb"},
                                                     {.name = "c.txt", .content = "cccc"}};
    struct Case {
        const char* what;
        UnpackLimits limits;
        std::optional<std::string> message;
    };
    const Case cases[] = {
        {"too many entries", {.total_bytes = 100, .entries = 2}, "Archive has too many entries: more than 2"},
        {"too many bytes",
         {.total_bytes = 11, .entries = 100},
         "Archive too large: its entries unpack to more than 11 bytes"},
        {"right at the bounds", {.total_bytes = 12, .entries = 3}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        empty_game();
        auto failure = unpack(testing::make_zip(three_of_four), UnpackOptions{.limits = c.limits});
        if (c.message) {
            ASSERT_TRUE(failure);
            EXPECT_EQ(failure->stage, UnpackStage::Bounds);
            EXPECT_EQ(failure->message, *c.message);
            EXPECT_EQ(game_contents(), std::vector<std::string>{});
        } else {
            EXPECT_FALSE(failure) << failure->message;
            EXPECT_EQ(game_contents(), (std::vector<std::string>{"a.txt", "b.txt", "c.txt"}));
        }
    }
}

// A header that understates a well-compressed entry would only be caught by the
// size check at the entry's end; the write stops as soon as it passes the size. The
// central directory's size is the one the bounds were checked against, so a local
// header that states more does not raise it.
TEST_F(UnpackZip, StopsAnEntryThatWritesMoreThanItStated) {
    struct Case {
        const char* what;
        ZipEntrySpec entry;
    };
    const Case cases[] = {
        {"both headers understate it",
         {.name = "bomb.bin", .content = std::string(64 << 20, '\0'), .declared_size = 1000}},
        {"the local header states the whole size",
         {.name = "bomb.bin", .content = std::string(10 << 20, '\0'), .directory_size = 1000}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        empty_game();
        write_text(game() / "bomb.bin", "previous");
        auto failure = unpack(testing::make_zip({c.entry}));
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->stage, UnpackStage::Entry);
        EXPECT_EQ(failure->message, "Archive entry larger than stated: bomb.bin holds more than 1000 bytes");
        EXPECT_EQ(read_text(game() / "bomb.bin"), "previous");
        EXPECT_EQ(game_contents(), std::vector<std::string>{"bomb.bin"});
    }
}

TEST_F(UnpackZip, ReportsAMissingOrDamagedDirectory) {
    const std::string good =
        testing::make_zip({{.name = "a.txt", .content = "a"}, {.name = "b.txt", .content = "b"}});
    std::string damaged_directory = good;
    damaged_directory[damaged_directory.rfind("PK\x01\x02")] = 'X';
    std::string multi_disk = good;
    multi_disk[multi_disk.rfind("PK\x05\x06") + 4] = 1;
    // The count of one more entry than the directory holds makes the archive unreadable to
    // the launcher's own reader; whatever another reader makes of it, its bounds are unknown.
    const auto one_more_entry = [](std::string bytes) {
        const auto end = bytes.rfind("PK\x05\x06");
        for (std::size_t field : {end + 8, end + 10}) ++bytes[field];
        return bytes;
    };
    const std::string bomb_behind_count = one_more_entry(testing::make_zip({
        {.name = "a.txt", .content = sample_content(8192, 5), .method = ZipMethod::Stored},
        {.name = "bomb.bin", .content = std::string(std::size_t{8} << 20, '\0'), .method = ZipMethod::Bzip2},
    }));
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
        {"an entry count one too high", one_more_entry(good),
         "Central directory holds fewer entries than its end record states"},
        {"a bomb behind an entry count one too high", bomb_behind_count,
         "Central directory holds fewer entries than its end record states"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        empty_game();
        auto failure = unpack(c.bytes);
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->stage, UnpackStage::Directory);
        EXPECT_EQ(failure->message, c.message);
        EXPECT_FALSE(fs::exists(game() / "a.txt"));
        EXPECT_EQ(game_contents(), std::vector<std::string>{});
    }
}

// The central directory's statements are held to the bounds whatever the local headers
// say, and no entry unpacks to more than its compressed size allows: a bomb is refused
// before its first byte is written, and one whose directory understates it stops at
// the directory's size, never at the archive's total.
TEST_F(UnpackZip, HoldsEachEntryToItsCompressionRatio) {
    const std::string zeros(std::size_t{8} << 20, '\0');
    std::vector<ZipEntrySpec> claimed;
    for (const char* name : {"a.bin", "b.bin", "c.bin", "d.bin", "e.bin"})
        claimed.push_back(
            {.name = name, .content = "x", .method = ZipMethod::Stored, .directory_size = 0xF0000000u});
    struct Case {
        const char* what;
        std::vector<ZipEntrySpec> entries;
        UnpackStage stage;
        std::string message;
    };
    const Case cases[] = {
        {"a directory claiming 18.75 GiB", claimed, UnpackStage::Bounds,
         "Archive too large: its entries unpack to more than 17179869184 bytes"},
        {"a bzip2 bomb",
         {{.name = "bomb.bin", .content = zeros, .method = ZipMethod::Bzip2}},
         UnpackStage::Bounds,
         ""},
        {"a zstd bomb",
         {{.name = "bomb.bin", .content = zeros, .method = ZipMethod::Zstd}},
         UnpackStage::Bounds,
         ""},
        {"a bomb whose headers understate it",
         {{.name = "bomb.bin",
           .content = zeros,
           .method = ZipMethod::Bzip2,
           .declared_size = 0xF0000000u,
           .directory_size = 1000u}},
         UnpackStage::Entry,
         "Archive entry larger than stated: bomb.bin holds more than 1000 bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        empty_game();
        const std::string archive = testing::make_zip(c.entries);
        auto failure = unpack(archive);
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->stage, c.stage);
        if (!c.message.empty()) {
            EXPECT_EQ(failure->message, c.message);
        } else {
            EXPECT_TRUE(
                failure->message.starts_with("Archive entry bomb.bin unpacks to more than 2000 times its "
                                             "compressed size of "))
                << failure->message;
        }
        EXPECT_EQ(game_contents(), std::vector<std::string>{});
    }

    // Well-compressed data within the ratio, and small entries whatever their ratio, unpack.
    empty_game();
    const std::string text = sample_content(std::size_t{4} << 20, 7);
    auto failure =
        unpack(testing::make_zip({{.name = "text.bin", .content = text, .method = ZipMethod::Bzip2},
                                  {.name = "zeros.bin", .content = std::string(1 << 20, '\0')}}));
    ASSERT_FALSE(failure) << failure->message;
    EXPECT_EQ(read_text(game() / "text.bin"), text);
}

// Entries whose data overlap another's unpack the same bytes again and again: each
// passes the ratio and the total counts each copy once more than the archive holds.
TEST_F(UnpackZip, RefusesEntriesWhoseDataOverlap) {
    testing::ZipWriter nested;
    nested.add({.name = "first.txt", .content = "before the chain"});
    nested.add_nested(
        {{.name = "outer.bin"}, {.name = "middle.bin"}, {.name = "inner.bin", .content = "core"}});
    const std::string nested_bytes = nested.finish();
    // The same local header named twice by the directory.
    const std::string same_offset = testing::make_zip({
        {.name = "a.bin", .content = "shared"},
        {.name = "b.bin", .content = "shared", .directory_offset = 0},
    });
    struct Case {
        const char* what;
        std::string bytes;
        const char* message;
    };
    const Case cases[] = {
        {"entries nested at offsets of their own", nested_bytes,
         "Archive entry middle.bin overlaps the data of outer.bin"},
        {"two entries at one offset", same_offset, "Archive entry b.bin overlaps the data of a.bin"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        empty_game();
        auto failure = unpack(c.bytes);
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->stage, UnpackStage::Directory);
        EXPECT_EQ(failure->message, c.message);
        EXPECT_EQ(game_contents(), std::vector<std::string>{});
    }
}

// An archive whose directory states more than the game folder's disk can hold fails
// before the first file, not with a full disk and half a cache.
TEST_F(UnpackZip, RefusesAnArchiveLargerThanTheFreeSpace) {
    std::vector<ZipEntrySpec> entries;
    for (int index = 0; index < 1024; ++index)
        entries.push_back({.name = "part" + std::to_string(index) + ".bin",
                           .content = "x",
                           .method = ZipMethod::Stored,
                           .directory_size = 0xF0000000u});
    // Only the disk's size bounds this archive: 3.75 TiB in all.
    const UnpackLimits unbounded{.total_bytes = UINT64_MAX, .entries = 2048, .compression_ratio = UINT64_MAX};
    auto failure = unpack(testing::make_zip(entries), UnpackOptions{.limits = unbounded});
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->stage, UnpackStage::Bounds);
    const std::string prefix = "not enough disk space (3932160 MiB needed, ";
    EXPECT_EQ(failure->message.substr(0, prefix.size()), prefix) << failure->message;
    EXPECT_TRUE(failure->message.ends_with(" MiB free in " + game().string() + ")")) << failure->message;
    EXPECT_EQ(game_contents(), std::vector<std::string>{});
}

// On Windows another spelling of the version file's name is the version file itself;
// it must wait for every other entry as the version file does.
TEST_F(UnpackZip, AnotherSpellingOfTheVersionFileWaitsToo) {
    const UnpackOptions options{.written_last = {"cache_version.txt"}};
    write_text(game() / "cache_version.txt", "1");
    auto failure = unpack(testing::make_zip({
                              {.name = "CACHE_VERSION.TXT", .content = "2"},
                              {.name = "data/a.txt", .content = "a"},
                              {.name = "locked.txt", .content = "b", .password = "pw"},
                          }),
                          options);
    ASSERT_TRUE(failure);
    EXPECT_EQ(read_text(game() / "cache_version.txt"), "1");
}

}  // namespace
}  // namespace morvane
