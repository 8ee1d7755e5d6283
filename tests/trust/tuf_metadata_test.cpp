#include "trust/tuf_metadata.h"

#include <gtest/gtest.h>

#include <chrono>

#include "crypto/sha256.h"
#include "trust/canonical_json.h"
#include "trust/tuf_metadata_writer.h"
#include "trust/utc_time.h"

namespace morvane {
namespace {

using namespace std::chrono_literals;

std::chrono::sys_seconds in_days(int days) {
    return std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()) + days * 24h;
}

struct Keys {
    std::vector<PublisherSigningKey> keys;
    explicit Keys(int count) {
        for (int i = 0; i < count; ++i) keys.push_back(PublisherSigningKey::generate().value());
    }
    std::vector<std::string> raws() const {
        std::vector<std::string> raws;
        for (const auto& key : keys) raws.push_back(key.public_raw());
        return raws;
    }
    std::vector<const PublisherSigningKey*> first(size_t count) const {
        std::vector<const PublisherSigningKey*> chosen;
        for (size_t i = 0; i < count; ++i) chosen.push_back(&keys[i]);
        return chosen;
    }
};

// A root whose every role is the same keys with the threshold given.
Json root_with(const Keys& keys, std::uint64_t threshold, std::uint64_t version = 1) {
    std::map<TufRole, RootKeys> roles;
    for (TufRole role : {TufRole::Root, TufRole::Timestamp, TufRole::Snapshot, TufRole::Targets})
        roles[role] = RootKeys{keys.raws(), threshold};
    return root_body({version, in_days(365)}, roles, true);
}

RootMetadata read_root_text(const std::string& text) {
    auto document = read_signed_metadata(text);
    EXPECT_TRUE(document.ok()) << document.error();
    auto root = read_root(*document);
    EXPECT_TRUE(root.ok()) << root.error();
    return root.value();
}

TEST(CanonicalJson, WritesSortedMembersWithOnlyQuoteAndBackslashEscaped) {
    struct Case {
        const char* name;
        Json value;
        std::string expected;
    };
    const Case cases[] = {
        {"members sorted by their bytes, nested too",
         Json::parse(R"({"b":1,"a":{"z":[3,2,{"y":null,"x":true}],"B":false},"_type":"root"})"),
         R"({"_type":"root","a":{"B":false,"z":[3,2,{"x":true,"y":null}]},"b":1})"},
        {"quote and backslash escaped", Json("say \"hi\" \\ bye"), R"("say \"hi\" \\ bye")"},
        {"control characters as they are", Json("line\nnext\ttab\x01"), "\"line\nnext\ttab\x01\""},
        {"non-ASCII as its UTF-8 bytes", Json("caf\xC3\xA9 \xE2\x82\xAC"), "\"caf\xC3\xA9 \xE2\x82\xAC\""},
        // By code point, as the framework's reference implementation sorts: U+FF61 comes
        // before U+1F600, which UTF-16 units (a surrogate, 0xD83D) would put first.
        {"names beyond U+FFFF by code point", Json::parse("{\"\\ud83d\\ude00\":1,\"\\uff61\":2}"),
         "{\"\xEF\xBD\xA1\":2,\"\xF0\x9F\x98\x80\":1}"},
        {"slash not escaped", Json("a/b"), R"("a/b")"},
        {"integers", Json::parse("[0,-7,18446744073709551615]"), "[0,-7,18446744073709551615]"},
        {"empty containers", Json::parse(R"({"a":[],"b":{}})"), R"({"a":[],"b":{}})"},
    };
    for (const Case& c : cases) {
        auto written = canonical_json(c.value);
        ASSERT_TRUE(written.ok()) << c.name << ": " << written.error();
        EXPECT_EQ(*written, c.expected) << c.name;
    }
}

TEST(CanonicalJson, RefusesWhatHasNoCanonicalForm) {
    struct Case {
        const char* text;
        const char* error;
    };
    const Case cases[] = {
        {R"({"a":1.5})", "the number 1.5 is not an integer"},
        {R"({"a":1,"b":{"c":1,"c":2}})", "the name \"c\" is given twice"},
    };
    for (const Case& c : cases) {
        auto written = canonical_json(parse_json(c.text).value());
        ASSERT_FALSE(written.ok()) << c.text;
        EXPECT_EQ(written.error(), c.error);
    }
}

TEST(UtcTime, ReadsTimesPastTheYear2262InSeconds) {
    // A count of nanoseconds overflows on 2262-04-11; whole seconds reach the year 9999.
    auto late = read_utc_time("2262-04-11T23:47:17Z");
    auto latest = read_utc_time("9999-12-31T23:59:59Z");
    ASSERT_TRUE(late.ok() && latest.ok());
    EXPECT_GT(*late, std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()));
    EXPECT_GT(*latest, *late);
    EXPECT_EQ(write_utc_time(*latest), "9999-12-31T23:59:59Z");
}

