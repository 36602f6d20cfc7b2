// The firmware's service tables and the host operations the program calls on them.
#pragma once

#include <cstdint>

#include "platform/far_pointer.h"
#include "platform/language.h"
#include "platform/service_tables.h"

// The 16 tables' far addresses, index 0 to 15, zero until discovery.
struct HostServices {
    FarPointer table[HostTableCount];
};

extern HostServices hostServices;

// The text block of HostDrawText: seven little-endian words.
struct DrawTextBlock {
    std::uint16_t x;
    std::uint16_t y;
    std::uint16_t textOffset;
    std::uint16_t textSegment;
    std::uint16_t background;
    std::uint16_t foreground;
    std::uint16_t reserved;
};
static_assert(sizeof(DrawTextBlock) == 14, "the firmware reads seven words");

// Asks interrupt FFh for every table, in index order. First of all at start-up.
void DiscoverHostServices();

// The main loop's poll: the event word the firmware reports, or 0 when it reports none.
std::uint32_t ReadEventWord();

std::uint16_t HostPollInput(FarPointer callback, FarPointer result);
std::uint16_t HostGetLanguage();
std::uint16_t HostGetModelCode();
void HostInitScreen(std::uint16_t zero, std::uint16_t value);
void HostSetPalette(FarPointer palette);
void HostClearScreen(std::uint16_t zero, std::uint16_t colour);
void HostFillRect(std::uint16_t x, std::uint16_t y, std::uint16_t width, std::uint16_t height,
                  std::uint16_t zero, std::uint16_t colour);
void HostDrawText(FarPointer block);
void HostRefresh(std::uint16_t zero);
