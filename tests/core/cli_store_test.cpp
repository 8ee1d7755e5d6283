/*
 * Drives the launcher through its command line: a fixture runs one command at a time and unwraps
 * its JSON answer, so a save followed by a get proves what reached the disk. The stored files are
 * also read or written directly, to check that passwords are not kept as plain text and that older
 * plain files still load. Addresses that must not open are checked by exit code and exact output.
 */
#include <gtest/gtest.h>

#include "core/json.h"
#include "core/settings.h"
#include "support/cli_runner.h"
#include "support/sandbox.h"

namespace morvane::testing {
namespace {

std::string to_upper(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

class CliStore : public SandboxedHomeTest {
protected:
    // Uses EXPECT because ASSERT cannot be used in a function that returns a value. Unparsable
    // output yields an empty Json, so a caller's is_null check alone proves nothing; the failure
    // recorded here does.
    Json invoke_ok(const std::string& name, const std::string& arguments = "{}") {
        auto run = run_cli({"invoke", name, arguments});
        EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
        auto line = parse_json(run.out);
        EXPECT_TRUE(line.ok()) << run.out;
        return line.ok() ? line.value()["ok"] : Json();
    }
    std::filesystem::path characters_file() const { return roaming_dir() / "characters.json"; }
};

TEST_F(CliStore, SettingsAndCharactersRoundTripWithoutPasswordsInTheClear) {
    EXPECT_TRUE(
        invoke_ok("save_config", R"({"config":{"closeOnLaunch":true,"autoUpdate":true,"closeDelay":12}})")
            .is_null());
    EXPECT_EQ(dump_compact(invoke_ok("get_config")),
              R"({"closeOnLaunch":true,"autoUpdate":true,"closeDelay":12})");

    // The entries share a username, so neither may replace the other. The passwords carry quotes,
    // a backslash, an emoji and outer spaces, which must all survive.
    const std::string characters =
        R"([{"id":"a","username":"Zoë <b>","passwordHash":"p@ss \"wörd\" \\ 🎮 ","quickLaunch":true,"createdAt":"t1"},)"
        R"({"id":"b","username":"Zoë <b>","passwordHash":" other secret ","quickLaunch":false,"createdAt":"t2"}])";
    EXPECT_TRUE(invoke_ok("save_characters", "{\"characters\":" + characters + "}").is_null());
    EXPECT_EQ(dump_compact(invoke_ok("get_characters")), dump_compact(parse_json(characters).value()));
    const std::string stored = read_text(characters_file());
    // Both fragments avoid the quotes and backslashes that JSON escapes, so escaping those cannot
    // hide a plain password.
    EXPECT_EQ(stored.find("wörd"), std::string::npos);
    EXPECT_EQ(stored.find("other secret"), std::string::npos);
}

TEST_F(CliStore, PlainFileIsReadUnchangedAndProtectedOnTheNextSave) {
    write_text(
        characters_file(),
        R"([{"id":"a","username":"u","passwordHash":"old plain pw","quickLaunch":false,"createdAt":"t"}])");
    Json read = invoke_ok("get_characters");
    EXPECT_EQ(read[0]["passwordHash"], "old plain pw");

    Json arguments = Json::object();
    arguments["characters"] = read;
    invoke_ok("save_characters", dump_compact(arguments));
    EXPECT_EQ(read_text(characters_file()).find("old plain pw"), std::string::npos);
    EXPECT_EQ(dump_compact(invoke_ok("get_characters")), dump_compact(read));
}

TEST_F(CliStore, OpenUrlRefusesAddressesOffTheAllowlist) {
    const Settings settings = builtin_settings();
    const std::string website = settings.website_origin;
    const std::string host = website.substr(website.find("://") + 3);
    // Near misses of the allowed origin: other letter case, other scheme, outer spaces, and
    // suffixes that turn the website into part of another host or into the user name before an
    // "@".
    const std::string refused[] = {
        settings.forum_origin,
        "https://" + to_upper(host) + "/store",
        "http://" + host + "/store",
        " " + website + "/store",
        website + " ",
        website + ".evil.example/",
        website + "@evil.example/",
        "mailto:someone",
        "tel:123456",
    };
    for (const std::string& url : refused) {
        SCOPED_TRACE(url);
        Json arguments = Json::object();
        arguments["url"] = url;
        // Calls run_cli directly, since invoke_ok expects exit code 0 and a refusal gives 1.
        auto run = run_cli({"invoke", "open_url", dump_compact(arguments)});
        EXPECT_EQ(run.exit_code, 1);
        EXPECT_EQ(run.out, "{\"error\":\"URL is not allowed\"}\n");
    }
}

}  // namespace
}  // namespace morvane::testing
