// Display set-up, the palette and the clear: thin wrappers over the firmware's screen table.
#pragma once

#include <cstdint>

#include "platform/display.h"
#include "platform/far_pointer.h"

// Colour indices by their role on the screens.
constexpr std::uint16_t ColourTextBackground = 0;
constexpr std::uint16_t ColourRed = 2;
constexpr std::uint16_t ColourDarkGreen = 3;
constexpr std::uint16_t ColourLightGreen = 4;
constexpr std::uint16_t ColourScreenBackground = 6;
constexpr std::uint16_t ColourBlue = 7;
constexpr std::uint16_t ColourLight = 14;
constexpr std::uint16_t ColourDark = 15;

// The palette words as the firmware takes them; entry n is colour index n.
extern const std::uint16_t PaletteTable[PaletteSize];

void RefreshScreen();
void LoadPalette(FarPointer palette, std::uint8_t refresh);
void InitScreen(std::uint16_t value, std::uint8_t refresh);
void ClearScreen(std::uint16_t colour, std::uint8_t refresh);
