/*
 * Wraps the built-in glyph table and its source's metrics in one shared Font, made on first use
 * and never freed.
 */
#include "firmware/font.h"

namespace firmware {

const Font& Font::BuiltIn()
{
    static const Font* const font = [] {
        auto* built = new Font();
        built->glyphs_ = &BuiltInGlyphs;
        built->path_ = BuiltInGlyphsSource.fontPath;
        built->pixelSize_ = BuiltInGlyphsSource.pixelSize;
        built->baseline_ = BuiltInGlyphsSource.baseline;
        return built;
    }();
    return *font;
}

}  // namespace firmware
