#include "dosfirm/key_script.h"

#include "dosfirm/failure.h"
#include "dosfirm/machine.h"
#include "dosfirm/run_state.h"
#include "platform/buttons.h"

namespace dosfirm {

namespace {

// The key script, read a line at a time once the program polls.
struct KeyScript {
    int handle = -1;
    bool opened = false;
    char buffer[128];
    int size = 0;
    int position = 0;
    std::uint32_t word = 0;
    std::uint32_t left = 0;  // polls that the current pass still lasts
};
KeyScript script;
bool menuSent = false;

int NextScriptByte()
{
    if (script.position == script.size) {
        script.size = ReadFile(script.handle, script.buffer, sizeof script.buffer);
        script.position = 0;
        if (script.size <= 0) {
            script.size = 0;
            return -1;
        }
    }
    return static_cast<unsigned char>(script.buffer[script.position++]);
}

// The next pass of the script: false at its end.
bool NextScriptPass()
{
    if (!script.opened) {
        script.opened = true;
        script.handle = OpenFile(settings.keys, 0x00);
        if (script.handle < 0) {
            Report("cannot read the key script '%s'", settings.keys);
            EndProgram(StatusBadInput);
        }
    }
    for (;;) {
        std::uint32_t values[2] = {0, 0};
        int field = 0;
        bool any = false;
        int c = NextScriptByte();
        if (c < 0) {
            return false;
        }
        for (; c >= 0 && c != '\n'; c = NextScriptByte()) {
            if (c == ' ' || c == '\t') {
                field += any && field == 0 ? 1 : 0;
                continue;
            }
            int digit = -1;
            if (c >= '0' && c <= '9') {
                digit = c - '0';
            } else if (c >= 'A' && c <= 'F') {
                digit = c - 'A' + 10;
            } else if (c >= 'a' && c <= 'f') {
                digit = c - 'a' + 10;
            }
            if (digit < 0 || (field == 1 && digit > 9)) {
                continue;  // carriage returns and the like
            }
            any = true;
            values[field] = field == 0 ? values[0] * 16 + static_cast<std::uint32_t>(digit)
                                       : values[1] * 10 + static_cast<std::uint32_t>(digit);
        }
        if (any && values[1] != 0) {
            script.word = values[0];
            script.left = values[1];
            return true;
        }
    }
}

}  // namespace

std::uint32_t ScriptEventWord()
{
    while (script.left == 0) {
        if (!NextScriptPass()) {
            if (menuSent) {
                Report("the program went on polling after [menu]");
                EndProgram(StatusProgramFault);
            }
            menuSent = true;
            return ButtonMenu;
        }
    }
    --script.left;
    return script.word;
}

}  // namespace dosfirm
