#pragma once

#include <concepts>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include "core/json.h"
#include "core/record_reader.h"

namespace morvane {

// Writers of single values, the counterparts of read_value. A record is written by the
// to_json overload next to its type.
template <typename T>
Json write_value(const T& value);
template <typename T>
Json write_value(const std::optional<T>& value);
template <typename T>
Json write_value(const std::vector<T>& values);

template <typename T>
Json write_value(const T& value) {
    if constexpr (requires {
                      { to_json(value) } -> std::same_as<Json>;
                  })
        return to_json(value);
    else
        return Json(value);
}

// The one place where "none" becomes null: records never stand in "" or 0 for it.
template <typename T>
Json write_value(const std::optional<T>& value) {
    return value ? write_value(*value) : Json(nullptr);
}

template <typename T>
Json write_value(const std::vector<T>& values) {
    Json list = Json::array();
    for (const T& value : values) list.push_back(write_value(value));
    return list;
}

template <typename T>
inline constexpr bool kIsOptional = false;
template <typename T>
inline constexpr bool kIsOptional<std::optional<T>> = true;

// How an empty std::optional member is written; other members are always written.
enum class WhenAbsent { WrittenAsNull, LeftOut };

// One field of a record: its key, its member, whether reading needs it, and how
// writing treats it when it holds nothing.
template <typename Record, typename Member>
struct RecordField {
    std::string_view key;
    Member Record::*member;
    Presence presence;
    WhenAbsent when_absent;
};

template <typename Record, typename Member>
constexpr RecordField<Record, Member> required_field(std::string_view key, Member Record::*member) {
    return {key, member, Presence::Required, WhenAbsent::WrittenAsNull};
}

// A field that may be missing when read, leaving the member as it was.
template <typename Record, typename Member>
constexpr RecordField<Record, Member> optional_field(std::string_view key, Member Record::*member,
                                                     WhenAbsent when_absent = WhenAbsent::WrittenAsNull) {
    return {key, member, Presence::Optional, when_absent};
}

// A record's fields, declared once in the order they are written; reading and writing
// both follow it. The name is the one the reader's failure texts give.
template <typename Record, typename... Members>
struct RecordLayout {
    constexpr RecordLayout(std::string_view record_name, RecordField<Record, Members>... record_fields)
        : name(record_name), fields(record_fields...) {}

    std::string_view name;
    std::tuple<RecordField<Record, Members>...> fields;
};

// Reads the record with the rules and failure texts of RecordReader.
template <typename Record, typename... Members>
Status read_record(const Json& value, Record& target, const RecordLayout<Record, Members...>& layout) {
    RecordReader reader(layout.name);
    std::apply(
        [&](const auto&... field) {
            ((field.presence == Presence::Required ? reader.required(field.key, target.*field.member)
                                                   : reader.optional(field.key, target.*field.member)),
             ...);
        },
        layout.fields);
    return reader.read(value);
}

// Writes the record as an object with its keys in declaration order.
template <typename Record, typename... Members>
Json write_record(const Record& source, const RecordLayout<Record, Members...>& layout) {
    Json object = Json::object();
    auto write_field = [&](const auto& field) {
        const auto& value = source.*field.member;
        if constexpr (kIsOptional<std::remove_cvref_t<decltype(value)>>)
            if (!value.has_value() && field.when_absent == WhenAbsent::LeftOut) return;
        object[std::string(field.key)] = write_value(value);
    };
    std::apply([&](const auto&... field) { (write_field(field), ...); }, layout.fields);
    return object;
}

}  // namespace morvane
