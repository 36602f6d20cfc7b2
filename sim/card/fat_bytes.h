// FAT's numbers are little-endian words and longs: how the card keeps a search's state in the
// caller's find block, and how lumivard-dosbox writes the card's image.
#pragma once

#include <cstdint>

namespace sim {

inline void PutWord(std::uint8_t* at, std::uint16_t value)
{
    at[0] = static_cast<std::uint8_t>(value);
    at[1] = static_cast<std::uint8_t>(value >> 8);
}

inline std::uint16_t GetWord(const std::uint8_t* at)
{
    return static_cast<std::uint16_t>(at[0] | at[1] << 8);
}

inline void PutLong(std::uint8_t* at, std::uint32_t value)
{
    PutWord(at, static_cast<std::uint16_t>(value));
    PutWord(at + 2, static_cast<std::uint16_t>(value >> 16));
}

inline std::uint32_t GetLong(const std::uint8_t* at)
{
    return GetWord(at) | static_cast<std::uint32_t>(GetWord(at + 2)) << 16;
}

}  // namespace sim
