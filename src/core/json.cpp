/*
 * Parses text into ordered JSON values, writes them back, and words values for error messages.
 * parse_json runs the library's SAX parser over a builder whose callbacks attach each value to the
 * innermost open container; a callback that returns false ends the parse, and the reason waits in
 * the builder for parse_json to return. Because repeated keys survive, find_last_member walks an
 * object's members itself. invalid_type leans on describe_unexpected, which uses quoted_debug and
 * float_text for strings and floating point numbers.
 */
#include "core/json.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace morvane {
namespace {

// Copying, comparing and writing a value recurse once per level, so a document
// nested without bound (a website's answer is passed on whole) would overflow the
// stack. No document the launcher reads comes near this depth.
constexpr std::size_t kMaxNesting = 128;

// Builds an ordered value like nlohmann's own DOM parser, except that a repeated
// key is appended instead of overwriting the earlier member.
class DuplicateKeepingBuilder : public nlohmann::json_sax<Json> {
public:
    explicit DuplicateKeepingBuilder(Json& root) : m_root(root) {}

    bool null() override { return put(Json(nullptr)); }
    bool boolean(bool value) override { return put(Json(value)); }
    bool number_integer(number_integer_t value) override { return put(Json(value)); }
    bool number_unsigned(number_unsigned_t value) override { return put(Json(value)); }
    bool number_float(number_float_t value, const string_t&) override { return put(Json(value)); }
    bool string(string_t& value) override { return put(Json(std::move(value))); }
    bool binary(binary_t& value) override { return put(Json::binary(std::move(value))); }
    bool start_object(std::size_t) override { return open(Json::object()); }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open(Json::array()); }
    bool end_array() override { return close(); }
    // The key waits here until its value arrives. place() moves it out before a nested container
    // opens, so the keys inside that container can reuse the same slot.
    bool key(string_t& value) override {
        m_pending_key = std::move(value);
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error) override {
        m_error = error.what();
        return false;
    }

    const std::string& error() const { return m_error; }

private:
    // Places the value where the parser is and answers where it now lives.
    Json* place(Json value) {
        if (m_stack.empty()) {
            m_root = std::move(value);
            return &m_root;
        }
        Json& parent = *m_stack.back();
        if (parent.is_array()) {
            parent.push_back(std::move(value));
            return &parent.back();
        }
        // The object type is a vector of pairs with map functions on top. Its own emplace and
        // operator[] look for an existing key first, so the member is appended through the vector
        // base to keep duplicates.
        auto& members = static_cast<Json::object_t::Container&>(parent.get_ref<Json::object_t&>());
        members.emplace_back(std::move(m_pending_key), std::move(value));
        return &members.back().second;
    }
    bool put(Json value) {
        place(std::move(value));
        return true;
    }
    bool open(Json container) {
        // Checked before the container is placed: with 128 containers open, counting the root, the
        // 129th is refused. The parser does not call parse_error when a callback returns false, so
        // the message is set here.
        if (m_stack.size() >= kMaxNesting) {
            m_error = "nesting deeper than " + std::to_string(kMaxNesting) + " levels";
            return false;
        }
        m_stack.push_back(place(std::move(container)));
        return true;
    }
    bool close() {
        m_stack.pop_back();
        return true;
    }

    Json& m_root;
    // The open containers, innermost last, as pointers into the tree under m_root. They stay valid
    // because only the innermost container grows: a parent's vector cannot reallocate until the
    // child inside it has been closed and popped.
    std::vector<Json*> m_stack;
    std::string m_pending_key;
    std::string m_error;
};

// nlohmann prefixes its messages with an internal tag; the cause reads better without it.
std::string without_exception_tag(std::string message) {
    // "[json.exception.parse_error.101] parse error at ..." becomes "parse error at ...". The
    // builder's own nesting message has no bracket and passes unchanged.
    if (!message.empty() && message.front() == '[') {
        auto end = message.find("] ");
        if (end != std::string::npos) message.erase(0, end + 2);
    }
    return message;
}

std::string quoted_debug(const std::string& text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (c < 0x20 || c == 0x7f) {
                    char buffer[16];
                    std::snprintf(buffer, sizeof buffer, "\\u{%x}", c);
                    out += buffer;
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    return out + "\"";
}

// Gives the shortest text that reads back as the same number: 0.1 stops at one digit, 0.25 at two.
// Seventeen digits are enough for every double, so the last round always leaves a usable buffer.
std::string float_text(double value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
    char buffer[64];
    for (int precision = 1; precision <= 17; ++precision) {
        std::snprintf(buffer, sizeof buffer, "%.*g", precision, value);
        if (std::strtod(buffer, nullptr) == value) break;
    }
    std::string text = buffer;
    // A whole number such as 5 prints as "5" and gets ".0", so it cannot be mistaken for an
    // integer; "1e+20" already shows its kind.
    if (text.find_first_of(".eE") == std::string::npos) text += ".0";
    return text;
}

}  // namespace

Result<Json> parse_json(std::string_view text) {
    // nlohmann skips a leading byte-order mark silently; a document that starts with
    // one is not plain JSON, so it is refused like any other stray character.
    if (text.substr(0, 3) == "\xEF\xBB\xBF")
        return make_error("syntax error at line 1, column 1: unexpected byte-order mark");
    Json root;
    DuplicateKeepingBuilder builder(root);
    bool parsed = Json::sax_parse(text.begin(), text.end(), &builder, nlohmann::detail::input_format_t::json,
                                  /*strict=*/true, /*ignore_comments=*/false);
    if (!parsed) return make_error(without_exception_tag(builder.error()));
    return root;
}

// Null when the value is no object or lacks the key. The result points into the object, so it must
// not outlive it or a change to its members.
const Json* find_last_member(const Json& object, std::string_view key) {
    if (!object.is_object()) return nullptr;
    const Json* found = nullptr;
    for (const auto& [name, value] : object.get_ref<const Json::object_t&>())
        if (name == key) found = &value;
    return found;
}

std::string dump_pretty(const Json& value) {
    // The library's default handler throws on invalid UTF-8; replacing the bad bytes lets any
    // string be written.
    return value.dump(2, ' ', false, Json::error_handler_t::replace);
}

std::string dump_compact(const Json& value) {
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string describe_unexpected(const Json& value) {
    switch (value.type()) {
        case Json::value_t::null:
            return "null";
        case Json::value_t::boolean:
            return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
        // The parser stores -5 as a signed integer and 5 as an unsigned one, so both cases are
        // needed to name whole numbers.
        case Json::value_t::number_integer:
            return "integer `" + std::to_string(value.get<std::int64_t>()) + "`";
        case Json::value_t::number_unsigned:
            return "integer `" + std::to_string(value.get<std::uint64_t>()) + "`";
        case Json::value_t::number_float:
            return "floating point `" + float_text(value.get<double>()) + "`";
        case Json::value_t::string:
            return "string " + quoted_debug(value.get_ref<const std::string&>());
        case Json::value_t::array:
            return "sequence";
        case Json::value_t::object:
            return "map";
        default:
            return "unexpected value";
    }
}

Error invalid_type(const Json& value, std::string_view expected) {
    return make_error("invalid type: " + describe_unexpected(value) + ", expected " + std::string(expected));
}

}  // namespace morvane
