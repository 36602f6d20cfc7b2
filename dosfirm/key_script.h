// The key script (/K): the event words from a file instead of the keyboard, one pass a line
// (the word in hex and how many polls it lasts, in decimal), then [menu].
#pragma once

#include <cstdint>

namespace dosfirm {

// The event word of the next poll. Ends the program when the script cannot be read, and when
// the program polls again after the [menu] that follows the script.
std::uint32_t ScriptEventWord();

}  // namespace dosfirm
