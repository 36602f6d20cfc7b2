// The firmware's service tables and the host operations the program calls on them.
#pragma once

#include <cstdint>

#include "platform/display.h"
#include "platform/far_pointer.h"
#include "platform/host_interrupt.h"
#include "platform/language.h"
#include "platform/service_tables.h"

// The 16 tables' far addresses, index 0 to 15, zero until discovery.
struct HostServices {
    FarPointer table[HostTableCount];
};

extern HostServices hostServices;

// The entry points of the operations (platform/service_tables.h) are read from the tables once,
// at discovery: the firmware's entry points stay where they are while the program runs.
// The kept entry points, by operation; zero until discovery.
extern FarPointer hostEntryPoints[HostOperationCount];

// Asks interrupt FFh for every table, in index order, and keeps the entry points of the
// operations. First of all at start-up.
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

// HostFillRect made ready for many fills that differ only in their corner (the dots of a
// line): its entry point and its six words in push order, of which the caller changes x and y
// between calls.
struct FillRectCall {
    static constexpr std::uint8_t X = 0;
    static constexpr std::uint8_t Y = 1;
    FarPointer entry;
    std::uint16_t word[6];  // x, y, width, height, 0, colour
};

inline FillRectCall PrepareFillRect(std::uint16_t width, std::uint16_t height, std::uint16_t zero,
                                    std::uint16_t colour)
{
    return FillRectCall{hostEntryPoints[HostFillRectOperation], {0, 0, width, height, zero, colour}};
}

inline void HostFillRect(const FillRectCall& call)
{
    static_assert(sizeof call.word / sizeof call.word[0] == ServiceOf(HostFillRectOperation).words,
                  "HostFillRect takes six words");
    HostFarCall(call.entry, call.word, ServiceOf(HostFillRectOperation).words);
}

void HostDrawText(FarPointer block);
void HostRefresh(std::uint16_t zero);
