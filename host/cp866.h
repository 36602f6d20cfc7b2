// Russian texts are written in the source as UTF-8 and stored in the program in code page 866,
// converted while compiling: Cp866("...") is a constant, one byte per character.
#pragma once

#include <cstddef>

template <std::size_t Capacity>
struct Cp866Text {
    char bytes[Capacity];

    constexpr const char* c_str() const { return bytes; }
};

namespace cp866_detail {

// Not constexpr: reaching it while compiling is what turns a character without a code in
// code page 866 into a compile error.
inline char CharacterNotInCodePage866()
{
    return '?';
}

constexpr char FromCodePoint(unsigned codePoint)
{
    if (codePoint < 0x80) {
        return static_cast<char>(codePoint);
    }
    if (codePoint >= 0x410 && codePoint <= 0x43F) {  // А..Я, а..п
        return static_cast<char>(0x80 + (codePoint - 0x410));
    }
    if (codePoint >= 0x440 && codePoint <= 0x44F) {  // р..я
        return static_cast<char>(0xE0 + (codePoint - 0x440));
    }
    if (codePoint == 0x401) {  // Ё
        return static_cast<char>(0xF0);
    }
    if (codePoint == 0x451) {  // ё
        return static_cast<char>(0xF1);
    }
    return CharacterNotInCodePage866();
}

}  // namespace cp866_detail

// Decodes the UTF-8 literal and re-encodes it; the text is at most as long as the literal.
template <std::size_t Size>
constexpr Cp866Text<Size> Cp866(const char (&utf8)[Size])
{
    Cp866Text<Size> text{};
    std::size_t out = 0;
    for (std::size_t in = 0; in + 1 < Size;) {
        const auto lead = static_cast<unsigned char>(utf8[in]);
        unsigned codePoint = lead;
        if (lead >= 0xE0) {
            codePoint = ((lead & 0x0Fu) << 12) |
                        ((static_cast<unsigned char>(utf8[in + 1]) & 0x3Fu) << 6) |
                        (static_cast<unsigned char>(utf8[in + 2]) & 0x3Fu);
            in += 3;
        } else if (lead >= 0xC0) {
            codePoint = ((lead & 0x1Fu) << 6) | (static_cast<unsigned char>(utf8[in + 1]) & 0x3Fu);
            in += 2;
        } else {
            in += 1;
        }
        text.bytes[out++] = cp866_detail::FromCodePoint(codePoint);
    }
    return text;
}
