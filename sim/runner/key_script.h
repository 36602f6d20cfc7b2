// Key scripts: the passes of a headless run, written as text.
//
//   up*3,right,down+up,set,none,language,set
//
// Passes are separated by commas. A pass is key names joined by '+' (disp, set, menu, left,
// right, up, down), or a raw event word (decimal or 0x-hex), or 'none' or nothing for a pass
// with no input; '*N' at its end repeats it N times. Names are taken in any case (Disp, UP).
//
// 'language' is no pass: it switches the camera's language there, between two passes, as the
// keyboard's L does (Russian from any other, English from Russian); 'language=CODE' sets the
// language code (decimal or 0x-hex). The next drawing shows it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sim {

// What a script item does to the camera's language: nothing (a pass), what L does, or set it.
enum class LanguageChange : std::uint8_t { None, AsKeyL, ToCode };

// A pass of the program's loop, `repeat` times over, or, when `language` says so, a change of
// the camera's language between two passes (eventWord and repeat then unused).
struct ScriptPass {
    std::uint32_t eventWord = 0;
    std::uint64_t repeat = 1;
    LanguageChange language = LanguageChange::None;
    std::uint16_t languageCode = 0;  // for LanguageChange::ToCode
};

// The passes of `script`, or false with a one-line message in `error`.
bool ParseKeyScript(const std::string& script, std::vector<ScriptPass>* passes, std::string* error);

// A script as text that ParseKeyScript reads back to the same passes, short: passes of one
// event word in a row as one with their repeats added ('up*4', 'none*12'), passes of no repeat
// left out, an event word by its key names where it has them ('disp+set') and as 0x-hex where
// it has other bits.
std::string FormatKeyScript(const std::vector<ScriptPass>& passes);

// The passes of a key script file (--keys @FILE): its lines, each a part of the script, in
// order; blank lines and lines that start with '#' are left out. False with a one-line message
// that names the line.
bool ParseKeyScriptLines(const std::string& text, std::vector<ScriptPass>* passes, std::string* error);

// The camera's language after a script item: the same for a pass.
std::uint16_t LanguageAfter(const ScriptPass& item, std::uint16_t language);

// The event word bit of a key name in any case, or 0 when the name is none of the keys.
std::uint32_t KeyBit(const std::string& name);

// Decimal or 0x-hex, at most `limit`; false for anything else.
bool ParseNumber(const std::string& text, std::uint64_t limit, std::uint64_t* value);

}  // namespace sim
