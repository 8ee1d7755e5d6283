#include "support/test_server.h"

#include <gtest/gtest.h>
#include <httplib.h>

namespace morvane::testing {
namespace {

// The shared test website itself, seen through an independent client, so that a
// fault in it is not mistaken for a fault of the launcher's client.
TEST(TestServer, ServesScriptedRoutesAndLogsRequests) {
    TestServer server;
    server.serve_text("/a.txt", "hello");
    server.serve("/chunked", Reply{.body = std::string(100000, 'x'), .length = BodyLength::Chunked});
    server.redirect("/moved", "/a.txt");

    httplib::Client client(server.origin());
    auto text = client.Get("/a.txt");
    ASSERT_TRUE(text);
    EXPECT_EQ(text->status, 200);
    EXPECT_EQ(text->body, "hello");
    EXPECT_EQ(text->get_header_value("Content-Length"), "5");

    auto chunked = client.Get("/chunked");
    ASSERT_TRUE(chunked);
    EXPECT_EQ(chunked->body.size(), 100000u);
    EXPECT_FALSE(chunked->has_header("Content-Length"));

    auto moved = client.Get("/moved");
    ASSERT_TRUE(moved);
    EXPECT_EQ(moved->status, 302);
    EXPECT_EQ(moved->get_header_value("Location"), "/a.txt");

    auto missing = client.Get("/nothing");
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->status, 404);

    EXPECT_EQ(server.paths(), (std::vector<std::string>{"/a.txt", "/chunked", "/moved", "/nothing"}));
    EXPECT_EQ(server.count("/a.txt"), 1u);
}

TEST(TestServer, CutsTheConnectionWhenTheStatedLengthIsNotReached) {
    TestServer server;
    server.serve("/cut", Reply{.body = std::string(1000, 'x'), .stated_length = 5000});
    httplib::Client client(server.origin());
    auto result = client.Get("/cut");
    EXPECT_FALSE(result);
}

TEST(TestServer, SpeaksTlsWithItsOwnAuthority) {
    TestServer server(Tls::On);
    server.serve_text("/secure", "ok");
    httplib::SSLClient client("127.0.0.1", server.port());
    client.set_ca_cert_path(server.ca_file().c_str());
    client.enable_server_certificate_verification(true);
    auto result = client.Get("/secure");
    ASSERT_TRUE(result) << httplib::to_string(result.error());
    EXPECT_EQ(result->body, "ok");
}

}  // namespace
}  // namespace morvane::testing
