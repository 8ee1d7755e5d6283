#include <gtest/gtest.h>
#include <unistd.h>

#include <regex>

#include "file_size_limit.h"
#include "store_fixture.h"

namespace morvane::testing {
namespace {

const std::regex kProtectedValue(R"("morvane-protected:v1:[A-Za-z0-9+/]+={0,2}")");

Json character(const std::string& id, const std::string& username, const std::string& password,
               bool quick_launch = false) {
    Json record = Json::object();
    record["id"] = id;
    record["username"] = username;
    record["passwordHash"] = password;
    record["quickLaunch"] = quick_launch;
    record["createdAt"] = "2024-05-01T10:00:00.000Z";
    return record;
}

Json save_arguments(const Json& characters) {
    Json arguments = Json::object();
    arguments["characters"] = characters;
    return arguments;
}

// The passwords a test uses, each with characters that Base64 text never holds,
// so finding one in the file means it is there in the clear.
const std::vector<std::string> kPasswords = {
    "with \"quotes\" and \\backslashes\\",
    "  spaces around  ",
    "emoji 🎮🔑 and ümlauts",
    "<b>markup</b> & 'apostrophes'",
    "tab\there, newline\nthere",
    "x",
    "",
};

class CharactersStore : public StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        // Passwords are sealed under the user's key, which the system keeps under HOME.
        point_home_into_sandbox();
    }

    std::string stored_value(size_t index) {
        return parse_json(read_text(characters_file())).value()[index]["passwordHash"].get<std::string>();
    }
};

TEST_F(CharactersStore, SaveWritesTheFileFormatWithEveryPasswordProtected) {
    Json list =
        Json::array({character("1", "Alice", kPasswords[0], true), character("2", "Bob", kPasswords[1])});
    ASSERT_TRUE(invoke_json("save_characters", save_arguments(list)).ok);
    const std::string text = read_text(characters_file());
    EXPECT_EQ(std::regex_replace(text, kProtectedValue, "PROTECTED"),
              "[\n"
              "  {\n"
              "    \"id\": \"1\",\n"
              "    \"username\": \"Alice\",\n"
              "    \"passwordHash\": PROTECTED,\n"
              "    \"quickLaunch\": true,\n"
              "    \"createdAt\": \"2024-05-01T10:00:00.000Z\"\n"
              "  },\n"
              "  {\n"
              "    \"id\": \"2\",\n"
              "    \"username\": \"Bob\",\n"
              "    \"passwordHash\": PROTECTED,\n"
              "    \"quickLaunch\": false,\n"
              "    \"createdAt\": \"2024-05-01T10:00:00.000Z\"\n"
              "  }\n"
              "]");
    EXPECT_EQ(dump_compact(invoke("get_characters").value), dump_compact(list));
}

TEST_F(CharactersStore, EmptyListIsWrittenAsTwoCharacters) {
    ASSERT_TRUE(invoke("save_characters", R"({"characters":[]})").ok);
    EXPECT_EQ(read_text(characters_file()), "[]");
    EXPECT_EQ(dump_compact(invoke("get_characters").value), "[]");
}

TEST_F(CharactersStore, ManyOddRecordsRoundTripExactlyWithNoPasswordInTheClear) {
    Json list = Json::array();
    for (int index = 0; index < 40; ++index) {
        // Duplicates of username and id are the page's business; the store keeps them all.
        std::string username = index % 10 == 3 ? "Dup" : "<i>Üser</i> \"" + std::to_string(index) + "\" 名前";
        list.push_back(character(std::to_string(index % 7), username,
                                 kPasswords[index % kPasswords.size()] + std::to_string(index),
                                 index % 5 == 0));
    }
    list.push_back(character("empty", "NoPassword", ""));
    ASSERT_TRUE(invoke_json("save_characters", save_arguments(list)).ok);

    auto answer = invoke("get_characters");
    ASSERT_TRUE(answer.ok);
    EXPECT_EQ(dump_compact(answer.value), dump_compact(list));
    const std::string text = read_text(characters_file());
    for (const std::string& password : kPasswords) {
        if (password.size() < 2) continue;
        std::string escaped = dump_compact(Json(password));
        EXPECT_EQ(text.find(escaped.substr(1, escaped.size() - 2)), std::string::npos) << password;
    }
    for (size_t index = 0; index < list.size(); ++index)
        EXPECT_TRUE(std::regex_match('"' + stored_value(index) + '"', kProtectedValue)) << index;
}

