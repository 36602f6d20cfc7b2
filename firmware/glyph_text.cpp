#include "firmware/glyph_text.h"

namespace firmware {

namespace {

long FullWidth(std::size_t length)
{
    return static_cast<long>(length) * TextCellWidth;
}

}  // namespace

TextBox TextBlockBox(long x, long y, std::size_t length)
{
    const long full = FullWidth(length);
    TextBox box{x, y, full, TextCellHeight};
    // Written so that nothing overflows for a block far off the display: 720 - x is formed only
    // once x is known to lie within one text's width of the display.
    if (x < DisplayWidth && x > -full && full > DisplayWidth - x) {
        box.width = DisplayWidth - x;
    }
    return box;
}

void ForEachInkPixel(const GlyphTable& table, long x, long y, const unsigned char* text,
                     std::size_t length, void (*ink)(void* context, int px, int py), void* context)
{
    const long full = FullWidth(length);
    // Nothing of the block is on the display (which also keeps the sums below from overflowing).
    if (length == 0 || y >= DisplayHeight || y <= -TextCellHeight || x >= DisplayWidth ||
        x <= -full) {
        return;
    }
    const TextBox box = TextBlockBox(x, y, length);
    const bool condensed = box.width != full;
    const long columnBegin = x < 0 ? -x : 0;
    const long columnEnd = box.width < DisplayWidth - x ? box.width : DisplayWidth - x;
    const int rowBegin = y < 0 ? static_cast<int>(-y) : 0;
    const int rowEnd = y > DisplayHeight - TextCellHeight ? static_cast<int>(DisplayHeight - y)
                                                               : TextCellHeight;
    for (int row = rowBegin; row < rowEnd; ++row) {
        const int py = static_cast<int>(y + row);
        if (!condensed) {
            // A cell per byte: each glyph row is looked at once, and an empty one not at all.
            for (long cell = columnBegin / TextCellWidth; cell * TextCellWidth < columnEnd; ++cell) {
                const std::uint32_t bits = GlyphRowBits(table, text[cell], row);
                if (bits == 0) {
                    continue;
                }
                const long left = cell * TextCellWidth;
                for (int glyphColumn = 0; glyphColumn < TextCellWidth; ++glyphColumn) {
                    const long column = left + glyphColumn;
                    if (column >= columnBegin && column < columnEnd &&
                        ((bits >> (TextCellWidth - 1 - glyphColumn)) & 1u) != 0) {
                        ink(context, static_cast<int>(x + column), py);
                    }
                }
            }
            continue;
        }
        long cachedCell = -1;
        std::uint32_t bits = 0;
        for (long column = columnBegin; column < columnEnd; ++column) {
            // The column of the full-width text that this display column shows.
            const long source = column * full / box.width;
            const long cell = source / TextCellWidth;
            if (cell != cachedCell) {
                cachedCell = cell;
                bits = GlyphRowBits(table, text[cell], row);
            }
            const int glyphColumn = static_cast<int>(source % TextCellWidth);
            if (((bits >> (TextCellWidth - 1 - glyphColumn)) & 1u) != 0) {
                ink(context, static_cast<int>(x + column), py);
            }
        }
    }
}

}  // namespace firmware
