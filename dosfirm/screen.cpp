#include "dosfirm/screen.h"

#include <cstring>

#include "dosfirm/pc.h"
#include "firmware/lumifirm_protocol.h"
#include "firmware/palette_decode.h"
#include "platform/dos.h"

namespace dosfirm {

namespace {

// Interrupt 10h's VESA functions (AX), and what AX holds after one that worked.
constexpr std::uint16_t VesaControllerInfo = 0x4F00;
constexpr std::uint16_t VesaModeInfo = 0x4F01;
constexpr std::uint16_t VesaSetMode = 0x4F02;
constexpr std::uint16_t VesaWindowControl = 0x4F05;
constexpr std::uint16_t VesaDacWidth = 0x4F08;
constexpr std::uint16_t VesaOk = 0x004F;
// BX of VesaDacWidth: set the DAC to 8 bits a channel; it answers with the width it took in BH.
constexpr std::uint16_t VesaEightBitDac = 0x0800;
// The BIOS's own video mode 3 (AH = 0, AL = 3): the 80-column colour text screen.
constexpr std::uint16_t BiosTextMode = 0x0003;
// The DAC's ports: the index of the first entry to write, then red, green and blue per entry.
constexpr std::uint16_t DacWriteIndexPort = 0x3C8;
constexpr std::uint16_t DacDataPort = 0x3C9;
// The display memory is written in pieces that start on a paragraph and fit a segment.
constexpr std::uint16_t ChunkBytes = 57600;  // 80 rows
constexpr std::uint16_t DisplayParagraphs = static_cast<std::uint16_t>(DisplayBytes / 16);
// The screen around the display: a DAC entry of its own, black, which no palette word reaches
// (the display's indices are below PaletteSize), as the simulated camera's window shows its margins.
constexpr std::uint8_t MarginIndex = PaletteSize;

#pragma pack(push, 1)
struct VesaInfo {
    char signature[4];
    std::uint16_t version;
    std::uint32_t oem;
    std::uint32_t capabilities;
    FarPointer modes;  // the mode numbers, ending in FFFFh
    std::uint8_t rest[512 - 18];
};
struct ModeInfo {
    std::uint16_t attributes;
    std::uint8_t windowAAttributes, windowBAttributes;
    std::uint16_t granularityKiB, windowSizeKiB, windowASegment, windowBSegment;
    std::uint32_t windowFunction;
    std::uint16_t bytesPerLine, width, height;
    std::uint8_t charWidth, charHeight, planes, bitsPerPixel, banks, memoryModel;
    std::uint8_t rest[256 - 28];
};
#pragma pack(pop)

constexpr std::uint16_t ModeSupported = 0x01, ModeGraphics = 0x10;
constexpr std::uint8_t WindowExists = 0x01, WindowWritable = 0x04;
constexpr std::uint8_t PackedPixels = 4;
constexpr unsigned MaxModes = 128;

}  // namespace

bool Screen::Prepare(const char** problem)
{
    // On the stack: they are needed only here, and the segment has little room to spare.
    VesaInfo info;
    std::memcpy(info.signature, "VBE2", 4);
    Registers call{VesaControllerInfo, 0, 0, 0, 0, NearOffset(&info), 0, OwnSegment(), 0};
    CallVideo(&call);
    if (call.ax != VesaOk || std::memcmp(info.signature, "VESA", 4) != 0) {
        *problem = "the video card offers no VESA modes";
        return false;
    }
    std::uint16_t modes[MaxModes];
    unsigned count = 0;
    for (FarPointer at = info.modes; count < MaxModes; at = FarPointerAdd(at, 2)) {
        FarRead(&modes[count], at, 2);
        if (modes[count] == 0xFFFF) {
            break;
        }
        ++count;
    }
    std::uint32_t bestArea = 0xFFFFFFFFu;
    for (unsigned i = 0; i < count; ++i) {
        ModeInfo mode;
        Registers query{VesaModeInfo, 0, modes[i], 0, 0, NearOffset(&mode), 0, OwnSegment(), 0};
        CallVideo(&query);
        const std::uint32_t area = static_cast<std::uint32_t>(mode.width) * mode.height;
        if (query.ax != VesaOk || (mode.attributes & (ModeSupported | ModeGraphics)) != (ModeSupported | ModeGraphics) ||
            (mode.windowAAttributes & (WindowExists | WindowWritable)) != (WindowExists | WindowWritable) ||
            mode.bitsPerPixel != 8 || mode.memoryModel != PackedPixels || mode.width < DisplayWidth ||
            mode.height < DisplayHeight || mode.granularityKiB == 0 || area >= bestArea) {
            continue;
        }
        bestArea = area;
        mode_ = modes[i];
        width_ = mode.width;
        height_ = mode.height;
        pitch_ = mode.bytesPerLine;
        windowSegment_ = mode.windowASegment;
        granularity_ = static_cast<std::uint32_t>(mode.granularityKiB) * 1024;
        windowSize_ = static_cast<std::uint32_t>(mode.windowSizeKiB) * 1024;
    }
    if (mode_ == 0) {
        *problem = "the video card offers no VESA mode of 256 colours that holds 720 x 480";
        return false;
    }
    memory_ = AllocateDosMemory(DisplayParagraphs);
    if (memory_ == 0) {
        *problem = "not enough DOS memory for the display (338 KiB)";
        return false;
    }
    return true;
}

void Screen::Enter()
{
    Registers set{VesaSetMode, mode_, 0, 0, 0, 0, 0, 0, 0};
    CallVideo(&set);
    // Eight bits a channel when the card lets the DAC have them; six otherwise.
    Registers dac{VesaDacWidth, VesaEightBitDac, 0, 0, 0, 0, 0, 0, 0};
    CallVideo(&dac);
    eightBitDac_ = dac.ax == VesaOk && (dac.bx >> 8) == 8;
    bank_ = -1;
    entered_ = true;
    PortOut(DacWriteIndexPort, MarginIndex);
    for (int channel = 0; channel < 3; ++channel) {
        PortOut(DacDataPort, 0);
    }
    FillScreen(MarginIndex);
}

void Screen::FillScreen(std::uint8_t index)
{
    const std::uint32_t bytes = static_cast<std::uint32_t>(pitch_) * height_;
    for (std::uint32_t screen = 0; screen < bytes;) {
        const std::uint32_t inWindow = screen % granularity_;
        std::uint32_t piece = windowSize_ - inWindow;
        piece = piece < bytes - screen ? piece : bytes - screen;
        piece = piece < 0x8000 ? piece : 0x8000;
        SelectBank(static_cast<std::uint16_t>(screen / granularity_));
        FarFill(FarPointer{static_cast<std::uint16_t>(inWindow), windowSegment_}, index, static_cast<std::uint16_t>(piece));
        screen += piece;
    }
}

void Screen::Leave()
{
    if (entered_) {
        Registers text{BiosTextMode, 0, 0, 0, 0, 0, 0, 0, 0};
        CallVideo(&text);
        entered_ = false;
    }
}

void Screen::Clear(std::uint8_t index)
{
    for (std::uint32_t at = 0; at < DisplayBytes; at += ChunkBytes) {
        FarFill(FarInBlock(memory_, at), index, ChunkBytes);
    }
}

void Screen::Fill(long x, long y, long width, long height, std::uint8_t index)
{
    if (width <= 0 || height <= 0 || x >= DisplayWidth || y >= DisplayHeight || x + width <= 0 ||
        y + height <= 0) {
        return;
    }
    const long left = x < 0 ? 0 : x;
    const long right = width >= DisplayWidth - x ? DisplayWidth : x + width;
    const long top = y < 0 ? 0 : y;
    const long bottom = height >= DisplayHeight - y ? DisplayHeight : y + height;
    for (long row = top; row < bottom; ++row) {
        FarFill(FarInBlock(memory_, static_cast<std::uint32_t>(row * DisplayWidth + left)), index,
                static_cast<std::uint16_t>(right - left));
    }
}

void Screen::Set(int x, int y, std::uint8_t index)
{
    if (x >= 0 && x < DisplayWidth && y >= 0 && y < DisplayHeight) {
        FarWrite(FarInBlock(memory_, static_cast<std::uint32_t>(y) * DisplayWidth + static_cast<std::uint32_t>(x)),
                 &index, 1);
    }
}

void Screen::SelectBank(std::uint16_t bank)
{
    if (bank_ != bank) {
        Registers window{VesaWindowControl, 0, 0, bank, 0, 0, 0, 0, 0};
        CallVideo(&window);
        bank_ = bank;
    }
}

void Screen::Present(const std::uint16_t palette[PaletteSize])
{
    if (!entered_) {
        return;
    }
    PortOut(DacWriteIndexPort, 0);
    for (int i = 0; i < PaletteSize; ++i) {
        const firmware::PaletteColour colour = firmware::DecodePaletteColour(palette[i]);
        const int shift = eightBitDac_ ? 0 : 2;
        PortOut(DacDataPort, static_cast<std::uint8_t>(colour.red >> shift));
        PortOut(DacDataPort, static_cast<std::uint8_t>(colour.green >> shift));
        PortOut(DacDataPort, static_cast<std::uint8_t>(colour.blue >> shift));
    }
    const std::uint32_t left = (width_ - DisplayWidth) / 2u;
    const std::uint32_t top = (height_ - DisplayHeight) / 2u;
    for (std::uint32_t row = 0; row < DisplayHeight; ++row) {
        std::uint32_t screen = (top + row) * pitch_ + left;
        std::uint32_t from = row * DisplayWidth;
        std::uint32_t left_over = DisplayWidth;
        while (left_over != 0) {
            const std::uint32_t windowStart = screen / granularity_ * granularity_;
            const std::uint32_t inWindow = screen - windowStart;
            const std::uint32_t room = windowSize_ - inWindow;
            const std::uint32_t piece = left_over < room ? left_over : room;
            SelectBank(static_cast<std::uint16_t>(screen / granularity_));
            FarCopy(FarPointer{static_cast<std::uint16_t>(inWindow), windowSegment_}, FarInBlock(memory_, from),
                    static_cast<std::uint16_t>(piece));
            screen += piece;
            from += piece;
            left_over -= piece;
        }
    }
}

// The frame file's layout (firmware/lumifirm_protocol.h): the display memory, then the palette.
static_assert(lumifirm::FramePaletteOffset == DisplayBytes, "the frame file holds the display memory first");

bool Screen::WriteFrame(const char* path, const std::uint16_t palette[PaletteSize]) const
{
    const int handle = CreateFile(path);
    if (handle < 0) {
        return false;
    }
    bool written = true;
    for (std::uint32_t at = 0; at < DisplayBytes && written; at += ChunkBytes) {
        written = WriteFile(handle, FarInBlock(memory_, at), ChunkBytes);
    }
    std::uint8_t words[2 * PaletteSize];
    for (int i = 0; i < PaletteSize; ++i) {
        words[2 * i] = static_cast<std::uint8_t>(palette[i]);
        words[2 * i + 1] = static_cast<std::uint8_t>(palette[i] >> 8);
    }
    written = written && WriteFile(handle, FarTo(words), sizeof words);
    CloseFile(handle);
    return written;
}

}  // namespace dosfirm
