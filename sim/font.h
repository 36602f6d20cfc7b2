// The firmware's text: ISO 8859-5 bytes drawn one glyph per cell of 22 x 48 pixels, from a
// monospaced TrueType font with Cyrillic, rendered by FreeType.
//
// The display holds palette indices and cannot blend, so glyphs are rendered monochrome: a pixel
// is ink or it is not. Every glyph of the 256 bytes is rendered once, into a GlyphTable
// (sim/glyph_text.h). The simulator's firmware draws with the table that lumivard-make-glyphs
// rendered when the program was built (Font::BuiltIn), so that every stand-in of the firmware
// draws the same pixels; a font file named in LUMIVARD_FONT is rendered when the run starts.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "sim/display_memory.h"
#include "sim/glyph_text.h"

namespace sim {

class Font {
public:
    // The glyphs rendered at build time from the font that Find found then.
    static const Font& BuiltIn();

    // The font named by the environment variable LUMIVARD_FONT (a font file), or else the
    // monospaced outline font that fontconfig finds for "DejaVu Sans Mono" covering all of
    // ISO 8859-5. nullptr and the reason in *error when there is none.
    static std::unique_ptr<Font> Find(std::string* error);

    // The font in a file. nullptr and the reason in *error when it cannot be used.
    static std::unique_ptr<Font> Load(const std::string& path, std::string* error);

    // Draws the NUL-terminated ISO 8859-5 text as DrawGlyphText does.
    void Draw(Display& display, long x, long y, const char* iso88595Text, std::uint8_t foreground,
              bool paintBackground, std::uint8_t background) const
    {
        DrawGlyphText(display, Glyphs(), x, y, iso88595Text, foreground, paintBackground, background);
    }

    const GlyphTable& Glyphs() const { return *glyphs_; }
    const std::string& Path() const { return path_; }
    int PixelSize() const { return pixelSize_; }
    // Rows from a cell's top to the baseline.
    int Baseline() const { return baseline_; }

private:
    Font() = default;
    static std::unique_ptr<Font> LoadFace(const std::string& path, int faceIndex, std::string* error);

    std::string path_;
    int pixelSize_ = 0;
    int baseline_ = 0;
    std::unique_ptr<GlyphTable> rendered_;
    const GlyphTable* glyphs_ = nullptr;
};

}  // namespace sim
