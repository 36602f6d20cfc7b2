// The services this stand-in serves, as the camera's firmware serves them: each one's table and
// slot (platform/service_tables.h) and the 16-bit words the program pushes for it, which the
// entry point removes. The event record, the button bits and the language codes are the
// platform's (platform/event_record.h, platform/buttons.h, platform/language.h).
#pragma once

#include <cstdint>

#include "platform/buttons.h"
#include "platform/event_record.h"
#include "platform/language.h"
#include "platform/service_tables.h"

namespace dosfirm {

constexpr unsigned TableCount = HostTableCount;
constexpr unsigned SlotsPerTable = 64;

struct ServiceContract {
    std::uint8_t table;
    std::uint8_t slot;
    std::uint8_t words;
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
    {InputTable, PollInputSlot, 4},     {InputTable, GetLanguageSlot, 0},   {InputTable, GetModelCodeSlot, 0},
    {ScreenTable, SetPaletteSlot, 2},   {ScreenTable, RefreshSlot, 1},      {ScreenTable, InitScreenSlot, 2},
    {ScreenTable, ClearScreenSlot, 2},  {ScreenTable, FillRectSlot, 6},     {ScreenTable, DrawTextSlot, 2},
};

// The kind byte at the start of the record handed to the event callback: input state.
constexpr std::uint8_t EventRecordInputKind = 0x01;

}  // namespace dosfirm