TEST(TufMetadata, ARootSignedByItsThresholdPasses) {
    const Keys keys(3);
    const std::string text = sign_metadata(root_with(keys, 2), keys.first(2)).value();
    const RootMetadata root = read_root_text(text);
    EXPECT_EQ(root.header.version, 1u);
    EXPECT_TRUE(root.consistent_snapshot);
    EXPECT_EQ(root.keys.size(), 3u);
    EXPECT_EQ(root.roles.at(TufRole::Root).threshold, 2u);
    EXPECT_TRUE(check_signed_by(read_signed_metadata(text).value(), root, TufRole::Root).ok());
}

TEST(TufMetadata, CountsOnlyValidSignaturesOfDistinctTrustedKeys) {
    const Keys keys(2);
    const Keys strangers(1);
    const RootMetadata root = read_root_text(sign_metadata(root_with(keys, 2), keys.first(2)).value());
    const Json body = targets_body({1, in_days(7)}, {{"a.txt", TargetFile{1, std::string(64, 'a')}}});
    const std::string one_key = sign_metadata(body, keys.first(1)).value();

    struct Case {
        const char* name;
        std::function<SignedMetadata()> document;
        const char* error;  // empty: passes
    };
    const Case cases[] = {
        {"both keys",
         [&] { return read_signed_metadata(sign_metadata(body, keys.first(2)).value()).value(); }, ""},
        {"one key of two needed", [&] { return read_signed_metadata(one_key).value(); },
         "targets is signed by 1 of its keys, 2 needed"},
        {"the same signature twice",
         [&] {
             auto document = read_signed_metadata(one_key).value();
             document.signatures.push_back(document.signatures[0]);
             return document;
         },
         "targets is signed by 1 of its keys, 2 needed"},
        {"a stranger's key under a trusted key's id",
         [&] {
             auto document = read_signed_metadata(one_key).value();
             auto forged = read_signed_metadata(sign_metadata(body, strangers.first(1)).value()).value();
             forged.signatures[0].key_id = tuf_key_id(keys.keys[1].public_raw());
             document.signatures.push_back(forged.signatures[0]);
             return document;
         },
         "targets is signed by 1 of its keys, 2 needed"},
        {"signed part changed after signing",
         [&] {
             auto document = read_signed_metadata(sign_metadata(body, keys.first(2)).value()).value();
             document.canonical.back() = ' ';
             return document;
         },
         "targets is signed by 0 of its keys, 2 needed"},
    };
    for (const Case& c : cases) {
        auto checked = check_signed_by(c.document(), root, TufRole::Targets);
        if (std::string(c.error).empty()) {
            EXPECT_TRUE(checked.ok()) << c.name << ": " << checked.error();
        } else {
            ASSERT_FALSE(checked.ok()) << c.name;
            EXPECT_EQ(checked.error(), c.error) << c.name;
        }
    }
}

// The same key written twice, once with a field more, has two ids that are each its
// hash; it still counts once.
TEST(TufMetadata, OneKeyListedUnderTwoIdsCountsOnce) {
    const Keys keys(1);
    Json body = root_with(keys, 2);
    const std::string id = tuf_key_id(keys.keys[0].public_raw());
    Json variant = body["keys"][id];
    variant["x-note"] = "the same key";
    const std::string second_id = sha256_hex(canonical_json(variant).value());
    body["keys"][second_id] = variant;
    body["roles"]["targets"]["keyids"].push_back(second_id);
    const RootMetadata root = read_root_text(sign_metadata(body, keys.first(1)).value());
    auto document =
        read_signed_metadata(sign_metadata(targets_body({1, in_days(1)}, {}), keys.first(1)).value());
    document->signatures.push_back({second_id, document->signatures[0].bytes});
    EXPECT_EQ(check_signed_by(*document, root, TufRole::Targets).error(),
              "targets is signed by 1 of its keys, 2 needed");
}

