// The key script (/K): the event words from a file instead of the keyboard, one pass a line
// (`WORD COUNT`: the word in hex and how many polls it lasts, in decimal), or the language from
// there on (`L CODE`, hex), then [menu].
#pragma once

#include <cstdint>

namespace dosfirm {

// Reads the whole script before the program starts: false, with a one-line reason said, when it
// cannot be read or a line is no pass (the line's number said).
bool CheckKeyScript();

// The event word of the next poll. Ends the program when the script can no longer be read or
// has changed to hold a bad line, and when the program polls again after the [menu] that
// follows the script.
std::uint32_t ScriptEventWord();

}  // namespace dosfirm
