// The glyph table's maker: ISO 8859-5 bytes rendered one glyph per text cell (platform/display.h)
// from a monospaced TrueType font with Cyrillic, by FreeType. A desktop tool: the firmware
// stand-ins draw from the table (firmware/glyph_text.h), never from a font.
//
// The display holds palette indices and cannot blend, so glyphs are rendered monochrome: a pixel
// is ink or it is not. Every glyph of the 256 bytes is rendered once, into a GlyphTable
// (firmware/glyph_text.h). Every stand-in of the firmware draws with the table that
// lumivard-make-glyphs rendered when the program was built (firmware::BuiltInGlyphs), so that all
// draw the same pixels; a font file named in LUMIVARD_FONT is rendered when a run starts.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "firmware/glyph_text.h"

namespace firmware {

class Font {
public:
    // The font named by the environment variable LUMIVARD_FONT (a font file), or else the
    // monospaced outline font that fontconfig finds for "DejaVu Sans Mono" covering all of
    // ISO 8859-5. nullptr and the reason in *error when there is none.
    static std::unique_ptr<Font> Find(std::string* error);

    // The font in a file. nullptr and the reason in *error when it cannot be used.
    static std::unique_ptr<Font> Load(const std::string& path, std::string* error);

    const GlyphTable& Glyphs() const { return *rendered_; }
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
};

}  // namespace firmware
