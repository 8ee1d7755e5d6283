#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "core/json.h"

namespace morvane {

// Readers of single values. Each refuses a value of another JSON type with
// "invalid type: {}, expected {}" and a number out of range with
// "invalid value: {}, expected {}". Records add their own overload next to their type.
Status read_value(const Json& value, bool& target);
Status read_value(const Json& value, std::string& target);
Status read_value(const Json& value, std::uint8_t& target);
Status read_value(const Json& value, std::uint64_t& target);
Status read_value(const Json& value, Json& target);

template <typename T>
Status read_value(const Json& value, std::optional<T>& target) {
    if (value.is_null()) {
        target.reset();
        return {};
    }
    T inner{};
    MORVANE_TRY_STATUS(read_value(value, inner));
    target = std::move(inner);
    return {};
}

template <typename T>
Status read_value(const Json& value, std::vector<T>& target) {
    if (!value.is_array()) return invalid_type(value, "a sequence");
    std::vector<T> items;
    items.reserve(value.size());
    for (const Json& element : value) {
        T item{};
        MORVANE_TRY_STATUS(read_value(element, item));
        items.push_back(std::move(item));
    }
    target = std::move(items);
    return {};
}

enum class Presence { Required, Optional };
enum class PositionalForm { Refused, Accepted };

// Reads one record: a JSON object whose known fields are read into targets.
// Unknown fields are ignored, a known field given twice is refused, required fields
// must be present, and errors come in document order with missing fields last.
// With PositionalForm::Accepted an array holding the fields in declaration order
// is read as well.
class RecordReader {
public:
    explicit RecordReader(std::string_view record_name, PositionalForm positional = PositionalForm::Refused);

    template <typename T>
    RecordReader& required(std::string_view key, T& target) {
        return add(key, Presence::Required, target);
    }
    // An absent optional field leaves its target as it was.
    template <typename T>
    RecordReader& optional(std::string_view key, T& target) {
        return add(key, Presence::Optional, target);
    }

    Status read(const Json& value) const;

private:
    struct Field {
        std::string_view key;
        Presence presence;
        std::function<Status(const Json&)> read;
    };

    template <typename T>
    RecordReader& add(std::string_view key, Presence presence, T& target) {
        m_fields.push_back(
            {key, presence, [&target](const Json& value) { return read_value(value, target); }});
        return *this;
    }

    Status read_object(const Json& value) const;
    Status read_array(const Json& value) const;

    std::string m_name;
    PositionalForm m_positional;
    std::vector<Field> m_fields;
};

// Reads a whole value of type T, using the read_value overloads.
template <typename T>
Result<T> read_as(const Json& value) {
    T target{};
    MORVANE_TRY_STATUS(read_value(value, target));
    return target;
}

}  // namespace morvane
