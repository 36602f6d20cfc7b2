#include "dosfirm/keyboard.h"

#include "dosfirm/machine.h"
#include "dosfirm/run_state.h"
#include "dosfirm/trace.h"
#include "platform/buttons.h"
#include "platform/language.h"

namespace dosfirm {

namespace {

bool firstPoll = true;

}  // namespace

std::uint32_t KeyboardEventWord()
{
    if (firstPoll) {
        firstPoll = false;
        return 0;
    }
    FlushTrace();
    for (;;) {
        Registers read{0x1000, 0, 0, 0, 0, 0, 0, 0, 0};
        CallKeyboard(&read);
        const std::uint8_t scan = static_cast<std::uint8_t>(read.ax >> 8);
        const std::uint8_t ascii = static_cast<std::uint8_t>(read.ax);
        const char letter = static_cast<char>(ascii >= 'a' && ascii <= 'z' ? ascii - 32 : ascii);
        if (ascii == 0 || ascii == 0xE0) {
            switch (scan) {
            case 0x48: return KeyUp;
            case 0x50: return KeyDown;
            case 0x4B: return KeyLeft;
            case 0x4D: return KeyRight;
            default: continue;
            }
        }
        switch (letter) {
        case 'D': return ButtonDisp;
        case 'S': return ButtonSet;
        case 'M':
        case 27: return ButtonMenu;
        case 'L':
            settings.language = IsRussianLanguage(settings.language) ? EnglishLanguageCode : RussianLanguageCode;
            continue;
        default: continue;
        }
    }
}

}  // namespace dosfirm
