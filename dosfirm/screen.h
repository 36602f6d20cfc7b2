// The camera's display on a PC: 720 x 480 palette indices in a block of DOS memory (the display
// memory, drawn into unseen), shown centred on a VESA 256-colour screen when the program
// refreshes, with the 16 palette words decoded into the DAC.
#pragma once

#include <cstdint>

#include "platform/display.h"

namespace dosfirm {

constexpr std::uint32_t DisplayBytes = static_cast<std::uint32_t>(DisplayWidth) * DisplayHeight;

class Screen {
public:
    // Finds the smallest VESA mode with 8 bits per pixel, packed, that holds the display, and
    // takes the display memory from DOS. False, with a one-line reason, when either is missing.
    bool Prepare(const char** problem);
    // Switches to the mode; the screen is black until the first refresh, and beside the display
    // it stays black.
    void Enter();
    // Back to the text screen.
    void Leave();

    // The display memory, clipped to the display.
    void Clear(std::uint8_t index);
    void Fill(long x, long y, long width, long height, std::uint8_t index);
    void Set(int x, int y, std::uint8_t index);

    // Shows the display memory with these palette words.
    void Present(const std::uint16_t palette[PaletteSize]);
    // Writes the display memory and the palette words to a file, replacing it.
    bool WriteFrame(const char* path, const std::uint16_t palette[PaletteSize]) const;

private:
    void SelectBank(std::uint16_t bank);
    // The whole of the VESA screen, the margins beside the display too.
    void FillScreen(std::uint8_t index);

    std::uint16_t memory_ = 0;  // the display memory's segment
    std::uint16_t mode_ = 0;
    std::uint16_t width_ = 0, height_ = 0, pitch_ = 0;
    std::uint16_t windowSegment_ = 0;
    std::uint32_t granularity_ = 0, windowSize_ = 0;
    int bank_ = -1;
    bool eightBitDac_ = false;
    bool entered_ = false;
};

}  // namespace dosfirm