TEST_F(CharactersStore, OnlyAWhollyValidFileIsRead) {
    const std::string good =
        R"({"id":"1","username":"a","passwordHash":"p","quickLaunch":false,"createdAt":"t"})";
    const char* cases[] = {
        R"([{"id":"1","username":"a","passwordHash":"p","quickLaunch":false}])",
        R"([{"id":"1","username":"a","password":"p","quickLaunch":false,"createdAt":"t"}])",
        R"([{"id":1,"username":"a","passwordHash":"p","quickLaunch":false,"createdAt":"t"}])",
        R"([{"id":"1","id":"1","username":"a","passwordHash":"p","quickLaunch":false,"createdAt":"t"}])",
        R"({"characters":[]})",
        R"([null])",
        R"([] [])",
        "\xEF\xBB\xBF[]",
    };
    for (const char* broken : cases) {
        SCOPED_TRACE(broken);
        // The broken record sits after a good one: there is no partial answer.
        std::string file = broken[0] == '[' && broken[1] == '{' ? "[" + good + "," + std::string(broken + 1)
                                                                : std::string(broken);
        write_text(characters_file(), file);
        auto answer = invoke("get_characters");
        ASSERT_TRUE(answer.ok);
        EXPECT_EQ(dump_compact(answer.value), "[]");
        EXPECT_EQ(read_text(characters_file()), file);
    }
}

TEST_F(CharactersStore, PlainPasswordsOfAnOlderFileAreReadThenProtectedOnSave) {
    const std::string older =
        "[{\"id\":\"1\",\"username\":\"Old\",\"passwordHash\":\"plain \\\"secret\\\"\",\"quickLaunch\":true,"
        "\"createdAt\":\"t\",\"password\":\"legacy\"}]\n";
    write_text(characters_file(), older);
    auto answer = invoke("get_characters");
    ASSERT_TRUE(answer.ok);
    EXPECT_EQ(answer.value[0]["passwordHash"], "plain \"secret\"");
    EXPECT_FALSE(std::filesystem::exists(key_file())) << "reading never creates a key";

    ASSERT_TRUE(invoke_json("save_characters", save_arguments(answer.value)).ok);
    const std::string text = read_text(characters_file());
    EXPECT_EQ(text.find("secret"), std::string::npos);
    EXPECT_EQ(text.find("legacy"), std::string::npos);
    EXPECT_EQ(text.find("\"password\""), std::string::npos);
    EXPECT_EQ(dump_compact(invoke("get_characters").value), dump_compact(answer.value));
}

// A protected value this user cannot open (another account's file, a lost key) comes
// back as stored, the other records stay usable, and saving what the page got writes
// that value back exactly: never sealed again, and no password in the clear.
TEST_F(CharactersStore, UnopenableProtectedValueIsKeptAsStored) {
    ASSERT_TRUE(
        invoke_json("save_characters", save_arguments(Json::array({character("1", "Lost", "lost secret")})))
            .ok);
    const std::string unopenable = stored_value(0);
    std::filesystem::remove(key_file());

    Json file = parse_json(read_text(characters_file())).value();
    file.push_back(character("2", "Plain", "plain secret"));
    write_text(characters_file(), dump_pretty(file));

    auto answer = invoke("get_characters");
    ASSERT_TRUE(answer.ok);
    EXPECT_EQ(answer.value[0]["passwordHash"], unopenable);
    EXPECT_EQ(answer.value[1]["passwordHash"], "plain secret");
    EXPECT_FALSE(std::filesystem::exists(key_file()));

    answer.value.push_back(character("3", "New", "new secret"));
    ASSERT_TRUE(invoke_json("save_characters", save_arguments(answer.value)).ok);
    EXPECT_EQ(stored_value(0), unopenable);
    const std::string text = read_text(characters_file());
    EXPECT_EQ(text.find("secret"), std::string::npos);
    EXPECT_EQ(dump_compact(invoke("get_characters").value), dump_compact(answer.value));
}

// Only text already in the file is kept unsealed: a password the page sends that
// merely looks protected, or an altered protected value, is sealed like any other.
TEST_F(CharactersStore, ValuesThatOnlyLookProtectedAreSealed) {
    ASSERT_TRUE(
        invoke_json("save_characters", save_arguments(Json::array({character("1", "A", "first secret")})))
            .ok);
    std::string altered = stored_value(0);
    altered[altered.size() - 6] = altered[altered.size() - 6] == 'A' ? 'B' : 'A';
    const std::string look_alike = "morvane-protected:v1:AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA";

    Json file = parse_json(read_text(characters_file())).value();
    file[0]["passwordHash"] = altered;
    write_text(characters_file(), dump_pretty(file));
    auto answer = invoke("get_characters");
    ASSERT_TRUE(answer.ok);
    EXPECT_EQ(answer.value[0]["passwordHash"], altered) << "an altered value never opens";

    Json list = Json::array({answer.value[0], character("2", "B", look_alike)});
    ASSERT_TRUE(invoke_json("save_characters", save_arguments(list)).ok);
    EXPECT_EQ(stored_value(0), altered);
    EXPECT_NE(stored_value(1), look_alike);
    EXPECT_EQ(dump_compact(invoke("get_characters").value), dump_compact(list));
}

