// The firmware's service tables and the host operations the program calls on them.
#pragma once

#include <cstdint>

#include "platform/far_pointer.h"
#include "platform/host_interrupt.h"
#include "platform/language.h"
#include "platform/service_tables.h"

// The 16 tables' far addresses, index 0 to 15, zero until discovery.
struct HostServices {
    FarPointer table[HostTableCount];
};

extern HostServices hostServices;

// Asks interrupt FFh for every table, in index order, and keeps their addresses. First of all
// at start-up. The entry points stay in the tables: each call reads its own there, since the
// firmware may move one while the program runs.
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

// Where an operation's entry point lies: its slot in its table.
inline FarPointer EntrySlotOf(HostOperation operation)
{
    return FarPointerAdd(hostServices.table[ServiceOf(operation).table], EntryOffsetOf(operation));
}

// Makes HostFillRect ready for a run of fills that differ only in their corner (the dots of a
// line): the four words after x and y, and where the entry point lies, which each fill reads.
inline void PrepareFillRect(std::uint16_t width, std::uint16_t height, std::uint16_t zero,
                            std::uint16_t colour)
{
    static_assert(2 + 2 * sizeof(FarCall6::pairs) / sizeof(FarCall6::pairs[0]) ==
                      ServiceOf(HostFillRectOperation).words,
                  "HostFillRect takes six words");
    HostPrepareFarCall6(FarCall6{{FarCallPair(width, height), FarCallPair(zero, colour)},
                                 EntrySlotOf(HostFillRectOperation)});
}

// The prepared fill at the corner (x, y) = (walk.word0, walk.word1); the walk comes back as it
// went, its state kept in registers across the call.
inline void HostFillRect(FarCallWalk& walk)
{
    HostFarCall6(walk);
}

void HostDrawText(FarPointer block);
void HostRefresh(std::uint16_t zero);
