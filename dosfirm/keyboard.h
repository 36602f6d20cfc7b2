// The camera's buttons on a PC's keyboard, through the BIOS: the keys of firmware/keyboard.h, by
// the BIOS's scan codes and characters.
#pragma once

#include <cstdint>

namespace dosfirm {

// The event word of the next poll: the first answers at once, so that the first screen is
// drawn; every later one waits for a key (a held key comes again as the BIOS repeats it).
std::uint32_t KeyboardEventWord();

}  // namespace dosfirm
