/*
 * Converts between bytes and Base64 text, three bytes to four digits at a time, through a 24-bit
 * group filled from the high end. Both directions rest on one alphabet, from which the decode
 * table is computed at compile time.
 */
#include "core/base64.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace morvane {
namespace {

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr int kNotInAlphabet = -1;

constexpr std::array<int, 256> make_decode_table() {
    std::array<int, 256> table{};
    // Without this fill, characters outside the alphabet would keep 0 and decode like 'A'.
    table.fill(kNotInAlphabet);
    for (size_t index = 0; index < kAlphabet.size(); ++index)
        table[static_cast<unsigned char>(kAlphabet[index])] = static_cast<int>(index);
    return table;
}

constexpr std::array<int, 256> kDecodeTable = make_decode_table();

}  // namespace

std::string base64_encode(std::string_view bytes) {
    std::string text;
    text.reserve((bytes.size() + 2) / 3 * 4);
    for (size_t index = 0; index < bytes.size(); index += 3) {
        const size_t count = std::min<size_t>(3, bytes.size() - index);
        std::uint32_t group = 0;
        for (size_t offset = 0; offset < 3; ++offset)
            group = (group << 8) | (offset < count ? static_cast<unsigned char>(bytes[index + offset]) : 0u);
        // A group of count bytes gives count + 1 digits, and '=' fills the rest. The single byte
        // "M" (0x4D) makes group 0x4D0000, digits 19 and 16, hence "TQ==".
        for (size_t digit = 0; digit < 4; ++digit)
            text.push_back(digit <= count ? kAlphabet[(group >> (18 - 6 * digit)) & 0x3f] : '=');
    }
    return text;
}

std::optional<std::string> base64_decode(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    // Only the last group may be shorter. An '=' anywhere else is looked up as a digit and
    // refused.
    const size_t padding = text.ends_with("==") ? 2 : text.ends_with("=") ? 1 : 0;
    std::string bytes;
    bytes.reserve(text.size() / 4 * 3);
    for (size_t index = 0; index < text.size(); index += 4) {
        const bool last = index + 4 == text.size();
        const size_t digits = last ? 4 - padding : 4;
        std::uint32_t group = 0;
        for (size_t offset = 0; offset < 4; ++offset) {
            int value = offset < digits ? kDecodeTable[static_cast<unsigned char>(text[index + offset])] : 0;
            if (value == kNotInAlphabet) return std::nullopt;
            group = (group << 6) | static_cast<std::uint32_t>(value);
        }
        // "TQ==" has two digits, so one byte is taken. "TR==" leaves 0x1000 in the low 16 bits and
        // is refused.
        const size_t count = digits - 1;
        // Bits below the last whole byte must be zero, or two texts would give the same bytes.
        if (count < 3 && (group & ((1u << (8 * (3 - count))) - 1)) != 0) return std::nullopt;
        for (size_t offset = 0; offset < count; ++offset)
            bytes.push_back(static_cast<char>((group >> (16 - 8 * offset)) & 0xff));
    }
    return bytes;
}

}  // namespace morvane
