// The camera's buttons on a keyboard, the same for every front end that plays them with keys (the
// window, LUMIFIRM on a PC, the web page): the arrows, D [disp], S [set], M and Escape [menu], and
// L, which switches the camera's language. Each front end maps its own key codes to these names
// (SDL's key names, the BIOS's scan codes and characters, the browser's key values); what a key
// does is written only here.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/buttons.h"
#include "platform/language.h"

namespace firmware {

struct KeyboardKey {
    const char* name;         // as SDL names the key: "Up", "D", "Escape"
    std::uint32_t eventBits;  // the button it presses (platform/buttons.h); 0 for the language key
    const char* shown;        // its part of the keys' summary, shared by the keys it names together
};

constexpr KeyboardKey KeyboardKeys[] = {
    {"Up", KeyUp, "arrows"},
    {"Down", KeyDown, "arrows"},
    {"Left", KeyLeft, "arrows"},
    {"Right", KeyRight, "arrows"},
    {"D", ButtonDisp, "D [disp]"},
    {"S", ButtonSet, "S [set]"},
    {"M", ButtonMenu, "M or Esc [menu]"},
    {"Escape", ButtonMenu, "M or Esc [menu]"},
    {"L", 0, "L switches the language"},
};

constexpr bool SameText(const char* a, const char* b)
{
    while (*a != '\0' && *a == *b) {
        ++a;
        ++b;
    }
    return *a == *b;
}

// The row of the key named `name` (exactly), or nullptr for a key that plays nothing.
constexpr const KeyboardKey* FindKeyboardKey(const char* name)
{
    for (const KeyboardKey& key : KeyboardKeys) {
        if (SameText(key.name, name)) {
            return &key;
        }
    }
    return nullptr;
}

// Whether the key is the language key, which presses no button.
constexpr bool SwitchesLanguage(const KeyboardKey& key)
{
    return key.eventBits == 0;
}

// The camera's language after the language key: Russian from any other, English from Russian.
constexpr std::uint16_t SwitchedLanguage(std::uint16_t language)
{
    return IsRussianLanguage(language) ? EnglishLanguageCode : RussianLanguageCode;
}

// The keys in one line for the front ends' help, "arrows, D [disp], ..., L switches the
// language", written into `to` (NUL-terminated, cut to `size`); its whole length.
std::size_t DescribeKeyboard(char* to, std::size_t size);

}  // namespace firmware
