// Key scripts: the passes of a headless run, written as text.
//
//   up*3,right,down+up,set,none
//
// Passes are separated by commas. A pass is key names joined by '+' (disp, set, menu, left,
// right, up, down), or a raw event word (decimal or 0x-hex), or 'none' or nothing for a pass
// with no input; '*N' at its end repeats it N times. Names are taken in any case (Disp, UP).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sim {

struct ScriptPass {
    std::uint32_t eventWord;
    std::uint64_t repeat;
};

// The passes of `script`, or false with a one-line message in `error`.
bool ParseKeyScript(const std::string& script, std::vector<ScriptPass>* passes, std::string* error);

// The event word bit of a key name in any case, or 0 when the name is none of the keys.
std::uint32_t KeyBit(const std::string& name);

// Decimal or 0x-hex, at most `limit`; false for anything else.
bool ParseNumber(const std::string& text, std::uint64_t limit, std::uint64_t* value);

}  // namespace sim
