// The firmware's text: ISO 8859-5 bytes drawn one glyph per cell of 22 x 48 pixels, from a
// monospaced TrueType font with Cyrillic, rendered by FreeType.
//
// The display holds palette indices and cannot blend, so glyphs are rendered monochrome: a pixel
// is ink or it is not. Every glyph of the 256 bytes is rendered once, when the font is loaded;
// drawing is then copying cell masks, fast enough for many prints a screen and several screens
// a second.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "sim/display_memory.h"

namespace sim {

constexpr int GlyphCellWidth = 22, GlyphCellHeight = 48;

class Font {
public:
    // The font named by the environment variable LUMIVARD_FONT (a font file), or else the
    // monospaced outline font that fontconfig finds for "DejaVu Sans Mono" covering all of
    // ISO 8859-5. nullptr and the reason in *error when there is none.
    static std::unique_ptr<Font> Find(std::string* error);

    // The font in a file. nullptr and the reason in *error when it cannot be used.
    static std::unique_ptr<Font> Load(const std::string& path, std::string* error);

    // Draws the NUL-terminated ISO 8859-5 text with the first cell's top-left corner at (x, y).
    // With paintBackground, every cell is filled with `background` first; without it (the
    // transparent background, the usual case) only ink pixels are set. Bytes with no glyph (the
    // controls) draw nothing but take their cell. Whatever falls off the display is dropped.
    void Draw(Display& display, long x, long y, const char* iso88595Text, std::uint8_t foreground,
              bool paintBackground, std::uint8_t background) const;

    const std::string& Path() const { return path_; }
    int PixelSize() const { return pixelSize_; }
    // Rows from a cell's top to the baseline.
    int Baseline() const { return baseline_; }

private:
    // A glyph placed in its cell: bit (GlyphCellWidth - 1 - column) of rows[row] is ink.
    struct CellMask {
        std::array<std::uint32_t, GlyphCellHeight> rows{};
        bool empty = true;
    };

    Font() = default;
    static std::unique_ptr<Font> LoadFace(const std::string& path, int faceIndex, std::string* error);

    std::string path_;
    int pixelSize_ = 0;
    int baseline_ = 0;
    std::array<CellMask, 256> cells_{};
};

}  // namespace sim
