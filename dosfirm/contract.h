// What the camera's firmware promises the program, as far as this stand-in serves it: the
// tables and slots of the services, the words each takes, the event record and the language
// codes; the button bits are sim/buttons.h's.
#pragma once

#include <cstdint>

#include "sim/buttons.h"

namespace dosfirm {

constexpr unsigned TableCount = 16;
constexpr unsigned SlotsPerTable = 64;

struct ServiceContract {
    std::uint8_t table;
    std::uint8_t slot;
    std::uint8_t words;  // 16-bit words the program pushes, removed by the entry point
};

enum Service : std::uint8_t {
    PollInputService,
    GetLanguageService,
    GetModelCodeService,
    SetPaletteService,
    RefreshService,
    InitScreenService,
    ClearScreenService,
    FillRectService,
    DrawTextService,
    ServiceCount
};

constexpr ServiceContract Services[ServiceCount] = {
    {1, 2, 4},  {1, 20, 0}, {1, 50, 0}, {7, 6, 2},  {7, 8, 1},
    {7, 13, 2}, {7, 14, 2}, {7, 16, 6}, {7, 30, 2},
};

// The record handed to the event callback: a header of five bytes, then the event word.
constexpr unsigned EventRecordSize = 9;
constexpr unsigned EventRecordWordOffset = 5;
constexpr std::uint8_t EventRecordInputKind = 0x01;

constexpr std::uint16_t EnglishLanguage = 0;
constexpr std::uint16_t RussianLanguage = 11;

}  // namespace dosfirm
