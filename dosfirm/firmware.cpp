// LUMIFIRM.COM: the camera's firmware for a DOS PC. It puts the 16 service tables behind
// interrupt FFh, serves tables 1 and 7 as the camera's firmware does (far entry points that
// remove the words pushed for them, the event callback called far), starts the camera's program
// with DOS's EXEC and puts the interrupt vectors back when the program has ended.
//
//   LUMIFIRM [/P:program] [/M:model] [/L:language] [/K:keys] [/T:trace] [/F:frame]
//
// The display is a VESA screen of 256 colours, the buttons are the keyboard through the BIOS,
// the card is whatever drive D: is. /K takes the event words from a file instead (one pass a
// line: the word in hex and how many polls it lasts, in decimal), then [menu]; /T writes every
// firmware call and every DOS call of the program, one a line; /F writes the display memory and
// the palette words at each refresh.
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "dosfirm/machine.h"
#include "dosfirm/screen.h"
#include "firmware/glyph_text.h"
#include "firmware/settings.h"
#include "platform/buttons.h"
#include "platform/display.h"
#include "platform/dos.h"
#include "platform/event_record.h"
#include "platform/host_interrupt.h"
#include "platform/language.h"
#include "platform/service_tables.h"

extern "C" {
void firmwareInterrupt();
void dosHook();
void serviceCommon();
extern std::uint32_t originalDos;
extern std::uint16_t currentService;
extern std::uint16_t returnBytes;  // the bytes of words the entry point removes
extern std::uint8_t dosHooked;
extern std::uint16_t dosRegisters[7];  // AX BX CX DX DS ES FLAGS
extern unsigned char serviceTables[HostTableCount * SlotsPerTable * ServiceEntryBytes];

int FirmwareMain();
std::uint16_t FirmwareService(std::uint32_t service, std::uint32_t words);
void DosBefore();
void DosAfter();
}

