// A session at a glance (--contact-sheet): its drawings as a grid of small pictures, a third of
// the display's size each, in order, left to right and down, each under its number as
// --screenshots names its file ("0001"). The numbers are drawn with the firmware's own glyphs,
// at half their size.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "firmware/glyph_text.h"
#include "sim/camera/display_memory.h"

namespace sim {

// How --screenshots names drawing `number` (from 1): "0001", at least four digits.
std::string DrawingNumber(std::size_t number);

class ContactSheet {
public:
    // A sheet of this many drawings at most; those after are counted, and left off.
    static constexpr std::size_t MostDrawings = 1000;
    static constexpr unsigned Columns = 5;
    static constexpr unsigned Reduction = 3;  // a picture is the display's size over this
    static constexpr unsigned Gap = 8;        // between the pictures, and round them
    static constexpr unsigned LabelHeight = TextCellHeight / 2;
    static constexpr unsigned PictureWidth = DisplayWidth / Reduction;
    static constexpr unsigned PictureHeight = DisplayHeight / Reduction;

    explicit ContactSheet(const firmware::GlyphTable& glyphs) : glyphs_(glyphs) {}

    // The next drawing, made small at once: the sheet keeps no whole frame.
    void Add(const Frame& frame);

    std::size_t Drawings() const { return drawings_; }
    std::size_t LeftOff() const { return drawings_ > MostDrawings ? drawings_ - MostDrawings : 0; }

    // The sheet as a PNG file's bytes; a sheet of no drawing is one empty place.
    bool Encode(std::vector<unsigned char>* bytes, std::string* error) const;

    unsigned Width() const;
    unsigned Height() const;
    // The sheet's pixels, Width() * Height(), row-major.
    std::vector<Rgb> Pixels() const;

    // Where drawing `index` (from 0) lies on the sheet: its picture's top left corner.
    static void PicturePlace(std::size_t index, unsigned* x, unsigned* y);

private:
    const firmware::GlyphTable& glyphs_;
    std::size_t drawings_ = 0;
    std::vector<std::vector<Rgb>> pictures_;  // PictureWidth * PictureHeight each
};

}  // namespace sim
