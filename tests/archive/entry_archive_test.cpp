#include "archive/entry_archive.h"

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

namespace morvane {
namespace {

struct ReaderFree {
    void operator()(archive* reader) const { archive_read_free(reader); }
};

// The archive reader reads back every size a rebuilt header states, those past 4 GiB
// from its ZIP64 field.
TEST(ZipLocalHeader, StatesSizesTheReaderReadsBack) {
    constexpr std::uint64_t kGiB = std::uint64_t{1} << 30;
    struct Case {
        std::uint64_t compressed;
        std::uint64_t size;
    };
    const Case cases[] = {
        {10, 20}, {0xFFFFFFFE, 0xFFFFFFFE}, {0xFFFFFFFF, 5}, {100, 5 * kGiB}, {5 * kGiB, 6 * kGiB},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.compressed) + " / " + std::to_string(c.size));
        const std::string header = zip_local_header({.name = "data/big.bin",
                                                     .method = 8,
                                                     .crc32 = 0x1234,
                                                     .compressed_size = c.compressed,
                                                     .size = c.size});
        std::unique_ptr<archive, ReaderFree> reader(archive_read_new());
        archive_read_support_format_zip_streamable(reader.get());
        ASSERT_EQ(archive_read_open_memory(reader.get(), header.data(), header.size()), ARCHIVE_OK);
        archive_entry* entry = nullptr;
        ASSERT_EQ(archive_read_next_header(reader.get(), &entry), ARCHIVE_OK)
            << archive_error_string(reader.get());
        EXPECT_STREQ(archive_entry_pathname(entry), "data/big.bin");
        ASSERT_TRUE(archive_entry_size_is_set(entry));
        EXPECT_EQ(static_cast<std::uint64_t>(archive_entry_size(entry)), c.size);
    }
}

}  // namespace
}  // namespace morvane
