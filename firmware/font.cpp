#include "firmware/font.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <type_traits>
#include <vector>

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include "firmware/host_file.h"
#include "firmware/iso8859_5.h"

namespace firmware {

namespace {

struct LibraryCloser {
    void operator()(FT_Library library) const { FT_Done_FreeType(library); }
};
struct FaceCloser {
    void operator()(FT_Face face) const { FT_Done_Face(face); }
};
struct ConfigCloser {
    void operator()(FcConfig* config) const { FcConfigDestroy(config); }
};
struct PatternCloser {
    void operator()(FcPattern* pattern) const { FcPatternDestroy(pattern); }
};
struct CharSetCloser {
    void operator()(FcCharSet* charSet) const { FcCharSetDestroy(charSet); }
};
struct FontSetCloser {
    void operator()(FcFontSet* fontSet) const { FcFontSetDestroy(fontSet); }
};

using LibraryHandle = std::unique_ptr<std::remove_pointer_t<FT_Library>, LibraryCloser>;
using FaceHandle = std::unique_ptr<std::remove_pointer_t<FT_Face>, FaceCloser>;

// C0 and C1 controls have no glyph: the firmware skips them and moves on one cell.
bool IsControl(char32_t codePoint)
{
    return codePoint < 0x20 || (codePoint >= 0x7F && codePoint < 0xA0);
}

// Whether pixel (column, row) of a rendered glyph is ink. A mono bitmap is one bit a pixel; a
// grey one (a font whose glyphs FreeType could not render mono) is cut at half coverage.
bool IsInk(const FT_Bitmap& bitmap, unsigned column, unsigned row)
{
    const int pitch = bitmap.pitch;
    const unsigned char* line = pitch >= 0
        ? bitmap.buffer + static_cast<std::size_t>(row) * static_cast<std::size_t>(pitch)
        : bitmap.buffer + static_cast<std::size_t>(bitmap.rows - 1 - row) * static_cast<std::size_t>(-pitch);
    if (bitmap.pixel_mode == FT_PIXEL_MODE_MONO) {
        return (line[column / 8] & (0x80 >> (column % 8))) != 0;
    }
    if (bitmap.pixel_mode == FT_PIXEL_MODE_GRAY) {
        return line[column] >= 128;
    }
    return false;
}

// Where a glyph's ink of `extent` pixels starting at `start` goes in a cell of `cell` pixels: as
// placed when it fits, else moved in by the least amount that makes it fit (a glyph such as Ђ
// overhangs its advance by a pixel), so that no glyph reaches into a neighbour's cell.
int FitInCell(int start, int extent, int cell)
{
    if (extent >= cell) {
        return start;
    }
    return std::clamp(start, 0, cell - extent);
}

// The ISO 8859-5 repertoire, for asking fontconfig for a font that covers all of it.
std::unique_ptr<FcCharSet, CharSetCloser> Iso88595CharSet()
{
    std::unique_ptr<FcCharSet, CharSetCloser> charSet(FcCharSetCreate());
    for (int byte = 0; byte < 256; ++byte) {
        const char32_t codePoint = Iso88595ToUnicode(static_cast<unsigned char>(byte));
        if (!IsControl(codePoint) && codePoint != 0x20 && codePoint != 0xA0 && codePoint != 0xAD) {
            FcCharSetAddChar(charSet.get(), static_cast<FcChar32>(codePoint));
        }
    }
    return charSet;
}

// The largest font file read: far above any font with Cyrillic, far below a mistake such as a
// disk image.
constexpr std::uint64_t MaxFontFileSize = std::uint64_t{256} << 20;

// The whole of a font file, read by us rather than FreeType, so that the system's reason for a
// file that cannot be read is told, and a FIFO or a device is refused without being opened.
bool ReadFontFile(const std::string& path, std::vector<unsigned char>* bytes, std::string* why)
{
    return ReadRegularFile(
        path,
        [](std::uint64_t size, std::string* tooLarge) {
            if (size > MaxFontFileSize) {
                *tooLarge = "it holds " + std::to_string(size) + " bytes, more than a font file";
                return false;
            }
            return true;
        },
        bytes, why);
}

// FreeType's own words for its errors, which FT_Error_String gives only in a build that keeps
// them: the list from its header, in the form that header offers for making one.
#undef FTERRORS_H_
#define FT_ERRORDEF(e, v, s) {e, s},
#define FT_ERROR_START_LIST {
#define FT_ERROR_END_LIST {0, nullptr}};
const struct {
    int code;
    const char* text;
} FreeTypeErrors[] =
#include FT_ERRORS_H

std::string FreeTypeError(FT_Error code)
{
    if (const char* text = FT_Error_String(code)) {
        return text;
    }
    for (const auto& known : FreeTypeErrors) {
        if (known.text != nullptr && known.code == code) {
            std::string text = known.text;
            return text;
        }
    }
    return "FreeType error " + std::to_string(code);
}

}  // namespace

namespace {

// Why a face cannot draw the camera's text, or nullptr: it must be an outline font with a Unicode
// map and metrics to size it by.
const char* UnusableFace(FT_Face face)
{
    if (!FT_IS_SCALABLE(face)) {
        return "not an outline font";
    }
    if (FT_Select_Charmap(face, FT_ENCODING_UNICODE) != 0) {
        return "no Unicode character map";
    }
    if (face->units_per_EM <= 0 || face->max_advance_width <= 0 ||
        static_cast<long>(face->ascender) - face->descender <= 0) {
        return "no usable metrics";
    }
    return nullptr;
}

// The largest size whose widest advance fits the cell's width and whose line (ascender to
// descender) fits its height, set on `face`, with its ascender and descender in pixels; 0 for
// none. For DejaVu Sans Mono (advance 0.6 em) the width decides: 36 pixels, an advance of
// exactly 22 once hinted.
int SetFittingSize(FT_Face face, long* ascender, long* descender)
{
    const long unitsPerEm = face->units_per_EM;
    const long heightUnits = static_cast<long>(face->ascender) - face->descender;
    int size = static_cast<int>(std::min(TextCellWidth * unitsPerEm / face->max_advance_width,
                                         TextCellHeight * unitsPerEm / heightUnits));
    for (; size > 0; --size) {
        if (FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(size)) != 0) {
            continue;
        }
        const FT_Size_Metrics& metrics = face->size->metrics;
        *ascender = (metrics.ascender + 32) >> 6;
        *descender = (-metrics.descender + 32) >> 6;
        if (((metrics.max_advance + 32) >> 6) <= TextCellWidth && *ascender + *descender <= TextCellHeight) {
            return size;
        }
    }
    return 0;
}

// The glyph of ISO 8859-5 byte `byte` into its cell: the advance centred in the cell, the ink
// where the font puts it relative to the pen, on `baseline`. Nothing for a control character,
// a space, or a character the font lacks: nothing, rather than a box that the camera never
// shows.
void RenderGlyph(FT_Face face, unsigned char byte, int baseline, std::uint8_t (&cell)[TextCellHeight][3])
{
    const char32_t codePoint = Iso88595ToUnicode(byte);
    if (IsControl(codePoint)) {
        return;
    }
    const FT_UInt glyphIndex = FT_Get_Char_Index(face, codePoint);
    if (glyphIndex == 0 || FT_Load_Glyph(face, glyphIndex, FT_LOAD_TARGET_MONO) != 0 ||
        FT_Render_Glyph(face->glyph, FT_RENDER_MODE_MONO) != 0) {
        return;
    }
    const FT_GlyphSlot slot = face->glyph;
    const FT_Bitmap& bitmap = slot->bitmap;
    const int width = static_cast<int>(bitmap.width);
    const int height = static_cast<int>(bitmap.rows);
    const int pen = (TextCellWidth - static_cast<int>((slot->advance.x + 32) >> 6)) / 2;
    const int left = FitInCell(pen + slot->bitmap_left, width, TextCellWidth);
    const int top = FitInCell(baseline - slot->bitmap_top, height, TextCellHeight);
    for (int row = 0; row < height; ++row) {
        const int cellRow = top + row;
        if (cellRow < 0 || cellRow >= TextCellHeight) {
            continue;
        }
        for (int column = 0; column < width; ++column) {
            const int cellColumn = left + column;
            if (cellColumn < 0 || cellColumn >= TextCellWidth ||
                !IsInk(bitmap, static_cast<unsigned>(column), static_cast<unsigned>(row))) {
                continue;
            }
            const int bit = TextCellWidth - 1 - cellColumn;
            cell[cellRow][bit / 8] |= static_cast<std::uint8_t>(1u << (bit % 8));
        }
    }
}

// What fontconfig is asked for: DejaVu Sans Mono, or the nearest monospaced outline font that
// covers `charSet`.
std::unique_ptr<FcPattern, PatternCloser> MonospacedPattern(FcConfig* config, const FcCharSet* charSet)
{
    std::unique_ptr<FcPattern, PatternCloser> pattern(FcNameParse(reinterpret_cast<const FcChar8*>("DejaVu Sans Mono")));
    if (!pattern) {
        return pattern;
    }
    FcPatternAddInteger(pattern.get(), FC_SPACING, FC_MONO);
    FcPatternAddBool(pattern.get(), FC_OUTLINE, FcTrue);
    FcPatternAddCharSet(pattern.get(), FC_CHARSET, const_cast<FcCharSet*>(charSet));
    FcConfigSubstitute(config, pattern.get(), FcMatchPattern);
    FcDefaultSubstitute(pattern.get());
    return pattern;
}

// The file of a font that fontconfig found, when it really is monospaced, an outline and covers
// `charSet` (its nearest match is only the nearest); nullptr otherwise.
const char* CandidateFile(FcPattern* candidate, const FcCharSet* charSet, int* faceIndex)
{
    int spacing = 0;
    FcBool outline = FcFalse;
    FcCharSet* coverage = nullptr;
    FcChar8* file = nullptr;
    if (FcPatternGetInteger(candidate, FC_SPACING, 0, &spacing) != FcResultMatch || spacing != FC_MONO ||
        FcPatternGetBool(candidate, FC_OUTLINE, 0, &outline) != FcResultMatch || !outline ||
        FcPatternGetCharSet(candidate, FC_CHARSET, 0, &coverage) != FcResultMatch ||
        !FcCharSetIsSubset(charSet, coverage) || FcPatternGetString(candidate, FC_FILE, 0, &file) != FcResultMatch) {
        return nullptr;
    }
    *faceIndex = 0;
    FcPatternGetInteger(candidate, FC_INDEX, 0, faceIndex);
    return reinterpret_cast<const char*>(file);
}

}  // namespace

