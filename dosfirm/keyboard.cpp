#include "dosfirm/keyboard.h"

#include "dosfirm/pc.h"
#include "dosfirm/run_state.h"
#include "dosfirm/trace.h"
#include "firmware/keyboard.h"

namespace dosfirm {

namespace {

// Interrupt 16h, AH = 10h: waits for a key of the enhanced keyboard, its scan code in AH and its
// character in AL, which is 0 or E0h for a key that types none.
constexpr std::uint16_t BiosReadKey = 0x1000;
constexpr std::uint8_t NoCharacter = 0x00;
constexpr std::uint8_t GreyKeyCharacter = 0xE0;
constexpr std::uint8_t EscapeCharacter = 0x1B;

// The BIOS's scan codes of the keys that type no character, by the keyboard table's names.
struct ScanCode {
    std::uint8_t scan;
    const char* name;
};
constexpr ScanCode ScanCodes[] = {{0x48, "Up"}, {0x50, "Down"}, {0x4B, "Left"}, {0x4D, "Right"}};

bool firstPoll = true;

// The keyboard table's row of the key the BIOS gave, or nullptr for a key that plays nothing.
const firmware::KeyboardKey* KeyOf(std::uint8_t scan, std::uint8_t character)
{
    if (character == NoCharacter || character == GreyKeyCharacter) {
        for (const ScanCode& code : ScanCodes) {
            if (code.scan == scan) {
                return firmware::FindKeyboardKey(code.name);
            }
        }
        return nullptr;
    }
    if (character == EscapeCharacter) {
        return firmware::FindKeyboardKey("Escape");
    }
    // A letter by its capital, either case typed.
    const char letter[2] = {static_cast<char>(character >= 'a' && character <= 'z' ? character - 32 : character), '\0'};
    return firmware::FindKeyboardKey(letter);
}

}  // namespace

std::uint32_t KeyboardEventWord()
{
    if (firstPoll) {
        firstPoll = false;
        return 0;
    }
    FlushTrace();
    for (;;) {
        Registers read{BiosReadKey, 0, 0, 0, 0, 0, 0, 0, 0};
        CallKeyboard(&read);
        const firmware::KeyboardKey* key =
            KeyOf(static_cast<std::uint8_t>(read.ax >> 8), static_cast<std::uint8_t>(read.ax));
        if (key == nullptr) {
            continue;
        }
        if (firmware::SwitchesLanguage(*key)) {
            settings.language = firmware::SwitchedLanguage(settings.language);
            continue;
        }
        return key->eventBits;
    }
}

}  // namespace dosfirm
