#include "dosfirm/key_script.h"

#include "dosfirm/failure.h"
#include "dosfirm/pc.h"
#include "dosfirm/run_state.h"
#include "dosfirm/trace.h"
#include "firmware/lumifirm_protocol.h"
#include "platform/buttons.h"

namespace dosfirm {

namespace {

// The key script, read a line at a time: all of it before the program starts, to check it, and
// again as the program polls.
struct KeyScript {
    int handle = -1;
    char buffer[128];
    int size = 0;
    int position = 0;
    std::uint32_t line = 0;  // the number of the last line begun
    std::uint32_t word = 0;
    std::uint32_t left = 0;  // polls that the current pass still lasts
    bool ended = false;      // at the end-of-file mark
};
KeyScript script;
bool opened = false;
bool menuSent = false;

enum class Pass { Read, Language, End, Bad };

bool OpenScript()
{
    script.size = script.position = 0;
    script.line = script.left = 0;
    script.ended = false;
    script.handle = OpenFile(settings.keys, 0x00);
    return script.handle >= 0;
}

// The script's next byte, or -1 at its end: the file's, or DOS's end-of-file mark (1Ah), which
// an editor of DOS's time leaves at the end of a text.
int NextScriptByte()
{
    if (script.ended) {
        return -1;
    }
    if (script.position == script.size) {
        script.size = ReadFile(script.handle, script.buffer, sizeof script.buffer);
        script.position = 0;
        if (script.size <= 0) {
            script.size = 0;
            return -1;
        }
    }
    const int byte = static_cast<unsigned char>(script.buffer[script.position++]);
    script.ended = byte == 0x1A;
    return script.ended ? -1 : byte;
}

// The next pass of the script into script.word and script.left: a line `WORD COUNT`, the word
// in hex and the count in decimal, each of 32 bits, blanks around and between them; or a
// language line `L CODE`, the code in hex into script.word. A line ends at LF, CR or CR LF; a
// blank line holds no pass.
Pass NextScriptPass()
{
    for (;;) {
        int c = NextScriptByte();
        if (c < 0) {
            return Pass::End;
        }
        ++script.line;
        // 0 before the word, 1 in it, 2 between the fields, 3 in the count, 4 after it.
        int field = 0;
        std::uint32_t word = 0, count = 0;
        bool bad = false;
        bool language = false;
        for (; c >= 0 && c != '\n' && c != '\r'; c = NextScriptByte()) {
            const int digit = HexDigit(c);
            if (c == ' ' || c == '\t') {
                field += field == 1 || field == 3 ? 1 : 0;
            } else if (field == 0 && !language && (c | 0x20) == (lumifirm::LanguageLineLetter | 0x20)) {
                language = true;
            } else if (field <= 1 && digit >= 0 && word >> (4 * (lumifirm::KeyWordDigits - 1)) == 0) {
                word = word << 4 | static_cast<std::uint32_t>(digit);
                field = 1;
            } else if ((field == 2 || field == 3) && digit >= 0 && digit <= 9 &&
                       count <= (0xFFFFFFFFu - static_cast<std::uint32_t>(digit)) / 10) {
                count = count * 10 + static_cast<std::uint32_t>(digit);
                field = 3;
            } else {
                bad = true;
            }
        }
        if (c == '\r') {
            const int next = NextScriptByte();
            if (next >= 0 && next != '\n') {
                --script.position;
            }
        }
        if (language) {
            if (bad || (field != 1 && field != 2) || word > 0xFFFF) {
                return Pass::Bad;
            }
            script.word = word;
            return Pass::Language;
        }
        if (bad || field == 1 || field == 2) {
            return Pass::Bad;
        }
        if (field != 0) {
            script.word = word;
            script.left = count;
            return Pass::Read;
        }
    }
}

void ReportBadLine()
{
    Report("line %lu of the key script '%s' is not WORD COUNT (hex, decimal, 32 bits each) or L CODE",
           static_cast<unsigned long>(script.line), settings.keys);
}

}  // namespace

bool CheckKeyScript()
{
    if (!OpenScript()) {
        Report("cannot read the key script '%s'", settings.keys);
        return false;
    }
    Pass pass = Pass::Read;
    while (pass == Pass::Read || pass == Pass::Language) {
        pass = NextScriptPass();
    }
    CloseFile(script.handle);
    if (pass == Pass::Bad) {
        ReportBadLine();
        return false;
    }
    return true;
}

std::uint32_t ScriptEventWord()
{
    // Read again as the firmware's own file, which the program does not inherit. Checked, it
    // fails only when it has changed since.
    if (!opened) {
        opened = true;
        if (!OpenScript()) {
            Report("cannot read the key script '%s'", settings.keys);
            EndProgram(firmware::ExitBadInput);
        }
    }
    while (script.left == 0) {
        const Pass pass = NextScriptPass();
        if (pass == Pass::Bad) {
            ReportBadLine();
            EndProgram(firmware::ExitBadInput);
        }
        if (pass == Pass::Language) {
            settings.language = static_cast<std::uint16_t>(script.word);
        }
        if (pass == Pass::End) {
            if (menuSent) {
                Report("the program went on polling after [menu]");
                EndProgram(firmware::ExitProgramFault);
            }
            menuSent = true;
            return ButtonMenu;
        }
    }
    --script.left;
    return script.word;
}

}  // namespace dosfirm