std::unique_ptr<Font> Font::Load(const std::string& path, std::string* error)
{
    return LoadFace(path, 0, error);
}

std::unique_ptr<Font> Font::LoadFace(const std::string& path, int faceIndex, std::string* error)
{
    const auto fail = [&](const std::string& why) {
        if (error != nullptr) {
            *error = "cannot use the font '" + path + "': " + why;
        }
        return std::unique_ptr<Font>();
    };

    // Kept until the face is done with: FreeType reads the font from it.
    std::vector<unsigned char> file;
    std::string why;
    if (!ReadFontFile(path, &file, &why)) {
        return fail(why);
    }
    FT_Library rawLibrary = nullptr;
    if (const FT_Error code = FT_Init_FreeType(&rawLibrary)) {
        return fail("FreeType does not start: " + FreeTypeError(code));
    }
    const LibraryHandle library(rawLibrary);
    FT_Face rawFace = nullptr;
    if (const FT_Error code = FT_New_Memory_Face(library.get(), file.data(), static_cast<FT_Long>(file.size()),
                                                 faceIndex, &rawFace)) {
        return fail(FreeTypeError(code));
    }
    const FaceHandle face(rawFace);
    if (const char* unusable = UnusableFace(face.get())) {
        return fail(unusable);
    }
    long ascender = 0;
    long descender = 0;
    const int size = SetFittingSize(face.get(), &ascender, &descender);
    if (size <= 0) {
        return fail("no size fits a 22 x 48 cell");
    }

    std::unique_ptr<Font> font(new Font());
    font->rendered_ = std::make_unique<GlyphTable>();
    font->path_ = path;
    font->pixelSize_ = size;
    // The line centred in the cell: the same baseline for every glyph.
    font->baseline_ = static_cast<int>((TextCellHeight - ascender - descender) / 2 + ascender);
    for (int byte = 0; byte < 256; ++byte) {
        RenderGlyph(face.get(), static_cast<unsigned char>(byte), font->baseline_, font->rendered_->rows[byte]);
    }
    return font;
}

