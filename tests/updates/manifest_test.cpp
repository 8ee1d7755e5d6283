#include "updates/manifest.h"

#include <gtest/gtest.h>

namespace morvane {
namespace {

Result<Manifest> read_manifest(const std::string& text) {
    return read_as<Manifest>(parse_json(text).value());
}

TEST(Manifest, ReadsTheRecordsAndIgnoresUnknownKeys) {
    auto manifest = read_manifest(R"({
        "latest": {"standalone": "1.4", "windows": null, "macos": "1.3", "extra": 1},
        "files": [
            {"os": "standalone", "version": "1.4", "url": "https://cdn/x.jar", "size": 10, "hash": "ab",
             "changelog": "fixes", "signed": true},
            {"os": "windows", "version": "1.4", "url": null, "size": 0, "hash": "cd"}
        ],
        "published": "today"})");
    ASSERT_TRUE(manifest.ok()) << manifest.error();
    EXPECT_EQ(manifest->latest.standalone, "1.4");
    EXPECT_EQ(manifest->latest.windows, std::nullopt);
    EXPECT_EQ(manifest->latest.macos, "1.3");
    ASSERT_EQ(manifest->files.size(), 2u);
    EXPECT_EQ(manifest->files[0].url, "https://cdn/x.jar");
    EXPECT_EQ(manifest->files[0].changelog, "fixes");
    EXPECT_EQ(manifest->files[1].url, std::nullopt);
    EXPECT_EQ(manifest->files[1].changelog, std::nullopt);
}

TEST(Manifest, RefusesDocumentsThatBreakTheTables) {
    const std::string entry = R"("os": "standalone", "version": "1", "hash": "ab")";
    struct Case {
        std::string text;
        std::string error;
    };
    const Case cases[] = {
        {R"({"files": []})", "missing field `latest`"},
        {R"({"latest": {"standalone": "1"}})", "missing field `files`"},
        {R"({"latest": {"windows": "1"}, "files": []})", "missing field `standalone`"},
        {R"({"latest": {"standalone": null}, "files": []})", "invalid type: null, expected a string"},
        {R"({"latest": {"standalone": "1", "standalone": "2"}, "files": []})",
         "duplicate field `standalone`"},
        {R"({"latest": {"standalone": "1"}, "files": [{)" + entry + R"(, "size": -5}]})",
         "invalid value: integer `-5`, expected u64"},
        {R"({"latest": {"standalone": "1"}, "files": [{)" + entry + R"(, "size": 1.5}]})",
         "invalid type: floating point `1.5`, expected u64"},
        {R"({"latest": {"standalone": "1"}, "files": [{)" + entry + R"(}]})", "missing field `size`"},
        {R"({"latest": {"standalone": "1"}, "files": {}})", "invalid type: map, expected a sequence"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        auto manifest = read_manifest(c.text);
        ASSERT_FALSE(manifest.ok());
        EXPECT_EQ(manifest.error(), c.error);
    }
}

TEST(Manifest, WritesKeysInTableOrderWithNullsAndWithoutAbsentUrl) {
    Manifest manifest;
    manifest.latest.standalone = "2.0";
    manifest.files.push_back({"standalone", "2.0", std::nullopt, 42, "ab", std::nullopt});
    manifest.files.push_back({"standalone", "2.0", "https://cdn/c.jar", 1, "cd", "notes"});
    EXPECT_EQ(
        dump_compact(to_json(manifest)),
        R"({"latest":{"standalone":"2.0","windows":null,"macos":null,"linux":null},"files":[)"
        R"({"os":"standalone","version":"2.0","size":42,"hash":"ab","changelog":null},)"
        R"({"os":"standalone","version":"2.0","url":"https://cdn/c.jar","size":1,"hash":"cd","changelog":"notes"}]})");
}

// The local copy of the manifest is the website's record written back, so every field
// must come back under its own key, in its place, as null or left out as it was read.
TEST(Manifest, RecordsWithEveryFieldSetAreWrittenBackAsRead) {
    const std::string entry =
        R"({"os":"standalone","version":"2.1","url":"https://cdn/c.jar","size":12,"hash":"ef","changelog":"notes"})";
    const std::string manifest_text =
        R"({"latest":{"standalone":"2.1","windows":"2.2","macos":"2.3","linux":"2.4"},"files":[)" + entry +
        R"(,{"os":"windows","version":"2.2","size":0,"hash":"","changelog":null}]})";
    auto manifest = read_manifest(manifest_text);
    ASSERT_TRUE(manifest.ok()) << manifest.error();
    // Nothing else reads these two, so a key swapped in the declaration shows only here.
    EXPECT_EQ(manifest->latest.windows, "2.2");
    EXPECT_EQ(manifest->latest.linux_, "2.4");
    EXPECT_EQ(dump_compact(to_json(*manifest)), manifest_text);

    const std::string info_text = R"({"updateAvailable":true,"version":"2.1","file":)" + entry + "}";
    auto info = read_as<UpdateInfo>(parse_json(info_text).value());
    ASSERT_TRUE(info.ok()) << info.error();
    EXPECT_EQ(dump_compact(to_json(*info)), info_text);
}

TEST(Manifest, UpdateInfoTravelsThroughThePageUnchanged) {
    UpdateInfo info{true, "2.0", FileEntry{"standalone", "2.0", std::nullopt, 7, "ab", std::nullopt}};
    const std::string written = dump_compact(to_json(info));
    EXPECT_EQ(written, R"({"updateAvailable":true,"version":"2.0","file":)"
                       R"({"os":"standalone","version":"2.0","size":7,"hash":"ab","changelog":null}})");
    auto read_back = read_as<UpdateInfo>(parse_json(written).value());
    ASSERT_TRUE(read_back.ok()) << read_back.error();
    EXPECT_EQ(dump_compact(to_json(*read_back)), written);

    auto without_file = read_as<UpdateInfo>(parse_json(R"({"updateAvailable":false,"version":"1"})").value());
    ASSERT_TRUE(without_file.ok());
    EXPECT_FALSE(without_file->file.has_value());
    EXPECT_EQ(dump_compact(to_json(*without_file)), R"({"updateAvailable":false,"version":"1","file":null})");
}

}  // namespace
}  // namespace morvane
