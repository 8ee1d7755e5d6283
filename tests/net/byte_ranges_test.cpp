#include "net/byte_ranges.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace morvane {
namespace {

// One part of a multipart/byteranges body, as servers write it.
std::string part(const std::string& boundary, std::uint64_t first, const std::string& bytes,
                 std::uint64_t length = 1000) {
    return "\r\n--" + boundary + "\r\nContent-Type: application/zip\r\nContent-Range: bytes " +
           std::to_string(first) + "-" + std::to_string(first + bytes.size() - 1) + "/" +
           std::to_string(length) + "\r\n\r\n" + bytes;
}

struct Read {
    std::map<std::uint64_t, std::string> runs;  // each part's bytes by its first offset
    std::string error;
    bool complete = false;
};

// Feeds the body in pieces of `piece` bytes.
Read read_body(const std::string& content_type, const std::string& body, std::size_t piece) {
    Read read;
    auto reader = ByteRangesReader::for_content_type(content_type, 1000);
    if (!reader) {
        read.error = "not multipart";
        return read;
    }
    std::uint64_t run = 0;
    for (std::size_t at = 0; at < body.size() && read.error.empty(); at += piece) {
        auto taken = reader->take(
            std::string_view(body).substr(at, piece),
            [&](const ContentRange& range) -> Status {
                run = range.first;
                read.runs[run];
                return {};
            },
            [&](std::uint64_t offset, std::string_view bytes) -> Status {
                EXPECT_EQ(offset, run + read.runs[run].size());
                read.runs[run].append(bytes);
                return {};
            });
        if (!taken.ok()) read.error = taken.error();
    }
    read.complete = reader->complete();
    return read;
}

TEST(ByteRangesReader, ReadsEveryPartHoweverTheBodyIsCut) {
    const std::string type = "multipart/byteranges; boundary=00000000000000000002";
    // Part bytes that look like a delimiter are only bytes.
    const std::string tricky = "\r\n--00000000000000000002\r\n";
    const std::string body = "preamble" + part("00000000000000000002", 700, "late part") +
                             part("00000000000000000002", 10, tricky) +
                             part("00000000000000000002", 999, "z") +
                             "\r\n--00000000000000000002--\r\nepilogue";
    for (std::size_t piece : {std::size_t{1}, std::size_t{2}, std::size_t{7}, body.size()}) {
        SCOPED_TRACE("pieces of " + std::to_string(piece));
        const Read read = read_body(type, body, piece);
        EXPECT_EQ(read.error, "");
        EXPECT_TRUE(read.complete);
        EXPECT_EQ(read.runs,
                  (std::map<std::uint64_t, std::string>{{10, tricky}, {700, "late part"}, {999, "z"}}));
    }
}

TEST(ByteRangesReader, RefusesWhatIsNoPartOfTheFile) {
    struct Case {
        const char* what;
        std::string content_type;
        std::string body;
        std::string error;
        bool complete;
    };
    const std::string b = "xyz";
    const Case cases[] = {
        {"a quoted boundary", "multipart/byteranges; boundary=\"xyz\"", part(b, 0, "ab") + "\r\n--xyz--", "",
         true},
        {"a boundary of its own dashes", "multipart/byteranges; boundary=--lib-Xy",
         part("--lib-Xy", 0, "ab").substr(2) + part("--lib-Xy", 5, "c") + "\r\n----lib-Xy--\r\n", "", true},
        {"not multipart", "application/zip", part(b, 0, "ab"), "not multipart", false},
        {"no Content-Range", "multipart/byteranges; boundary=xyz",
         "\r\n--xyz\r\nContent-Type: text/plain\r\n\r\nab\r\n--xyz--",
         "the multipart answer is malformed: a part without the Content-Range of a span of the file", false},
        {"a span of another file", "multipart/byteranges; boundary=xyz", part(b, 0, "ab", 2000),
         "the multipart answer is malformed: a part without the Content-Range of a span of the file", false},
        {"cut before its end", "multipart/byteranges; boundary=xyz", part(b, 0, "ab"), "", false},
        {"no delimiter at all", "multipart/byteranges; boundary=xyz", std::string(20000, 'a'),
         "the multipart answer is malformed: no delimiter where a part should start", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Read read = read_body(c.content_type, c.body, 5);
        EXPECT_EQ(read.error, c.error);
        EXPECT_EQ(read.complete, c.complete);
    }
}

}  // namespace
}  // namespace morvane
