/*
 * Checks how RecordReader fills a struct from parsed JSON, with the exact text of each refusal,
 * and then how parse_json and the dump functions treat whole documents. Documents for the record
 * tests go through parse_json first and then through read_value, which ties the four fields of
 * Sample to their JSON names.
 */
#include "core/record_reader.h"

#include <gtest/gtest.h>

namespace morvane {
namespace {

struct Sample {
    bool flag = false;
    std::string name;
    // Starts at a value other than zero, so that a default left alone can be told from a zero that
    // was read.
    std::uint8_t small = 5;
    std::optional<std::string> note;
};

Status read_value(const Json& value, Sample& target) {
    // The order of these calls matters. In the array form it gives each element its field, so
    // [true, "a", 7] sets flag, name and small; it also decides which missing field is named
    // first, so {} reports flag.
    return RecordReader("Sample", PositionalForm::Accepted)
        .required("flag", target.flag)
        .required("name", target.name)
        .optional("small", target.small)
        .optional("note", target.note)
        .read(value);
}

TEST(RecordReader, ReadsOrRefusesWithTheExactDetail) {
    // The rows also fix finer rules: a repeated key is refused only if it is a declared field,
    // null is accepted for note but not for name, and just the first problem is reported. For
    // small, 256 and -1 are invalid values, while 5.0 is an invalid type even though it is a whole
    // number.
    struct Case {
        const char* document;
        const char* error;  // empty when the record reads
    } cases[] = {
        {R"({"flag":true,"name":"a"})", ""},
        {R"({"name":"a","flag":false,"small":255,"note":null,"other":[1,{"x":2}]})", ""},
        {R"(["n", "a"])", "invalid type: string \"n\", expected a boolean"},
        {R"([true, "a", 7])", ""},
        {R"([true])", "invalid length 1, expected struct Sample with 4 elements"},
        {R"([true, "a", 1, null, 9])", "invalid length 5, expected fewer elements in array"},
        {R"({"flag":true})", "missing field `name`"},
        {R"({})", "missing field `flag`"},
        {R"({"flag":true,"name":"a","flag":true})", "duplicate field `flag`"},
        {R"({"other":1,"other":2,"flag":true,"name":"a"})", ""},
        {R"({"flag":"yes","name":"a"})", "invalid type: string \"yes\", expected a boolean"},
        {R"({"flag":true,"name":null})", "invalid type: null, expected a string"},
        {R"({"flag":true,"name":"a","small":256})", "invalid value: integer `256`, expected u8"},
        {R"({"flag":true,"name":"a","small":-1})", "invalid value: integer `-1`, expected u8"},
        {R"({"flag":true,"name":"a","small":5.5})", "invalid type: floating point `5.5`, expected u8"},
        {R"({"flag":true,"name":"a","small":5.0})", "invalid type: floating point `5.0`, expected u8"},
        {R"({"flag":true,"name":"a","small":"5"})", "invalid type: string \"5\", expected u8"},
        {R"({"flag":1,"name":7})", "invalid type: integer `1`, expected a boolean"},
        {R"("text")", "invalid type: string \"text\", expected struct Sample"},
        {R"(null)", "invalid type: null, expected struct Sample"},
        {R"({"name":[],"flag":true})", "invalid type: sequence, expected a string"},
        {R"({"name":{},"flag":true})", "invalid type: map, expected a string"},
    };
    for (const auto& c : cases) {
        auto parsed = parse_json(c.document);
        // Stops at a row whose document is not valid JSON, since the next step dereferences the
        // result.
        ASSERT_TRUE(parsed.ok()) << c.document;
        Sample sample;
        auto status = read_value(*parsed, sample);
        EXPECT_EQ(status.ok() ? "" : status.error(), c.error) << c.document;
    }
}

TEST(RecordReader, KeepsDefaultsForAbsentOptionalFields) {
    Sample sample;
    ASSERT_TRUE(read_value(parse_json(R"({"flag":true,"name":"x"})").value(), sample).ok());
    EXPECT_EQ(sample.small, 5);
    EXPECT_FALSE(sample.note.has_value());
    ASSERT_TRUE(
        read_value(parse_json(R"({"flag":true,"name":"x","note":"n","small":0})").value(), sample).ok());
    // The same sample is read a second time, so small going from 5 to 0 shows that a zero in the
    // document replaces the default.
    EXPECT_EQ(sample.small, 0);
    EXPECT_EQ(sample.note, "n");
}

TEST(JsonParsing, RefusesTrailingTextAndKeepsOrder) {
    EXPECT_TRUE(parse_json(" \n{\"a\":1}\r\n\t ").ok());
    EXPECT_FALSE(parse_json("{\"a\":1} x").ok());
    EXPECT_FALSE(parse_json("{\"a\":1}{}").ok());
    // A byte order mark is not skipped as white space is.
    EXPECT_FALSE(parse_json("\xEF\xBB\xBF{\"a\":1}").ok());
    EXPECT_FALSE(parse_json("").ok());
    auto parsed = parse_json(R"({"z":1,"a":2,"z":3})");
    ASSERT_TRUE(parsed.ok());
    // Both z entries survive parsing, which is what lets the record reader notice a duplicate
    // field.
    EXPECT_EQ(dump_compact(*parsed), R"({"z":1,"a":2,"z":3})");
    EXPECT_EQ(dump_pretty(parse_json(R"({"a":[1,{"b":null}],"c":[]})").value()),
              "{\n  \"a\": [\n    1,\n    {\n      \"b\": null\n    }\n  ],\n  \"c\": []\n}");
}

TEST(JsonParsing, RefusesDocumentsNestedTooDeepToWriteBack) {
    // A depth of 2 gives [[]].
    auto nested = [](size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    EXPECT_EQ(dump_compact(parse_json(nested(128)).value()), nested(128));
    EXPECT_EQ(parse_json(nested(129)).error(), "nesting deeper than 128 levels");
    // Far deeper input must end in the same error as 129 levels, not in an exhausted stack.
    EXPECT_EQ(parse_json(nested(100000)).error(), "nesting deeper than 128 levels");
    // Objects count as levels too: one object around 128 arrays makes 129.
    EXPECT_EQ(parse_json(R"({"a":)" + nested(128) + "}").error(), "nesting deeper than 128 levels");
}

}  // namespace
}  // namespace morvane