// A key id is the hash of the key's canonical form: a key under any other id, or a
// document naming one signer twice, is refused before any signature counts.
TEST(TufMetadata, RefusesKeysUnderOtherIdsAndSignersNamedTwice) {
    const Keys keys(1);
    const std::string id = tuf_key_id(keys.keys[0].public_raw());
    Json body = root_with(keys, 1);
    body["keys"]["chosen-id"] = body["keys"][id];
    auto root = read_root(read_signed_metadata(sign_metadata(body, keys.first(1)).value()).value());
    ASSERT_FALSE(root.ok());
    EXPECT_EQ(root.error(), "unreadable root: key chosen-id: the id is not the key's SHA-256");

    Json twice = Json::parse(sign_metadata(targets_body({1, in_days(1)}, {}), keys.first(1)).value());
    twice["signatures"].push_back(twice["signatures"][0]);
    EXPECT_EQ(read_signed_metadata(twice.dump()).error(),
              "unreadable metadata: the key " + id + " signs twice");
}

TEST(TufMetadata, ACrowdOfSignaturesNamingNoKeyIsRefusedWithoutTryingThem) {
    const Keys keys(1);
    const RootMetadata root = read_root_text(sign_metadata(root_with(keys, 1), keys.first(1)).value());
    auto document =
        read_signed_metadata(sign_metadata(targets_body({1, in_days(1)}, {}), {}).value()).value();
    for (int i = 0; i < 72000; ++i)
        document.signatures.push_back({"k" + std::to_string(i), std::string(64, 'x')});
    EXPECT_EQ(check_signed_by(document, root, TufRole::Targets).error(),
              "targets is signed by 0 of its keys, 1 needed");
}

