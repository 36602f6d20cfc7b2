// lumivard-make-glyphs: renders the firmware's 256 glyphs from the font (the font
// fontconfig finds, or the file in LUMIVARD_FONT) and writes them as the built-in glyph table:
//
//   lumivard-make-glyphs TABLE.cpp TABLE.bin
//
// TABLE.cpp defines firmware::BuiltInGlyphs and firmware::BuiltInGlyphsSource for the firmware stand-ins
// that are compiled with it; TABLE.bin holds the same bytes for those that load them.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>

#include "firmware/font.h"

namespace {

std::string CString(const std::string& text)
{
    std::string quoted = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            quoted += '\\';
        }
        quoted += c;
    }
    return quoted + "\"";
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::cerr << "usage: lumivard-make-glyphs TABLE.cpp TABLE.bin\n";
        return 2;
    }
    std::string error;
    const auto font = firmware::Font::Find(&error);
    if (!font) {
        std::cerr << "lumivard-make-glyphs: " << error << '\n';
        return 1;
    }
    const firmware::GlyphTable& glyphs = font->Glyphs();

    std::ofstream table(argv[1], std::ios::trunc);
    table << "// The firmware's glyphs, rendered by lumivard-make-glyphs from " << font->Path() << "\n"
          << "// at " << font->PixelSize() << " pixels. Written at build time; do not edit.\n"
          << "#include \"firmware/glyph_text.h\"\n\n"
          << "namespace firmware {\n\n"
          << "const GlyphTableSource BuiltInGlyphsSource = {" << CString(font->Path()) << ", "
          << font->PixelSize() << ", " << font->Baseline() << "};\n\n"
          << "const GlyphTable BuiltInGlyphs = {{\n";
    for (int byte = 0; byte < 256; ++byte) {
        table << "    {";
        for (int row = 0; row < TextCellHeight; ++row) {
            const std::uint8_t* bits = glyphs.rows[byte][row];
            char cell[24];
            std::snprintf(cell, sizeof cell, "{%u,%u,%u},", bits[0], bits[1], bits[2]);
            table << cell;
        }
        table << "},\n";
    }
    table << "}};\n\n}  // namespace firmware\n";

    std::ofstream binary(argv[2], std::ios::binary | std::ios::trunc);
    binary.write(reinterpret_cast<const char*>(&glyphs), sizeof glyphs);
    if (!table.flush() || !binary.flush()) {
        std::cerr << "lumivard-make-glyphs: cannot write " << argv[1] << " or " << argv[2] << '\n';
        return 1;
    }
    return 0;
}
