// The firmware's service tables: how many interrupt FFh offers, and the table and slot of each
// service the program calls. A table is an array of far entry points, 4 bytes each (offset,
// then segment): slot n lies at byte 4n.
#pragma once

#include <cstdint>

constexpr std::uint8_t HostTableCount = 16;
constexpr std::uint8_t ServiceEntryBytes = 4;

constexpr std::uint8_t InputTable = 1;
constexpr std::uint8_t ScreenTable = 7;

// Slots of the input table.
constexpr std::uint8_t PollInputSlot = 2;
constexpr std::uint8_t GetLanguageSlot = 20;
constexpr std::uint8_t GetModelCodeSlot = 50;

// Slots of the screen table.
constexpr std::uint8_t SetPaletteSlot = 6;
constexpr std::uint8_t RefreshSlot = 8;
constexpr std::uint8_t InitScreenSlot = 13;
constexpr std::uint8_t ClearScreenSlot = 14;
constexpr std::uint8_t FillRectSlot = 16;
constexpr std::uint8_t DrawTextSlot = 30;
