#include "dosfirm/command_line.h"

#include <cstdint>
#include <cstring>

#include "dosfirm/failure.h"
#include "dosfirm/machine.h"
#include "dosfirm/run_state.h"

namespace dosfirm {

namespace {

bool ParseNumber(const char* text, std::uint16_t* value)
{
    unsigned base = 10;
    if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text += 2;
    }
    std::uint32_t number = 0;
    if (*text == '\0') {
        return false;
    }
    for (; *text != '\0'; ++text) {
        char c = *text;
        unsigned digit = 99;
        if (c >= '0' && c <= '9') {
            digit = static_cast<unsigned>(c - '0');
        } else if (c >= 'a' && c <= 'f') {
            digit = static_cast<unsigned>(c - 'a' + 10);
        } else if (c >= 'A' && c <= 'F') {
            digit = static_cast<unsigned>(c - 'A' + 10);
        }
        if (digit >= base) {
            return false;
        }
        number = number * base + digit;
        if (number > 0xFFFF) {
            return false;
        }
    }
    *value = static_cast<std::uint16_t>(number);
    return true;
}

bool CopyPath(char* to, const char* from)
{
    const std::size_t length = std::strlen(from);
    if (length == 0 || length >= PathSize) {
        return false;
    }
    std::memcpy(to, from, length + 1);
    return true;
}

}  // namespace

bool ParseCommandLine()
{
    unsigned char tail[128];
    FarRead(tail, Far(OwnSegment(), 0x80), sizeof tail);
    const unsigned length = tail[0] < 127 ? tail[0] : 127;
    char text[128];
    std::memcpy(text, tail + 1, length);
    text[length] = '\0';
    char* at = text;
    for (;;) {
        while (*at == ' ' || *at == '\t') {
            ++at;
        }
        if (*at == '\0' || *at == '\r') {
            return true;
        }
        char* word = at;
        while (*at != '\0' && *at != ' ' && *at != '\t' && *at != '\r') {
            ++at;
        }
        if (*at != '\0') {
            *at++ = '\0';
        }
        if (word[0] != '/' || word[1] == '\0' || word[2] != ':') {
            Report("bad option '%s' (/P:program /M:model /L:language /K:keys /T:trace /F:frame)", word);
            return false;
        }
        const char* value = word + 3;
        bool good = true;
        switch (word[1] | 0x20) {
        case 'p': good = CopyPath(settings.program, value); break;
        case 'k': good = CopyPath(settings.keys, value); break;
        case 't': good = CopyPath(settings.trace, value); break;
        case 'f': good = CopyPath(settings.frame, value); break;
        case 'm': good = ParseNumber(value, &settings.modelCode); break;
        case 'l': good = ParseNumber(value, &settings.language); break;
        default: good = false; break;
        }
        if (!good) {
            Report("bad option '%s' (/P:program /M:model /L:language /K:keys /T:trace /F:frame)", word);
            return false;
        }
    }
}

}  // namespace dosfirm
