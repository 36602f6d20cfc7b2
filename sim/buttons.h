// The firmware's input word: the bit it sets for each of the camera's buttons.
#pragma once

#include <cstdint>

namespace sim {

constexpr std::uint32_t ButtonSetBit = 0x08;
constexpr std::uint32_t ButtonMenuBit = 0x10;
constexpr std::uint32_t ButtonDispBit = 0x40;
constexpr std::uint32_t KeyRightBit = 0x400;
constexpr std::uint32_t KeyLeftBit = 0x800;
constexpr std::uint32_t KeyUpBit = 0x20000;
constexpr std::uint32_t KeyDownBit = 0x40000;

}  // namespace sim
