// The firmware's character set: the host draws text in ISO 8859-5.
#pragma once

namespace firmware {

// The Unicode code point of an ISO 8859-5 byte.
constexpr char32_t Iso88595ToUnicode(unsigned char byte)
{
    if (byte < 0xA1) {
        return byte;  // ASCII, the C1 controls and the no-break space are Latin-1 positions
    }
    if (byte == 0xAD) {
        return 0x00AD;  // soft hyphen
    }
    if (byte == 0xF0) {
        return 0x2116;  // numero sign
    }
    if (byte == 0xFD) {
        return 0x00A7;  // section sign
    }
    return 0x0400 + (byte - 0xA0);  // Ё..Џ, А..я, ё..џ
}

}  // namespace firmware
