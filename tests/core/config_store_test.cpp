/*
 * Checks how the launcher's settings file is read and saved, by invoking the two config commands
 * on files the tests write by hand. Reading either accepts the whole file or answers with the
 * defaults, and leaves the bytes on disk alone. Saving writes one fixed layout, moves an unusable
 * file to a free name first, and keeps the old file when the argument is malformed or the write
 * fails.
 */
#include <gtest/gtest.h>

#include "file_size_limit.h"
#include "store_fixture.h"

namespace morvane::testing {
namespace {

// Answers are compared as text, so the field order here matters as much as the values.
constexpr const char* kDefaults = R"({"closeOnLaunch":false,"autoUpdate":true,"closeDelay":5})";

class ConfigStore : public StoreTest {};

TEST_F(ConfigStore, MissingFileGivesTheDefaultsAndCreatesNothing) {
    auto answer = invoke("get_config");
    ASSERT_TRUE(answer.ok);
    EXPECT_EQ(dump_compact(answer.value), kDefaults);
    EXPECT_FALSE(std::filesystem::exists(config_file()));
}

TEST_F(ConfigStore, ReadsOnlyAWhollyValidFile) {
    // The accepted files show that closeDelay may be absent (it becomes 5), that 0 and 255 are its
    // limits, and that unknown fields and outer white space are ignored. The refused files, apart
    // from the empty one, carry values unlike the defaults: with closeDelay 300, a reader that
    // kept the good fields would answer closeOnLaunch true and autoUpdate false instead of the
    // reverse.
    struct Case {
        const char* file;
        const char* answer;
    } cases[] = {
        {R"({"closeOnLaunch":true,"autoUpdate":false})",
         R"({"closeOnLaunch":true,"autoUpdate":false,"closeDelay":5})"},
        {R"({"closeDelay":0,"autoUpdate":true,"closeOnLaunch":true})",
         R"({"closeOnLaunch":true,"autoUpdate":true,"closeDelay":0})"},
        {R"({"closeOnLaunch":true,"autoUpdate":true,"closeDelay":255,"theme":"dark"})",
         R"({"closeOnLaunch":true,"autoUpdate":true,"closeDelay":255})"},
        {" \r\n\t{\"closeOnLaunch\":true,\"autoUpdate\":true}\n\n ",
         R"({"closeOnLaunch":true,"autoUpdate":true,"closeDelay":5})"},
        // One bad field discards the whole file.
        {R"({"closeOnLaunch":true,"autoUpdate":false,"closeDelay":300})", kDefaults},
        {R"({"closeOnLaunch":true,"autoUpdate":false,"closeDelay":-1})", kDefaults},
        {R"({"closeOnLaunch":true,"autoUpdate":false,"closeDelay":5.5})", kDefaults},
        {R"({"closeOnLaunch":true,"autoUpdate":false,"closeDelay":"5"})", kDefaults},
        {R"({"closeOnLaunch":true,"autoUpdate":false,"closeDelay":null})", kDefaults},
        {R"({"closeOnLaunch":"true","autoUpdate":false})", kDefaults},
        {R"({"autoUpdate":false,"closeDelay":3})", kDefaults},
        {R"({"closeOnLaunch":true,"closeOnLaunch":true,"autoUpdate":false})", kDefaults},
        {"\xEF\xBB\xBF{\"closeOnLaunch\":true,\"autoUpdate\":false}", kDefaults},
        {R"({"closeOnLaunch":true,"autoUpdate":false} x)", kDefaults},
        {R"({"closeOnLaunch":true,"autoUpdate":false}{})", kDefaults},
        {"{\"closeOnLaunch\":true,\"autoUpdate\":false,\"x\":\"\xFF\"}", kDefaults},
        {R"([true,false,3])", kDefaults},
        {"", kDefaults},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        write_text(config_file(), c.file);
        auto answer = invoke("get_config");
        ASSERT_TRUE(answer.ok);
        EXPECT_EQ(dump_compact(answer.value), c.answer);
        // Compares the raw bytes, so even a rewrite with equal values would fail.
        EXPECT_EQ(read_text(config_file()), c.file) << "reading must never repair the file";
    }
}

TEST_F(ConfigStore, SaveWritesTheExactFileFormatAndDropsUnknownFields) {
    // The extra theme field leaves this file usable. The save may therefore replace it without
    // setting it aside, as the last check of this test confirms.
    write_text(config_file(), R"({"closeOnLaunch":false,"autoUpdate":true,"theme":"dark"})");
    auto saved =
        invoke("save_config", R"({"config":{"closeDelay":0,"closeOnLaunch":true,"autoUpdate":true,"x":1}})");
    ASSERT_TRUE(saved.ok) << saved.error;
    EXPECT_TRUE(saved.value.is_null());
    // The argument gives closeDelay first, yet the file has the fixed field order, two-space
    // indents and no final line feed.
    EXPECT_EQ(read_text(config_file()),
              "{\n  \"closeOnLaunch\": true,\n  \"autoUpdate\": true,\n  \"closeDelay\": 0\n}");
    EXPECT_EQ(dump_compact(invoke("get_config").value),
              R"({"closeOnLaunch":true,"autoUpdate":true,"closeDelay":0})");
    EXPECT_FALSE(std::filesystem::exists(roaming_dir() / "config.json.unreadable"));
}

TEST_F(ConfigStore, MalformedArgumentIsRefusedAndTheFileKept) {
    // The delay of 9 appears in no argument below, so an accepted argument could not leave the
    // same text behind.
    const std::string before = R"({"closeOnLaunch":true,"autoUpdate":true,"closeDelay":9})";
    write_text(config_file(), before);
    // The error texts are compared whole. They tell apart a value out of range (256 is one above
    // the largest u8), a wrong type, a missing or repeated field, and a config key that is absent
    // altogether.
    struct Case {
        const char* arguments;
        const char* error;
    } cases[] = {
        {R"({"config":{"closeOnLaunch":true,"autoUpdate":true,"closeDelay":256}})",
         "invalid args `config` for command `save_config`: invalid value: integer `256`, expected u8"},
        {R"({"config":{"autoUpdate":true}})",
         "invalid args `config` for command `save_config`: missing field `closeOnLaunch`"},
        {R"({"config":{"closeOnLaunch":1,"autoUpdate":true}})",
         "invalid args `config` for command `save_config`: invalid type: integer `1`, expected a boolean"},
        {R"({"config":{"closeOnLaunch":true,"closeOnLaunch":true,"autoUpdate":true}})",
         "invalid args `config` for command `save_config`: duplicate field `closeOnLaunch`"},
        {R"({"config":[true,true,5]})",
         "invalid args `config` for command `save_config`: invalid type: sequence, expected struct Config"},
        {R"({})",
         "invalid args `config` for command `save_config`: command save_config missing required key config"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments);
        auto answer = invoke("save_config", c.arguments);
        EXPECT_FALSE(answer.ok);
        EXPECT_EQ(answer.error, c.error);
        EXPECT_EQ(read_text(config_file()), before);
    }
}

// An unusable file is never lost: each save that replaces one first sets it aside.
TEST_F(ConfigStore, SaveSetsAnUnusableFileAsideUnderAFreeName) {
    const std::string arguments = R"({"config":{"closeOnLaunch":false,"autoUpdate":true}})";
    // Apart from its leading byte order mark this is a good config, but the mark alone makes the
    // file unusable, so the save has to set it aside.
    write_text(config_file(), "\xEF\xBB\xBF{\"closeOnLaunch\":true,\"autoUpdate\":true}");
    ASSERT_TRUE(invoke("save_config", arguments).ok);
    EXPECT_EQ(read_text(roaming_dir() / "config.json.unreadable"),
              "\xEF\xBB\xBF{\"closeOnLaunch\":true,\"autoUpdate\":true}");

    // The save above left a usable file, so it has to be damaged again to need a second name.
    write_text(config_file(), "{ damaged");
    ASSERT_TRUE(invoke("save_config", arguments).ok);
    EXPECT_EQ(read_text(roaming_dir() / "config.json.unreadable.2"), "{ damaged");
    // The second damaged file must not overwrite the first, which is why the copy went to ".2".
    EXPECT_EQ(read_text(roaming_dir() / "config.json.unreadable"),
              "\xEF\xBB\xBF{\"closeOnLaunch\":true,\"autoUpdate\":true}");

    // A usable file is simply replaced.
    ASSERT_TRUE(invoke("save_config", arguments).ok);
    EXPECT_FALSE(std::filesystem::exists(roaming_dir() / "config.json.unreadable.3"));
}

// A write that fails part-way (here the file size limit stands in for a full disk)
// reports the system's text and leaves the previous file whole.
TEST_F(ConfigStore, FailedSaveKeepsThePreviousFile) {
    const std::string before = R"({"closeOnLaunch":true,"autoUpdate":true,"closeDelay":9})";
    write_text(config_file(), before);
    // Declared outside the block so that the answer outlives the limit. The checks then run with
    // normal file sizes restored.
    Answer answer;
    {
        // The new text passes 16 bytes within its first field, so the write is cut off after it
        // has begun. The helper also ignores SIGXFSZ, whose default action would end the test
        // process before an error could be returned.
        FileSizeLimit limit(16);
        answer = invoke("save_config", R"({"config":{"closeOnLaunch":false,"autoUpdate":true}})");
    }
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.error, "File too large (os error 27)");
    EXPECT_EQ(read_text(config_file()), before);
    // The one entry allowed is config.json itself. A default-constructed directory_iterator is the
    // end, so the distance is the number of entries.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(roaming_dir()), {}), 1)
        << "no temporary file may be left behind";
}

}  // namespace
}  // namespace morvane::testing
