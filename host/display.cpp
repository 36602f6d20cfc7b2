#include "host/display.h"

#include "host/services.h"

const std::uint16_t PaletteTable[PaletteSize] = {
    0x3F00, 0xC003, 0xC007, 0xC080, 0xC088, 0xC010, 0xC020, 0xC070,
    0xE070, 0xC022, 0xC044, 0xCA00, 0xD000, 0xDC00, 0xFF00, 0xC000,
};

void RefreshScreen()
{
    HostRefresh(0);
}

void LoadPalette(FarPointer palette, std::uint8_t refresh)
{
    HostSetPalette(palette);
    if (refresh != 0) {
        RefreshScreen();
    }
}

void InitScreen(std::uint16_t value, std::uint8_t refresh)
{
    HostInitScreen(0, value);
    if (refresh != 0) {
        RefreshScreen();
    }
}

void ClearScreen(std::uint16_t colour, std::uint8_t refresh)
{
    HostClearScreen(0, colour);
    if (refresh != 0) {
        RefreshScreen();
    }
}