TEST(TufMetadata, ReadsEachRoleAndRefusesMalformedDocuments) {
    const Keys keys(1);
    const auto when = in_days(1);
    const std::string sha(64, 'b');
    auto signed_text = [&](const Json& body) { return sign_metadata(body, keys.first(1)).value(); };
    auto with = [](Json body, const std::string& pointer, Json value) {
        body[Json::json_pointer(pointer)] = std::move(value);
        return body;
    };
    auto without = [](Json body, const std::string& pointer) {
        body[Json::json_pointer(pointer).parent_pointer()].erase(Json::json_pointer(pointer).back());
        return body;
    };
    const Json timestamp = timestamp_body({3, when}, MetaFile{2, 10, sha});
    const Json snapshot = snapshot_body({2, when}, MetaFile{5, std::nullopt, std::nullopt});
    const Json targets = targets_body({5, when}, {{"api/launcher/config", TargetFile{7, sha}}});
    const Json root = root_with(keys, 1);

    auto read_as_role = [](TufRole role, const std::string& text) -> Status {
        auto document = MORVANE_TRY(read_signed_metadata(text));
        switch (role) {
            case TufRole::Root:
                return read_root(document).ok() ? Status{} : read_root(document).take_error();
            case TufRole::Timestamp:
                return read_timestamp(document).ok() ? Status{} : read_timestamp(document).take_error();
            case TufRole::Snapshot:
                return read_snapshot(document).ok() ? Status{} : read_snapshot(document).take_error();
            case TufRole::Targets:
                return read_targets(document).ok() ? Status{} : read_targets(document).take_error();
        }
        return {};
    };
    struct Case {
        const char* name;
        TufRole role;
        std::string text;
        std::string error;  // empty: reads
    };
    const Case cases[] = {
        {"timestamp", TufRole::Timestamp, signed_text(timestamp), ""},
        {"snapshot", TufRole::Snapshot, signed_text(snapshot), ""},
        {"targets", TufRole::Targets, signed_text(targets), ""},
        {"root", TufRole::Root, signed_text(root), ""},
        {"not JSON", TufRole::Targets, "{", "unreadable metadata: "},
        {"no signatures", TufRole::Targets, R"({"signed":{}})",
         "unreadable metadata: missing field `signatures`"},
        {"signed not a map", TufRole::Targets, R"({"signed":[],"signatures":[]})",
         "unreadable metadata: \"signed\" is not a map"},
        {"a fraction", TufRole::Targets,
         [&] {
             std::string text = signed_text(targets);
             text.replace(text.find("\"version\": 5"), 12, "\"version\": 1.5");
             return text;
         }(),
         "unreadable metadata: the number 1.5 is not an integer"},
        {"another role", TufRole::Snapshot, signed_text(targets),
         "unreadable snapshot: the document is \"targets\", not snapshot"},
        {"another major version", TufRole::Targets, signed_text(with(targets, "/spec_version", "2.0.0")),
         "unreadable targets: unsupported specification version \"2.0.0\""},
        {"version 0", TufRole::Targets, signed_text(with(targets, "/version", 0)),
         "unreadable targets: version 0"},
        {"expiry with a fraction of a second", TufRole::Targets,
         signed_text(with(targets, "/expires", "2030-01-01T00:00:00.5Z")),
         "unreadable targets: invalid time \"2030-01-01T00:00:00.5Z\", expected YYYY-MM-DDTHH:MM:SSZ"},
        {"target hashed with SHA-512 alone", TufRole::Targets,
         signed_text(with(targets, "/targets/api~1launcher~1config/hashes", Json{{"sha512", sha + sha}})),
         ""},
        {"target with no hashes", TufRole::Targets,
         signed_text(with(targets, "/targets/api~1launcher~1config/hashes", Json::object())),
         "unreadable targets: \"api/launcher/config\": no hashes"},
        {"target with a short hash", TufRole::Targets,
         signed_text(with(targets, "/targets/api~1launcher~1config/hashes/sha256", "abc")),
         "unreadable targets: \"api/launcher/config\": the SHA-256 is not 64 hexadecimal digits"},
        {"timestamp without the snapshot", TufRole::Timestamp,
         signed_text(with(timestamp, "/meta", Json::object())), "unreadable timestamp: no snapshot.json"},
        {"snapshot without the targets", TufRole::Snapshot,
         signed_text(with(snapshot, "/meta", Json::object())), "unreadable snapshot: no targets.json"},
        {"root without a targets role", TufRole::Root, signed_text(without(root, "/roles/targets")),
         "unreadable root: no targets role"},
        {"threshold 0", TufRole::Root, signed_text(with(root, "/roles/root/threshold", 0)),
         "unreadable root: root role: threshold 0"},
        {"a key that is not 32 bytes", TufRole::Root,
         signed_text(with(root, "/keys/" + tuf_key_id(keys.keys[0].public_raw()) + "/keyval/public", "abcd")),
         "unreadable root: key " + tuf_key_id(keys.keys[0].public_raw()) +
             ": Unusable publisher key: not 32 bytes"},
    };
    for (const Case& c : cases) {
        auto read = read_as_role(c.role, c.text);
        if (c.error.empty()) {
            EXPECT_TRUE(read.ok()) << c.name << ": " << read.error();
        } else {
            ASSERT_FALSE(read.ok()) << c.name;
            EXPECT_EQ(read.error().substr(0, c.error.size()), c.error) << c.name << ": " << read.error();
        }
    }
}

TEST(TufMetadata, KeepsWhatARoleSaysOfOtherDocuments) {
    const Keys keys(1);
    const std::string sha(64, 'c');
    auto read = [&](const Json& body) {
        return read_signed_metadata(sign_metadata(body, keys.first(1)).value()).value();
    };
    auto timestamp = read_timestamp(read(timestamp_body({4, in_days(1)}, MetaFile{9, 321, sha}))).value();
    EXPECT_EQ(timestamp.header.version, 4u);
    EXPECT_EQ(timestamp.snapshot.version, 9u);
    EXPECT_EQ(timestamp.snapshot.length, std::optional<std::uint64_t>(321));
    EXPECT_EQ(timestamp.snapshot.sha256, std::optional<std::string>(sha));
    auto targets = read_targets(read(targets_body({2, in_days(1)}, {{"news", TargetFile{12, sha}}}))).value();
    ASSERT_EQ(targets.targets.size(), 1u);
    EXPECT_EQ(targets.targets.at("news").length, 12u);
    EXPECT_EQ(targets.targets.at("news").sha256, sha);
}

}  // namespace
}  // namespace morvane
