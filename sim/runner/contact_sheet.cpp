#include "sim/runner/contact_sheet.h"

#include <algorithm>
#include <cstdio>

#include "sim/runner/png_writer.h"

namespace sim {

namespace {

// The sheet round the pictures, and the numbers, as the page's own colours are.
constexpr Rgb Background{0x20, 0x21, 0x24};
constexpr Rgb Ink{0xE8, 0xEA, 0xED};

unsigned Rows(std::size_t count, unsigned columns)
{
    return static_cast<unsigned>((count + columns - 1) / columns);
}

// `text` in the glyphs at half their size, with its top left corner at (x, y): a pixel is ink
// where any of the four glyph pixels it stands for is, so that no stroke is lost.
void DrawLabel(const firmware::GlyphTable& glyphs, const std::string& text, unsigned x, unsigned y, unsigned width,
               std::vector<Rgb>* pixels)
{
    const unsigned cellWidth = TextCellWidth / 2;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        for (unsigned row = 0; row < TextCellHeight / 2; ++row) {
            const std::uint32_t bits =
                firmware::GlyphRowBits(glyphs, byte, 2 * row) | firmware::GlyphRowBits(glyphs, byte, 2 * row + 1);
            for (unsigned column = 0; column < cellWidth; ++column) {
                const unsigned left = TextCellWidth - 1 - 2 * column;  // the bit of the glyph's column 2 * column
                if ((bits >> left & 1u) != 0 || (bits >> (left - 1) & 1u) != 0) {
                    (*pixels)[static_cast<std::size_t>(y + row) * width + x + i * cellWidth + column] = Ink;
                }
            }
        }
    }
}

}  // namespace

std::string DrawingNumber(std::size_t number)
{
    char text[24];
    std::snprintf(text, sizeof text, "%04zu", number);
    return text;
}

void ContactSheet::Add(const Frame& frame)
{
    ++drawings_;
    if (drawings_ > MostDrawings) {
        return;
    }
    // Each small pixel is the mean of the block of the display's it stands for.
    std::vector<Rgb> picture(static_cast<std::size_t>(PictureWidth) * PictureHeight);
    for (unsigned y = 0; y < PictureHeight; ++y) {
        for (unsigned x = 0; x < PictureWidth; ++x) {
            unsigned sum[3] = {};
            for (unsigned dy = 0; dy < Reduction; ++dy) {
                for (unsigned dx = 0; dx < Reduction; ++dx) {
                    const Rgb pixel = frame.At(static_cast<int>(x * Reduction + dx), static_cast<int>(y * Reduction + dy));
                    sum[0] += pixel.r;
                    sum[1] += pixel.g;
                    sum[2] += pixel.b;
                }
            }
            constexpr unsigned Count = Reduction * Reduction;
            picture[static_cast<std::size_t>(y) * PictureWidth + x] =
                Rgb{static_cast<std::uint8_t>((sum[0] + Count / 2) / Count),
                    static_cast<std::uint8_t>((sum[1] + Count / 2) / Count),
                    static_cast<std::uint8_t>((sum[2] + Count / 2) / Count)};
        }
    }
    pictures_.push_back(std::move(picture));
}

unsigned ContactSheet::Width() const
{
    const auto columns = static_cast<unsigned>(std::clamp<std::size_t>(pictures_.size(), 1, Columns));
    return Gap + columns * (PictureWidth + Gap);
}

unsigned ContactSheet::Height() const
{
    const unsigned rows = std::max(1u, Rows(pictures_.size(), Columns));
    return Gap + rows * (LabelHeight + PictureHeight + Gap);
}

void ContactSheet::PicturePlace(std::size_t index, unsigned* x, unsigned* y)
{
    *x = Gap + static_cast<unsigned>(index % Columns) * (PictureWidth + Gap);
    *y = Gap + static_cast<unsigned>(index / Columns) * (LabelHeight + PictureHeight + Gap) + LabelHeight;
}

std::vector<Rgb> ContactSheet::Pixels() const
{
    const unsigned width = Width();
    std::vector<Rgb> pixels(static_cast<std::size_t>(width) * Height(), Background);
    for (std::size_t index = 0; index < pictures_.size(); ++index) {
        unsigned x = 0;
        unsigned y = 0;
        PicturePlace(index, &x, &y);
        DrawLabel(glyphs_, DrawingNumber(index + 1), x, y - LabelHeight, width, &pixels);
        for (unsigned row = 0; row < PictureHeight; ++row) {
            std::copy_n(pictures_[index].begin() + static_cast<long>(row) * PictureWidth, PictureWidth,
                        pixels.begin() + static_cast<long>(y + row) * width + x);
        }
    }
    return pixels;
}

bool ContactSheet::Encode(std::vector<unsigned char>* bytes, std::string* error) const
{
    return EncodePicturePng(Width(), Height(), Pixels(), bytes, error);
}

}  // namespace sim