namespace dosfirm {

namespace {

constexpr std::uint16_t NoService = 0xFFFF;
constexpr int StatusBadInput = 2;
constexpr int StatusProgramFault = 3;

constexpr std::size_t PathSize = 128;  // the longest full DOS path, its NUL included

struct Settings {
    char program[PathSize] = "LUMIVARD.COM";
    char keys[PathSize] = "";
    char trace[PathSize] = "";
    char frame[PathSize] = "";
    std::uint16_t modelCode = DefaultModelCode;
    std::uint16_t language = DefaultLanguageCode;
};

Settings settings;
Screen screen;
std::uint16_t palette[PaletteSize];
unsigned char eventRecord[EventRecordSize];
bool firstPoll = true;
bool menuSent = false;
int programStatus = -1;  // set by the firmware when it ends the program itself

// printf-style into a buffer, with the program's own vsnprintf.
void Format(char* to, std::size_t size, const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(to, size, format, arguments);
    va_end(arguments);
}

// ---- Text of the trace ----

// Lines are gathered here and written when it fills and at the end.
char traceBuffer[2048];
std::size_t traceLength = 0;
int traceHandle = -1;
bool traceFailed = false;

void FlushTrace()
{
    if (traceLength == 0) {
        return;
    }
    // Opened at the first write, by then as the firmware's own file: the program inherits none.
    // The file was made empty before the program started, so the writes start at its end.
    if (traceHandle < 0 && !traceFailed) {
        traceHandle = OpenFile(settings.trace, 0x01);
        traceFailed = traceHandle < 0;
    }
    if (!traceFailed) {
        traceFailed = !WriteFile(traceHandle, FarTo(traceBuffer), static_cast<std::uint16_t>(traceLength));
    }
    traceLength = 0;
}

// One line, printf-style (the conversions of the program's own vsnprintf: u, d, s).
void TraceLine(const char* format, ...)
{
    if (settings.trace[0] == '\0') {
        return;
    }
    char line[400];
    va_list arguments;
    va_start(arguments, format);
    const int length = std::vsnprintf(line, sizeof line - 1, format, arguments);
    va_end(arguments);
    std::size_t size = length < 0 ? 0 : static_cast<std::size_t>(length);
    if (size > sizeof line - 2) {
        size = sizeof line - 2;
    }
    line[size++] = '\n';
    if (traceLength + size > sizeof traceBuffer) {
        FlushTrace();
    }
    std::memcpy(traceBuffer + traceLength, line, size);
    traceLength += size;
}

const char HexDigits[] = "0123456789ABCDEF";

// `value` as `digits` hex digits into `to`; returns the end.
char* PutHex(char* to, std::uint32_t value, int digits)
{
    for (int i = digits - 1; i >= 0; --i) {
        to[i] = HexDigits[value & 0x0F];
        value >>= 4;
    }
    to[digits] = '\0';
    return to + digits;
}

// A text or a name as the trace file carries it: '#' and its bytes in hex, so that any byte
// survives; the runner shows it quoted.
void PutBytes(char* to, const unsigned char* bytes, std::size_t size)
{
    *to++ = '#';
    for (std::size_t i = 0; i < size; ++i) {
        to = PutHex(to, bytes[i], 2);
    }
    *to = '\0';
}

// A NUL-terminated text at a far address, at most size - 1 bytes of it.
std::size_t ReadFarText(std::uint32_t at, unsigned char* to, std::size_t size)
{
    std::size_t length = 0;
    while (length + 1 < size) {
        FarRead(&to[length], at + length, 1);
        if (to[length] == 0) {
            break;
        }
        ++length;
    }
    to[length] = 0;
    return length;
}

// ---- Failure ----

// Says what went wrong on the text screen.
void Report(const char* format, ...)
{
    char line[160] = "lumifirm: ";
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(line + 10, sizeof line - 10, format, arguments);
    va_end(arguments);
    screen.Leave();
    PrintLine(line);
}

// Ends the program from inside one of its firmware calls: DOS's EXEC returns to FirmwareMain.
[[noreturn]] void EndProgram(int status)
{
    programStatus = status;
    Registers end{DosAx(DosExitFunction, static_cast<std::uint8_t>(status)), 0, 0, 0, 0, 0, 0, 0, 0};
    CallDos(&end);
    for (;;) {
    }
}

// ---- Input ----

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

// The keyboard: the first poll answers at once, so that the first screen is drawn; every later
// one waits for a key (a held key comes again as the BIOS repeats it).
std::uint32_t KeyboardEventWord()
{
    if (firstPoll) {
        firstPoll = false;
        return 0;
    }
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

// ---- The services ----

// The words as the program pushed them, words[0] first: it lies deepest on the stack.
void PushedWords(std::uint32_t at, std::uint16_t* words, unsigned count)
{
    for (unsigned i = 0; i < count; ++i) {
        FarRead(&words[i], at + 2 * (count - 1 - i), 2);
    }
}

std::uint32_t PushedPointer(const std::uint16_t* words)
{
    return Far(words[0], words[1]);  // pushed segment first
}

bool Paints(std::uint16_t colour)
{
    return colour < 16 && !IsTransparentPaletteWord(palette[colour]);
}

std::uint16_t PollInput(const std::uint16_t* words)
{
    const std::uint32_t eventWord = settings.keys[0] != '\0' ? ScriptEventWord() : KeyboardEventWord();
    char hex[9];
    PutHex(hex, eventWord, 8);
    TraceLine("HostPollInput -> %s", hex);
    if (eventWord == 0) {
        return 0;
    }
    std::memset(eventRecord, 0, sizeof eventRecord);
    eventRecord[0] = EventRecordInputKind;
    for (unsigned i = 0; i < 4; ++i) {
        eventRecord[EventRecordWordOffset + i] = static_cast<unsigned char>(eventWord >> (8 * i));
    }
    CallEventCallback(PushedPointer(words), FarTo(eventRecord), PushedPointer(words + 2));
    return 0;
}

void SetPalette(const std::uint16_t* words)
{
    FarRead(palette, PushedPointer(words), sizeof palette);
    char line[16 * 5 + 16] = "HostSetPalette";
    char* end = line + std::strlen(line);
    for (int i = 0; i < 16; ++i) {
        *end++ = ' ';
        end = PutHex(end, palette[i], 4);
    }
    TraceLine("%s", line);
}

void DrawText(const std::uint16_t* words)
{
    std::uint16_t block[7];
    FarRead(block, PushedPointer(words), sizeof block);
    const std::uint16_t x = block[0], y = block[1], background = block[4], foreground = block[5];
    static unsigned char text[256];
    const std::size_t length = ReadFarText(Far(block[3], block[2]), text, sizeof text);
    if (settings.trace[0] != '\0') {
        char shown[2 * sizeof text + 2];
        PutBytes(shown, text, length);
        TraceLine("HostDrawText %u %u %u %u %s", x, y, background, foreground, shown);
    }
    if (foreground >= PaletteSize) {
        return;
    }
    firmware::DrawGlyphText(screen, firmware::BuiltInGlyphs, x, y, text, length, static_cast<std::uint8_t>(foreground),
                            Paints(background), static_cast<std::uint8_t>(background & 0x0F));
}

void Refresh(const std::uint16_t* words)
{
    TraceLine("HostRefresh %u", words[0]);
    screen.Present(palette);
    if (settings.frame[0] != '\0' && !screen.WriteFrame(settings.frame, palette)) {
        Report("cannot write the frame file '%s'", settings.frame);
        EndProgram(StatusBadInput);
    }
}

std::uint16_t Serve(std::uint16_t service, const std::uint16_t* words)
{
    switch (service) {
    case HostPollInputOperation:
        return PollInput(words);
    case HostGetLanguageOperation:
        TraceLine("HostGetLanguage -> %u", settings.language);
        return settings.language;
    case HostGetModelCodeOperation:
        TraceLine("HostGetModelCode -> %u", settings.modelCode);
        return settings.modelCode;
    case HostInitScreenOperation:
        TraceLine("HostInitScreen %u %u", words[0], words[1]);
        screen.Clear(0);
        return 0;
    case HostSetPaletteOperation:
        SetPalette(words);
        return 0;
    case HostClearScreenOperation:
        TraceLine("HostClearScreen %u %u", words[0], words[1]);
        if (Paints(words[1])) {
            screen.Clear(static_cast<std::uint8_t>(words[1]));
        }
        return 0;
    case HostFillRectOperation:
        TraceLine("HostFillRect %u %u %u %u %u %u", words[0], words[1], words[2], words[3], words[4], words[5]);
        if (Paints(words[5])) {
            screen.Fill(words[0], words[1], words[2], words[3], static_cast<std::uint8_t>(words[5]));
        }
        return 0;
    case HostDrawTextOperation:
        DrawText(words);
        return 0;
    case HostRefreshOperation:
        Refresh(words);
        return 0;
    default:
        Report("the program called a slot of the firmware that offers no service");
        EndProgram(StatusProgramFault);
    }
}

// ---- Entry points ----

// An entry point's stub, made when the tables are: note the service's number, go on to
// serviceCommon.
constexpr unsigned StubSize = 10;
unsigned char stubs[(HostOperationCount + 1) * StubSize];

std::uint16_t MakeStub(unsigned index, std::uint16_t service)
{
    unsigned char* stub = &stubs[index * StubSize];
    const std::uint16_t at = NearOffset(stub);
    const std::uint16_t note = NearOffset(&currentService);
    const auto common = NearOffset(reinterpret_cast<const void*>(&serviceCommon));
    const auto rel = static_cast<std::uint16_t>(common - (at + StubSize));
    const unsigned char code[StubSize] = {
        // mov word [cs:currentService], service
        0x2E, 0xC7, 0x06, static_cast<unsigned char>(note), static_cast<unsigned char>(note >> 8),
        static_cast<unsigned char>(service), static_cast<unsigned char>(service >> 8),
        // jmp serviceCommon
        0xE9, static_cast<unsigned char>(rel), static_cast<unsigned char>(rel >> 8),
    };
    std::memcpy(stub, code, sizeof code);
    return at;
}

void PutEntry(unsigned table, unsigned slot, std::uint16_t offset)
{
    unsigned char* entry = &serviceTables[(table * SlotsPerTable + slot) * ServiceEntryBytes];
    entry[0] = static_cast<unsigned char>(offset);
    entry[1] = static_cast<unsigned char>(offset >> 8);
    entry[2] = static_cast<unsigned char>(OwnSegment());
    entry[3] = static_cast<unsigned char>(OwnSegment() >> 8);
}

void MakeTables()
{
    const std::uint16_t unserved = MakeStub(HostOperationCount, NoService);
    for (unsigned table = 0; table < HostTableCount; ++table) {
        for (unsigned slot = 0; slot < SlotsPerTable; ++slot) {
            PutEntry(table, slot, unserved);
        }
    }
    for (const HostServiceRow& service : HostServiceRows) {
        PutEntry(service.table, service.slot, MakeStub(service.operation, service.operation));
    }
}

// ---- Vectors ----

std::uint32_t savedService = 0;
bool vectorsSet = false;

std::uint32_t GetVector(std::uint8_t number)
{
    Registers get{DosAx(DosGetVectorFunction, number), 0, 0, 0, 0, 0, 0, 0, 0};
    CallDos(&get);
    return Far(get.es, get.bx);
}

void SetVector(std::uint8_t number, std::uint32_t handler)
{
    Registers set{DosAx(DosSetVectorFunction, number), 0, 0, OffsetOf(handler), 0, 0, SegmentOf(handler), 0, 0};
    CallDos(&set);
}

void SetVectors()
{
    savedService = GetVector(HostServiceInterruptNumber);
    originalDos = GetVector(DosInterruptNumber);
    SetVector(HostServiceInterruptNumber, Far(OwnSegment(), NearOffset(reinterpret_cast<const void*>(&firmwareInterrupt))));
    // The hook is there only to trace the program's DOS calls: untraced, they go straight to DOS.
    // The firmware's own calls go to DOS's handler either way.
    if (settings.trace[0] != '\0') {
        SetVector(DosInterruptNumber, Far(OwnSegment(), NearOffset(reinterpret_cast<const void*>(&dosHook))));
    }
    dosHooked = 1;
    vectorsSet = true;
}

void RestoreVectors()
{
    if (vectorsSet) {
        // Set while the hook is still known, so that these calls go past it.
        SetVector(DosInterruptNumber, originalDos);
        SetVector(HostServiceInterruptNumber, savedService);
        dosHooked = 0;
        vectorsSet = false;
    }
}

// ---- The program's DOS calls ----

struct PendingDos {
    std::uint8_t function;
    std::uint16_t bx, cx, dx;
    unsigned char name[130];
    std::size_t nameLength;
};
PendingDos pending;
std::uint32_t transferArea = 0;

}  // namespace

}  // namespace dosfirm

using namespace dosfirm;

void DosBefore()
{
    pending.function = static_cast<std::uint8_t>(dosRegisters[0] >> 8);
    pending.bx = dosRegisters[1];
    pending.cx = dosRegisters[2];
    pending.dx = dosRegisters[3];
    pending.nameLength = 0;
    switch (pending.function) {
    case DosSetTransferAreaFunction:
        transferArea = Far(dosRegisters[4], dosRegisters[3]);
        break;
    case DosChangeDirFunction:
    case DosOpenFunction:
    case DosFindFirstFunction:
        pending.nameLength = ReadFarText(Far(dosRegisters[4], dosRegisters[3]), pending.name, sizeof pending.name);
        break;
    default:
        break;
    }
}

void DosAfter()
{
    const bool failed = (dosRegisters[6] & CarryFlag) != 0;
    const std::uint16_t ax = dosRegisters[0];
    char name[2 * sizeof pending.name + 2];
    PutBytes(name, pending.name, pending.nameLength);
    // What a search found: the name in the transfer area, "none" at the end, or the error.
    char found[40];
    if (pending.function == DosFindFirstFunction || pending.function == DosFindNextFunction) {
        if (!failed) {
            unsigned char entry[sizeof DosFindBlock::name];
            FarRead(entry, transferArea + DosFindNameOffset, sizeof entry);
            std::size_t length = 0;
            while (length < sizeof entry && entry[length] != 0) {
                ++length;
            }
            PutBytes(found, entry, length);
        } else if (ax == DosErrorNoMoreFiles) {
            std::memcpy(found, "none", 5);
        } else {
            Format(found, sizeof found, "error %u", ax);
        }
    }
    char result[24];
    if (failed) {
        Format(result, sizeof result, "error %u", ax);
    } else {
        Format(result, sizeof result, "%u", ax);
    }
    switch (pending.function) {
    case DosSetDriveFunction:
        TraceLine("DosSetDrive %u", pending.dx & 0xFF);
        break;
    case DosSetTransferAreaFunction:
        break;
    case DosChangeDirFunction:
        TraceLine("DosChangeDir %s -> %u", name, failed ? ax : 0u);
        break;
    case DosFindFirstFunction:
        TraceLine("DosFindFirst %s %u -> %s", name, pending.cx, found);
        break;
    case DosFindNextFunction:
        TraceLine("DosFindNext -> %s", found);
        break;
    case DosOpenFunction:
        TraceLine("DosOpen %s -> %s", name, result);
        break;
    case DosSeekFunction:
        TraceLine("DosSeek %u %lu -> %u", pending.bx,
                  static_cast<unsigned long>(static_cast<std::uint32_t>(pending.cx) << 16 | pending.dx), failed ? ax : 0u);
        break;
    case DosReadFunction:
        TraceLine("DosRead %u %u -> %s", pending.bx, pending.cx, result);
        break;
    case DosCloseFunction:
        TraceLine("DosClose %u", pending.bx);
        break;
    default:
        TraceLine("DosFunction %u", pending.function);
        break;
    }
}

std::uint16_t FirmwareService(std::uint32_t service, std::uint32_t words)
{
    std::uint16_t pushed[8] = {};
    returnBytes = 0;
    if (service < HostOperationCount) {
        const HostServiceRow& row = ServiceOf(static_cast<HostOperation>(service));
        PushedWords(words, pushed, row.words);
        returnBytes = static_cast<std::uint16_t>(2 * row.words);
    }
    return Serve(static_cast<std::uint16_t>(service), pushed);
}

namespace {

// ---- The command line ----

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

// The command tail in the program segment prefix: switches /X:value, separated by blanks.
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

// A path as DOS's full name of it (drive and folders from the root), so that it still names
// the same file when the program has changed the current drive and folder.
bool MakeFull(char* path)
{
    char full[PathSize];
    Registers call{DosAx(DosFullNameFunction), 0, 0, 0, NearOffset(path), NearOffset(full), 0, 0, 0};
    if (path[0] == '\0' || !OwnDos(&call)) {
        return path[0] == '\0';
    }
    std::memcpy(path, full, PathSize);
    path[PathSize - 1] = '\0';
    return true;
}

bool Readable(const char* path)
{
    const int handle = OpenFile(path, 0x00);
    if (handle < 0) {
        return false;
    }
    CloseFile(handle);
    return true;
}

// ---- Starting the program ----

#pragma pack(push, 1)
struct ExecBlock {
    std::uint16_t environment;
    std::uint32_t commandTail;
    std::uint32_t firstFcb;
    std::uint32_t secondFcb;
};
#pragma pack(pop)

extern "C" char __stack_top[];
extern "C" std::uint32_t ExecProgram(const char* path, const void* block);

// Gives DOS back all memory but the firmware's own segment's part in use.
bool ShrinkToSelf()
{
    const auto paragraphs = static_cast<std::uint16_t>((NearOffset(__stack_top) + 15u) / 16u);
    Registers shrink{DosAx(DosResizeMemoryFunction), paragraphs, 0, 0, 0, 0, 0, OwnSegment(), 0};
    return OwnDos(&shrink);
}

int RunProgram()
{
    static const unsigned char emptyTail[2] = {0, '\r'};
    static ExecBlock block;
    block.environment = 0;
    block.commandTail = FarTo(emptyTail);
    block.firstFcb = Far(OwnSegment(), 0x5C);
    block.secondFcb = Far(OwnSegment(), 0x6C);
    SetProgramRunning(true);
    const std::uint32_t exec = ExecProgram(settings.program, &block);
    SetProgramRunning(false);
    if (exec != 0) {
        return -static_cast<int>(exec & 0xFFFF);
    }
    Registers status{DosAx(DosExitStatusFunction), 0, 0, 0, 0, 0, 0, 0, 0};
    OwnDos(&status);
    return status.ax & 0xFF;
}

}  // namespace

int FirmwareMain()
{
    if (!ParseCommandLine()) {
        return StatusBadInput;
    }
    char* const paths[] = {settings.program, settings.keys, settings.trace, settings.frame};
    for (char* path : paths) {
        if (!MakeFull(path)) {
            Report("bad file name '%s'", path);
            return StatusBadInput;
        }
    }
    if (!Readable(settings.program)) {
        Report("cannot read the program '%s'", settings.program);
        return StatusBadInput;
    }
    if (settings.keys[0] != '\0' && !Readable(settings.keys)) {
        Report("cannot read the key script '%s'", settings.keys);
        return StatusBadInput;
    }
    if (settings.trace[0] != '\0') {
        const int handle = CreateFile(settings.trace);
        if (handle < 0) {
            Report("cannot write the trace file '%s'", settings.trace);
            return StatusBadInput;
        }
        CloseFile(handle);
    }
    if (!ShrinkToSelf()) {
        Report("DOS would not give back the memory the firmware does not use");
        return StatusBadInput;
    }
    const char* problem = nullptr;
    if (!screen.Prepare(&problem)) {
        Report("%s", problem);
        return StatusBadInput;
    }
    MakeTables();
    screen.Enter();
    SetVectors();
    const int status = RunProgram();
    RestoreVectors();
    FlushTrace();
    if (traceHandle >= 0) {
        CloseFile(traceHandle);
    }
    if (status < 0) {
        Report("the program '%s' did not start (DOS error %d)", settings.program, -status);
        return StatusBadInput;
    }
    screen.Leave();
    if (traceFailed) {
        Report("cannot write the trace file '%s'", settings.trace);
        return StatusBadInput;
    }
    return programStatus >= 0 ? programStatus : status;
}
