/*
 * Reads JSON values into typed targets. RecordReader pairs each known key with a function that
 * calls the read_value overload for its target, then matches an object's members by key or an
 * array's elements by position. The first error ends the reading, and targets filled before it
 * keep their new values.
 */
#include "core/record_reader.h"

namespace morvane {
namespace {

// Shared by the unsigned readers; `expected` is the type name used in the error text. For u8, 255
// is stored and 256 refused, while for u64 the range test cannot fail.
template <typename Unsigned>
Status read_unsigned(const Json& value, Unsigned& target, std::string_view expected) {
    if (value.is_number_unsigned()) {
        auto number = value.get<std::uint64_t>();
        if (number > std::numeric_limits<Unsigned>::max())
            return make_error("invalid value: integer `" + std::to_string(number) + "`, expected " +
                              std::string(expected));
        target = static_cast<Unsigned>(number);
        return {};
    }
    // is_number_integer is also true for unsigned numbers, so this test has to come second. A
    // parsed -1 lands here and is called an invalid value, whereas 1.5 goes on to be an invalid
    // type.
    if (value.is_number_integer())
        return make_error("invalid value: integer `" + std::to_string(value.get<std::int64_t>()) +
                          "`, expected " + std::string(expected));
    return invalid_type(value, expected);
}

}  // namespace

Status read_value(const Json& value, bool& target) {
    if (!value.is_boolean()) return invalid_type(value, "a boolean");
    target = value.get<bool>();
    return {};
}

Status read_value(const Json& value, std::string& target) {
    if (!value.is_string()) return invalid_type(value, "a string");
    target = value.get_ref<const std::string&>();
    return {};
}

Status read_value(const Json& value, std::uint8_t& target) {
    return read_unsigned(value, target, "u8");
}

Status read_value(const Json& value, std::uint64_t& target) {
    return read_unsigned(value, target, "u64");
}

Status read_value(const Json& value, Json& target) {
    target = value;
    return {};
}

RecordReader::RecordReader(std::string_view record_name, PositionalForm positional)
    : m_name(record_name), m_positional(positional) {}

Status RecordReader::read(const Json& value) const {
    if (value.is_object()) return read_object(value);
    if (value.is_array() && m_positional == PositionalForm::Accepted) return read_array(value);
    return invalid_type(value, "struct " + m_name);
}

Status RecordReader::read_object(const Json& value) const {
    // Runs parallel to m_fields. A field is marked by its key alone, so a repeat is refused before
    // its second value is read.
    std::vector<bool> seen(m_fields.size(), false);
    for (const auto& [key, member] : value.get_ref<const Json::object_t&>()) {
        for (size_t index = 0; index < m_fields.size(); ++index) {
            if (m_fields[index].key != key) continue;
            if (seen[index]) return make_error("duplicate field `" + key + "`");
            seen[index] = true;
            MORVANE_TRY_STATUS(m_fields[index].read(member));
            break;
        }
    }
    for (size_t index = 0; index < m_fields.size(); ++index)
        if (!seen[index] && m_fields[index].presence == Presence::Required)
            return make_error("missing field `" + std::string(m_fields[index].key) + "`");
    return {};
}

Status RecordReader::read_array(const Json& value) const {
    const size_t count = value.size();
    for (size_t index = 0; index < m_fields.size(); ++index) {
        // Elements may be missing only for optional fields. The loop goes on instead of stopping,
        // because a required field declared after an optional one must still be reported.
        if (index >= count) {
            if (m_fields[index].presence == Presence::Required)
                return make_error("invalid length " + std::to_string(count) + ", expected struct " + m_name +
                                  " with " + std::to_string(m_fields.size()) + " elements");
            continue;
        }
        MORVANE_TRY_STATUS(m_fields[index].read(value[index]));
    }
    // Tested after the elements are read, so a bad element is reported before the excess length.
    if (count > m_fields.size())
        return make_error("invalid length " + std::to_string(count) + ", expected fewer elements in array");
    return {};
}

}  // namespace morvane
