#include "trust/canonical_json.h"

#include <algorithm>
#include <vector>

namespace morvane {
namespace {

void write_string(std::string& out, const std::string& text) {
    out.push_back('"');
    for (char c : text) {
        if (c == '"' || c == '\\') out.push_back('\\');
        out.push_back(c);
    }
    out.push_back('"');
}

Status write_value(std::string& out, const Json& value);

Status write_object(std::string& out, const Json& value) {
    using Member = std::pair<const std::string*, const Json*>;
    std::vector<Member> members;
    for (const auto& [name, member] : value.get_ref<const Json::object_t&>())
        members.emplace_back(&name, &member);
    std::sort(members.begin(), members.end(),
              [](const Member& a, const Member& b) { return *a.first < *b.first; });
    for (size_t i = 1; i < members.size(); ++i)
        if (*members[i].first == *members[i - 1].first)
            return make_error("the name " + dump_compact(Json(*members[i].first)) + " is given twice");
    out.push_back('{');
    for (const Member& member : members) {
        if (out.back() != '{') out.push_back(',');
        write_string(out, *member.first);
        out.push_back(':');
        MORVANE_TRY_STATUS(write_value(out, *member.second));
    }
    out.push_back('}');
    return {};
}

Status write_array(std::string& out, const Json& value) {
    out.push_back('[');
    for (const Json& item : value) {
        if (out.back() != '[') out.push_back(',');
        MORVANE_TRY_STATUS(write_value(out, item));
    }
    out.push_back(']');
    return {};
}

Status write_value(std::string& out, const Json& value) {
    switch (value.type()) {
        case Json::value_t::object:
            return write_object(out, value);
        case Json::value_t::array:
            return write_array(out, value);
        case Json::value_t::string:
            write_string(out, value.get_ref<const std::string&>());
            return {};
        case Json::value_t::number_integer:
            out += std::to_string(value.get<std::int64_t>());
            return {};
        case Json::value_t::number_unsigned:
            out += std::to_string(value.get<std::uint64_t>());
            return {};
        case Json::value_t::boolean:
            out += value.get<bool>() ? "true" : "false";
            return {};
        case Json::value_t::null:
            out += "null";
            return {};
        default:
            return make_error("the number " + dump_compact(value) + " is not an integer");
    }
}

}  // namespace

Result<std::string> canonical_json(const Json& value) {
    std::string out;
    MORVANE_TRY_STATUS(write_value(out, value));
    return out;
}

}  // namespace morvane
