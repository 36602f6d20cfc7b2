// The firmware's palette words: how the 16 words that the program installs become colours.
//
// A word is 16 bits:
//
//   bits 15-14  opacity: 0 is transparent (drawing with the colour leaves the pixels as they are),
//               anything else is opaque (the display holds indices, it cannot blend)
//   bits 13-8   luminance Y, 0..63, spread over 0..255
//   bits 7-4    Cb, a signed 4-bit step, -8..7
//   bits 3-0    Cr, a signed 4-bit step, -8..7
//
// Decoding is YCbCr (BT.601, full range) with two firmware rules:
//
// - A chroma step is 32 in 8-bit units, a quarter of the half range, so that 4-bit chroma can
//   reach the edge of the colour cube: the largest steps clip there, which is how the program's
//   words get saturated red, green and blue.
// - A luminance floor of 7 per step of the larger chroma: Y = max(Y, 7 * max(|Cb|, |Cr|)). The
//   program's colour words all have luminance 0, and chroma on zero luminance would decode to
//   near black; the floor lifts a strong colour to where it shows, while a grey (no chroma)
//   keeps its luminance, so 0xC000 stays black and reads on every colour the program puts
//   under it.
//
// The program's words, index 0..15, decode to:
//
//   0x3F00 transparent (every text's background)      0xC022 (104,   0, 127)
//   0xC003 (156,   0,  21)                            0xC044 (207,   0, 255)
//   0xC007 (255,   0,  49) red                        0xCA00 ( 40,  40,  40)
//   0xC080 ( 56, 144,   0) dark green                 0xD000 ( 64,  64,  64)
//   0xC088 (  0, 255,   0) light green                0xDC00 (113, 113, 113)
//   0xC010 (  7,   0,  64)                            0xFF00 (255, 255, 255) light box, light text
//   0xC020 ( 14,   0, 127) screen background          0xC000 (  0,   0,   0) dark text
//   0xC070 ( 49,   0, 255) blue
//   0xE070 (129,  52, 255)
#pragma once

#include <cstdint>

#include "sim/display_memory.h"

namespace sim {

bool IsTransparentWord(std::uint16_t word);

// The colour of an opaque word; a transparent word decodes as if it were opaque.
Rgb DecodePaletteWord(std::uint16_t word);

}  // namespace sim
