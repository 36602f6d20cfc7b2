// lumivard-firmware-page: the tables of docs/firmware.md, the page for a firmware's author, made
// from the contract in platform/ so that they say what the program and every stand-in go by.
//
//   lumivard-firmware-page BLOCK    prints the Markdown of one block (services, dos, find-block,
//                                   event-record, buttons, text-block, palette, numbers)
//   lumivard-firmware-page --list   the blocks' names, one a line
//
// The tables, slots, word counts, bits, offsets and sizes come from platform/; what this file
// adds is what a word means and what the program makes of a result, row by row, and every row
// is checked against platform/'s while compiling.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "app/photo_names.h"
#include "platform/buttons.h"
#include "platform/display.h"
#include "platform/dos.h"
#include "platform/event_record.h"
#include "platform/heap.h"
#include "platform/host_interrupt.h"
#include "platform/language.h"
#include "platform/service_tables.h"

namespace {

// What each service's words mean, in the order the program pushes them (word 0 first), what it
// answers and what the program relies on. One row per service, in HostOperation order.
struct ServiceText {
    HostOperation operation;
    std::uint8_t words;  // how many the text names: the service row's count
    const char* pushed;
    const char* result;
    const char* reliesOn;
};

constexpr ServiceText ServiceTexts[HostOperationCount] = {
    {HostPollInputOperation, 4, "the callback's segment, its offset; the result's segment, its offset",
     "none the program reads",
     "When a button is down it calls the callback, at the far address given, with the event record and "
     "the result's far address, and returns after the callback has; when none is, it calls nothing. The "
     "callback comes inside this call only. The result (4 bytes) is the program's: the callback writes "
     "the event word there."},
    {HostGetLanguageOperation, 0, "none",
     "the camera's language code (below: its low byte names the language)",
     "Asked at each drawing that prints words: a change shows at the next one."},
    {HostGetModelCodeOperation, 0, "none",
     "the camera's model code, which chooses the circle of confusion (an unknown one: the demo mode)",
     "Asked once, at the start."},
    {HostInitScreenOperation, 2, "0; 0", "none the program reads",
     "Makes the display ready for drawing; called once, at the start, before the palette."},
    {HostSetPaletteOperation, 2, "the palette's segment, its offset", "none the program reads",
     "Reads the palette's words (below), one for each colour index, at the far address during the call; "
     "called once, at the start."},
    {HostClearScreenOperation, 2, "0; a colour index", "none the program reads",
     "Fills the whole display with the colour, or leaves it as it is when the colour's palette word is "
     "transparent; at the start of each drawing."},
    {HostFillRectOperation, 6, "x; y; width; height; 0; a colour index", "none the program reads",
     "Fills the rectangle whose top left corner is (x, y), clipped to the display, or leaves it when the "
     "colour is transparent. Hands the firmware no memory of the program's: a thick line is drawn as "
     "one call per dot, which makes these most of a drawing's calls."},
    {HostDrawTextOperation, 2, "the text block's segment, its offset", "none the program reads",
     "Reads the text block (below) and its text during the call, and draws the text from the block's "
     "corner, one character per text cell."},
    {HostRefreshOperation, 1, "0", "none the program reads",
     "Shows the display as drawn so far; once at the end of each drawing."},
};

constexpr bool ServiceTextsMatchTheTable()
{
    for (unsigned i = 0; i < HostOperationCount; ++i) {
        if (ServiceTexts[i].operation != HostServiceRows[i].operation || ServiceTexts[i].words != HostServiceRows[i].words) {
            return false;
        }
    }
    return true;
}
static_assert(ServiceTextsMatchTheTable(), "a text for each service of platform/service_tables.h, in its order, "
                                            "naming as many words as the service takes");

// The interrupt 21h functions the program calls, with the registers each takes and answers in.
struct DosText {
    DosFunction function;
    const char* name;
    const char* takes;
    const char* answers;
};

constexpr DosText DosTexts[] = {
    {DosSetDriveFunction, "select the drive", "DL = the drive, D:", "nothing the program reads"},
    {DosSetTransferAreaFunction, "set the disk transfer area", "DS:DX = a find block (below)", "nothing"},
    {DosChangeDirFunction, "change the directory", "DS:DX = a path, NUL-terminated", "carry set and AX = the error"},
    {DosOpenFunction, "open a file", "AL = 0 (for reading), DS:DX = a path", "AX = the handle; carry set and AX = the error"},
    {DosCloseFunction, "close a file", "BX = the handle (CX = DX = 0)", "nothing the program reads"},
    {DosReadFunction, "read", "BX = the handle, CX = the count, DS:DX = the buffer",
     "AX = the bytes read (0 at the end); carry set and AX = the error"},
    {DosWriteFunction, "write", "BX = 1 (standard output), CX = the length, DS:DX = the text",
     "nothing the program reads; only to say that the firmware is missing"},
    {DosSeekFunction, "move the file position", "AL = 0 (from the start), BX = the handle, CX:DX = the offset",
     "DX:AX = the position, not read; carry set and AX = the error"},
    {DosExitFunction, "end the program", "AL = the exit status", "does not return"},
    {DosFindFirstFunction, "find the first match", "CX = the attributes, DS:DX = the pattern (BX = 0)",
     "the find block filled; carry set and AX = the error"},
    {DosFindNextFunction, "find the next match", "nothing but the find block of the search",
     "the find block filled; carry set and AX = the error"},
};

std::string Hex2(unsigned value)
{
    char text[8];
    std::snprintf(text, sizeof text, "%02Xh", value);
    return text;
}

void Services()
{
    std::printf("| service | table | slot | offset in the table | words pushed, word 0 first | result in AX | what the "
                "program relies on |\n");
    std::printf("|---|---:|---:|---:|---|---|---|\n");
    for (const ServiceText& text : ServiceTexts) {
        const HostServiceRow& row = ServiceOf(text.operation);
        std::printf("| `%s` | %u | %u | %u | %u: %s | %s | %s |\n", row.name, row.table, row.slot,
                    EntryOffsetOf(text.operation), row.words, text.pushed, text.result, text.reliesOn);
    }
}

void Dos()
{
    std::printf("| AH | what | the program sets | DOS answers |\n|---|---|---|---|\n");
    for (const DosText& text : DosTexts) {
        std::printf("| %s | %s | %s | %s |\n", Hex2(text.function).c_str(), text.name, text.takes, text.answers);
    }
}

void FindBlock()
{
    struct Field {
        std::size_t offset;
        std::size_t bytes;
        const char* what;
    };
    const Field fields[] = {
        {offsetof(DosFindBlock, reserved), sizeof(DosFindBlock::reserved),
         "DOS's own: the state of the search, which the program never reads or writes"},
        {offsetof(DosFindBlock, attribute), sizeof(DosFindBlock::attribute), "the attributes (the directory bit: see the numbers below)"},
        {offsetof(DosFindBlock, time), sizeof(DosFindBlock::time), "the time, as FAT keeps it"},
        {offsetof(DosFindBlock, date), sizeof(DosFindBlock::date), "the date, as FAT keeps it"},
        {offsetof(DosFindBlock, size), sizeof(DosFindBlock::size), "the size in bytes"},
        {offsetof(DosFindBlock, name), sizeof(DosFindBlock::name),
         "the name, `NAME.EXT` in upper case and a NUL (the program reads only this)"},
    };
    std::printf("| offset | bytes | what |\n|---:|---:|---|\n");
    for (const Field& field : fields) {
        std::printf("| %zu | %zu | %s |\n", field.offset, field.bytes, field.what);
    }
    std::printf("| | %zu | in all |\n", sizeof(DosFindBlock));
}

void EventRecord()
{
    std::printf("| offset | bytes | what |\n|---:|---:|---|\n");
    std::printf("| 0 | 1 | the record's kind: %02Xh for the buttons' state (the stand-ins' mark; the program does not "
                "read it) |\n",
                EventRecordInputKind);
    std::printf("| 1 | %u | the firmware's own |\n", EventRecordWordOffset - 1u);
    std::printf("| %u | 4 | the event word, least significant byte first: a bit for each button down (below) |\n",
                EventRecordWordOffset);
    std::printf("| | %u | in all |\n", EventRecordSize);
}

void Buttons()
{
    std::printf("| button | bit of the event word |\n|---|---:|\n");
    for (const ButtonName& button : ButtonNames) {
        std::printf("| %s | %05Xh |\n", button.name, static_cast<unsigned>(button.bit));
    }
}

void TextBlock()
{
    struct Field {
        std::size_t offset;
        const char* what;
    };
    const Field fields[] = {
        {offsetof(DrawTextBlock, x), "x of the first text cell's top left corner"},
        {offsetof(DrawTextBlock, y), "y of that corner"},
        {offsetof(DrawTextBlock, textOffset), "the text's offset: its bytes up to a NUL, drawn as ISO 8859-5"},
        {offsetof(DrawTextBlock, textSegment), "the text's segment"},
        {offsetof(DrawTextBlock, background), "the colour index of the cells' background"},
        {offsetof(DrawTextBlock, foreground), "the colour index of the characters"},
        {offsetof(DrawTextBlock, reserved), "0"},
    };
    std::printf("| offset | word |\n|---:|---|\n");
    for (const Field& field : fields) {
        std::printf("| %zu | %s |\n", field.offset, field.what);
    }
    std::printf("| | %zu bytes in all, each word least significant byte first |\n", sizeof(DrawTextBlock));
}

void Palette()
{
    const unsigned luminanceTop = PaletteLuminanceShift + 5;
    const unsigned cbTop = PaletteCbShift + 3;
    const unsigned crTop = PaletteCrShift + 3;
    std::printf("| bits | what |\n|---|---|\n");
    std::printf("| 15-14 | opacity: 0 is transparent (drawing with the colour leaves the pixels as they are), "
                "anything else opaque |\n");
    std::printf("| %u-%u | luminance Y, 0 to %u |\n", luminanceTop, PaletteLuminanceShift, PaletteLuminanceMask);
    std::printf("| %u-%u | Cb, a signed step, -8 to 7 |\n", cbTop, PaletteCbShift);
    std::printf("| %u-%u | Cr, a signed step, -8 to 7 |\n", crTop, PaletteCrShift);
    static_assert(PaletteOpacityBits == 0xC000 && PaletteChromaMask == 0x0F && PaletteLuminanceMask == 0x3F,
                  "the rows above name these bits");
}

void Numbers()
{
    std::printf("- the display: %u × %u pixels, %u colour indices, a text cell of %u × %u pixels\n", DisplayWidth,
                DisplayHeight, PaletteSize, TextCellWidth, TextCellHeight);
    std::printf("- interrupt %02Xh: %u tables, index 0 to %u in AH; the program calls services of tables %u and %u\n",
                HostServiceInterruptNumber, HostTableCount, HostTableCount - 1u, InputTable, ScreenTable);
    std::printf("- an entry point: %u bytes in its table (offset, then segment), slot n at byte %un\n",
                ServiceEntryBytes, ServiceEntryBytes);
    std::printf("- the language: code %u English, %u Russian (the low byte decides)\n", EnglishLanguageCode,
                RussianLanguageCode);
    std::printf("- the heap: the photo reader's blocks, at most %u bytes alive at once, inside the program's segment\n",
                static_cast<unsigned>(HeapCapacity));
    std::printf("- a `.COM` of 1 to %u bytes: its segment less the PSP's 256 bytes and the stack's first word\n",
                static_cast<unsigned>(DosLongestComProgram));
    std::printf("- DOS: drive D: is drive %u (A: is 0), the directory bit of an attribute is %02Xh\n", DosDriveD,
                DosAttributeDirectory);
    std::printf("- the card: the program searches `%s` for folders `%s` and each of them for photos `%s`\n",
                PhotoFoldersPath, PhotoFolderPattern, PhotoNamePattern);
}

struct Block {
    const char* name;
    void (*print)();
};

constexpr Block Blocks[] = {
    {"services", Services},       {"dos", Dos},   {"find-block", FindBlock}, {"event-record", EventRecord},
    {"buttons", Buttons},         {"text-block", TextBlock}, {"palette", Palette}, {"numbers", Numbers},
};

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && std::strcmp(argv[1], "--list") == 0) {
        for (const Block& block : Blocks) {
            std::printf("%s\n", block.name);
        }
        return 0;
    }
    for (const Block& block : Blocks) {
        if (argc == 2 && std::strcmp(argv[1], block.name) == 0) {
            block.print();
            return 0;
        }
    }
    std::fprintf(stderr, "lumivard-firmware-page: give a block's name (--list lists them)\n");
    return 2;
}
