// The firmware's event word: the bit it sets for each of the camera's buttons. The program acts
// on these and ignores all other bits.
#pragma once

#include <cstdint>

constexpr std::uint32_t ButtonSet = 0x08;
constexpr std::uint32_t ButtonMenu = 0x10;
constexpr std::uint32_t ButtonDisp = 0x40;
constexpr std::uint32_t KeyRight = 0x400;
constexpr std::uint32_t KeyLeft = 0x800;
constexpr std::uint32_t KeyUp = 0x20000;
constexpr std::uint32_t KeyDown = 0x40000;

// The buttons by the names printed on the camera, as key scripts and the stand-ins' texts name
// them.
struct ButtonName {
    const char* name;
    std::uint32_t bit;
};

constexpr ButtonName ButtonNames[] = {
    {"disp", ButtonDisp}, {"set", ButtonSet}, {"menu", ButtonMenu}, {"left", KeyLeft},
    {"right", KeyRight},  {"up", KeyUp},      {"down", KeyDown},
};