std::unique_ptr<Font> Font::Find(std::string* error)
{
    const char* named = std::getenv("LUMIVARD_FONT");
    if (named != nullptr && named[0] != '\0') {
        return Load(named, error);
    }

    const auto fail = [&](const std::string& why) {
        if (error != nullptr) {
            *error = why;
        }
        return std::unique_ptr<Font>();
    };
    // A configuration of our own, destroyed when done. FcInit's shared one would live until
    // FcFini, which only the process's owner may call, and a sanitizer build reports it as a leak.
    const std::unique_ptr<FcConfig, ConfigCloser> config(FcInitLoadConfigAndFonts());
    if (!config) {
        return fail("fontconfig does not start");
    }
    const auto charSet = Iso88595CharSet();
    const auto pattern = charSet ? MonospacedPattern(config.get(), charSet.get()) : nullptr;
    if (!pattern) {
        return fail("fontconfig cannot build a pattern");
    }

    // fontconfig's best match is only the nearest: take the first font of the sorted list that
    // really is monospaced, an outline and covers every character.
    FcResult result = FcResultNoMatch;
    const std::unique_ptr<FcFontSet, FontSetCloser> fonts(
        FcFontSort(config.get(), pattern.get(), FcFalse, nullptr, &result));
    std::string lastError;
    for (int i = 0; fonts && i < fonts->nfont; ++i) {
        int faceIndex = 0;
        const char* file = CandidateFile(fonts->fonts[i], charSet.get(), &faceIndex);
        if (file == nullptr) {
            continue;
        }
        auto font = LoadFace(file, faceIndex, &lastError);
        if (font) {
            return font;
        }
    }
    return fail("fontconfig finds no monospaced outline font that covers ISO 8859-5" +
                (lastError.empty() ? std::string() : " (" + lastError + ")") +
                "; install DejaVu Sans Mono, or name a font file in LUMIVARD_FONT");
}

}  // namespace firmware
