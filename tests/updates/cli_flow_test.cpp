#include <gtest/gtest.h>

#include <filesystem>

#include "core/json.h"
#include "crypto/sha256.h"
#include "support/cli_runner.h"
#include "support/sandbox.h"
#include "support/test_server.h"
#include "support/zip_writer.h"

namespace morvane {
namespace {

namespace fs = std::filesystem;
using testing::Reply;
using testing::TestServer;
using testing::ZipMethod;

// The update steps as the page runs them, through the developer harness.
class ContentFlow : public testing::SandboxedHomeTest {
protected:
    Json invoke(const std::string& name, const std::string& arguments = "{}") {
        auto run = testing::run_cli({"--website", server.origin(), "invoke", name, arguments});
        auto answer = parse_json(run.out);
        EXPECT_TRUE(answer.ok()) << run.out << run.err;
        return answer.ok() ? *answer : Json();
    }
    void publish_client(const std::string& version, const std::string& jar, const std::string& hash) {
        server.serve("/manifest.json", Reply{.body = R"({"latest": {"standalone": ")" + version +
                                                     R"("}, "files": [{"os": "standalone", "version": ")" +
                                                     version + R"(", "size": )" + std::to_string(jar.size()) +
                                                     R"(, "hash": ")" + hash + R"("}]})"});
        server.serve("/download/standalone/" + version, Reply{.body = jar});
    }

    TestServer server;
};

TEST_F(ContentFlow, AFreshHomeGetsTheClientAndTheCache) {
    const std::string jar = testing::make_zip({{.name = "Main.class", .content = "client"}});
    publish_client("5.1", jar, sha256_hex(jar));
    Json check = invoke("check_for_updates");
    ASSERT_EQ(check["ok"]["updateAvailable"], true) << check;
    EXPECT_EQ(invoke("download_update", R"({"updateInfo": )" + dump_compact(check["ok"]) + "}"),
              Json::parse(R"({"ok":null})"));
    EXPECT_EQ(testing::read_text(local_dir() / "client.jar"), jar);
    EXPECT_EQ(invoke("check_for_updates")["ok"]["updateAvailable"], false);

    server.serve_text("/download/morvane/cache_version.txt", "c9\n");
    server.serve("/download/morvane/cache.zip",
                 Reply{.body = testing::make_zip({
                           {.name = "maps/", .method = ZipMethod::Stored},
                           {.name = "maps/a.bin", .content = "a", .method = ZipMethod::Bzip2},
                           {.name = "maps/b.bin", .content = "b", .method = ZipMethod::Zstd},
                           {.name = "cache_version.txt", .content = "c9"},
                       })});
    EXPECT_EQ(invoke("check_cache_updates"),
              Json::parse(R"({"ok":{"updateAvailable":true,"currentVersion":"","latestVersion":"c9"}})"));
    EXPECT_EQ(invoke("download_cache"), Json::parse(R"({"ok":null})"));
    EXPECT_EQ(testing::read_text(game_folder() / "maps/b.bin"), "b");
    EXPECT_EQ(invoke("check_cache_updates")["ok"]["updateAvailable"], false);
}

TEST_F(ContentFlow, AMismatchedClientIsNotKept) {
    const std::string jar = testing::make_zip({{.name = "Main.class", .content = "tampered"}});
    publish_client("5.2", jar, std::string(64, 'a'));
    testing::write_text(local_dir() / "client.jar", "PK\x03\x04 previous client");
    Json check = invoke("check_for_updates");
    Json answer = invoke("download_update", R"({"updateInfo": )" + dump_compact(check["ok"]) + "}");
    EXPECT_EQ(answer["error"], "Download failed integrity check. Expected hash " + std::string(64, 'a') +
                                   ", got " + sha256_hex(jar) + ". Try again or contact support.");
    EXPECT_FALSE(fs::exists(local_dir() / "client.jar"));
    EXPECT_FALSE(fs::exists(local_dir() / "manifest.json"));
}

TEST_F(ContentFlow, AHostileArchiveWritesNothingOutsideTheGameFolder) {
    fs::create_directories(sandbox() / "elsewhere");
    fs::create_directories(game_folder());
    if (!testing::make_symbolic_link(sandbox() / "elsewhere", game_folder() / "planted"))
        GTEST_SKIP() << "this system cannot make symbolic links here";
    server.serve(
        "/download/morvane/cache.zip",
        Reply{.body = testing::make_zip({
                  {.name = "../../escaped.txt", .content = "x"},
                  {.name = "D:\\escaped.txt", .content = "x"},
                  {.name = "/" + (sandbox() / "absolute.txt").string(), .content = "x"},
                  {.name = "ln", .content = (sandbox() / "elsewhere").string(), .unix_mode = 0120777},
                  {.name = "ln/via-link.txt", .content = "x"},
                  {.name = "fine.txt", .content = "fine"},
                  {.name = "planted/via-planted.txt", .content = "x"},
              })});
    Json answer = invoke("download_cache");
    EXPECT_EQ(answer["error"], "Not a directory (os error 20)");
    EXPECT_EQ(testing::read_text(game_folder() / "fine.txt"), "fine");
    EXPECT_TRUE(fs::is_empty(sandbox() / "elsewhere"));
    EXPECT_FALSE(fs::exists(sandbox() / "absolute.txt"));
    EXPECT_FALSE(fs::exists(sandbox() / "escaped.txt"));
    EXPECT_FALSE(fs::exists(home() / "escaped.txt"));
    EXPECT_FALSE(fs::is_symlink(game_folder() / "ln"));
}

}  // namespace
}  // namespace morvane