TEST_F(CharactersStore, KeyLivesApartFromTheDataAndOnlyTheUserCanReadIt) {
    ASSERT_TRUE(invoke_json("save_characters", save_arguments(Json::array({character("1", "A", "pw")}))).ok);
    auto status = std::filesystem::status(key_file());
    EXPECT_EQ(status.permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    EXPECT_EQ(std::filesystem::status(key_file().parent_path()).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_all);
    EXPECT_EQ(std::filesystem::file_size(key_file()), 32u);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(roaming_dir()))
        EXPECT_EQ(entry.path().filename(), "characters.json");
}

// With a key that cannot be used the passwords stay as stored, nothing is sealed
// under another key, and the launcher log tells the player why.
TEST_F(CharactersStore, KeyOfAnotherUserLeavesPasswordsUnopenedAndTheLogSaysWhy) {
    ASSERT_TRUE(invoke_json("save_characters", save_arguments(Json::array({character("1", "A", "pw")}))).ok);
    const std::string before = read_text(characters_file());
    const std::string stored = stored_value(0);
    if (::chown(key_file().c_str(), 65534, 65534) != 0)
        GTEST_SKIP() << "only the superuser can give a file away";
    const std::string why = "Unusable password key: " + key_file().string() + " belongs to another user";

    auto answer = invoke("get_characters");
    ASSERT_TRUE(answer.ok);
    EXPECT_EQ(answer.value[0]["passwordHash"], stored);
    EXPECT_EQ(read_text(local_dir() / "launcher.log"), why + "\n");

    answer.value.push_back(character("2", "B", "new secret"));
    auto saved = invoke_json("save_characters", save_arguments(answer.value));
    EXPECT_EQ(saved.error, why);
    EXPECT_EQ(read_text(characters_file()), before);
    EXPECT_EQ(read_text(local_dir() / "launcher.log"), why + "\n" + why + "\n");
}

TEST_F(CharactersStore, MalformedArgumentIsRefusedAndTheFileKept) {
    const std::string before = "[]";
    write_text(characters_file(), before);
    struct Case {
        const char* arguments;
        const char* error;
    } cases[] = {
        {R"({"characters":[{"id":"1","username":"a","passwordHash":"p","quickLaunch":false}]})",
         "invalid args `characters` for command `save_characters`: missing field `createdAt`"},
        {R"({"characters":[{"id":"1","username":"a","passwordHash":"p","quickLaunch":"no","createdAt":"t"}]})",
         "invalid args `characters` for command `save_characters`: invalid type: string \"no\", expected a "
         "boolean"},
        {R"({"characters":{}})",
         "invalid args `characters` for command `save_characters`: invalid type: map, expected a sequence"},
        {R"({"characters":["Alice"]})",
         "invalid args `characters` for command `save_characters`: invalid type: string \"Alice\", expected "
         "struct "
         "Character"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments);
        auto answer = invoke("save_characters", c.arguments);
        EXPECT_FALSE(answer.ok);
        EXPECT_EQ(answer.error, c.error);
        EXPECT_EQ(read_text(characters_file()), before);
    }
}

TEST_F(CharactersStore, SaveSetsAnUnusableFileAside) {
    const std::string damaged = R"([{"id":"1","username":"a","passwordHash":"keep me","quickLaunch":false}])";
    write_text(characters_file(), damaged);
    ASSERT_TRUE(invoke("save_characters", R"({"characters":[]})").ok);
    EXPECT_EQ(read_text(roaming_dir() / "characters.json.unreadable"), damaged);
    EXPECT_EQ(read_text(characters_file()), "[]");
}

TEST_F(CharactersStore, FailedSaveKeepsThePreviousFile) {
    ASSERT_TRUE(invoke_json("save_characters", save_arguments(Json::array({character("1", "A", "pw")}))).ok);
    const std::string before = read_text(characters_file());
    Json list = Json::array();
    for (int index = 0; index < 10; ++index) list.push_back(character(std::to_string(index), "B", "pw"));
    Answer answer;
    {
        FileSizeLimit limit(before.size() + 10);
        answer = invoke_json("save_characters", save_arguments(list));
    }
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.error, "File too large (os error 27)");
    EXPECT_EQ(read_text(characters_file()), before);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(roaming_dir()), {}), 1);
}

}  // namespace
}  // namespace morvane::testing
