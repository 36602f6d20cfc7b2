#include "dosfirm/exec.h"

#include <cstdint>

#include "dosfirm/pc.h"
#include "dosfirm/run_state.h"
#include "dosfirm/start.h"
#include "platform/dos.h"

extern "C" char __stack_top[];

namespace dosfirm {

namespace {

#pragma pack(push, 1)
struct ExecBlock {
    std::uint16_t environment;
    FarPointer commandTail;
    FarPointer firstFcb;
    FarPointer secondFcb;
};
#pragma pack(pop)

}  // namespace

bool ShrinkToSelf()
{
    const auto paragraphs = static_cast<std::uint16_t>((NearOffset(__stack_top) + 15u) / 16u);
    Registers shrink{DosAx(DosResizeMemoryFunction), paragraphs, 0, 0, 0, 0, 0, OwnSegment(), 0};
    return DosAsFirmware(&shrink);
}

int RunProgram()
{
    // The program makes the card's drive and folders current: the ones current now are made
    // current again when it has ended, as the stand-in's caller left them. DOS gives a folder
    // without its drive and the first backslash.
    char folder[3 + 64] = "A:\\";
    Registers drive{DosAx(DosGetDriveFunction), 0, 0, 0, 0, 0, 0, 0, 0};
    DosAsFirmware(&drive);
    folder[0] = static_cast<char>(folder[0] + (drive.ax & 0xFF));
    Registers current{DosAx(DosGetDirFunction), 0, 0, 0, NearOffset(folder + 3), 0, 0, 0, 0};
    const bool known = DosAsFirmware(&current);

    static const unsigned char emptyTail[2] = {0, '\r'};
    static ExecBlock block;
    block.environment = 0;
    block.commandTail = FarTo(emptyTail);
    block.firstFcb = FarPointer{0x5C, OwnSegment()};
    block.secondFcb = FarPointer{0x6C, OwnSegment()};
    SetProgramRunning(true);
    outsideProgram = 0;
    const std::uint32_t exec = ExecProgram(settings.program, &block);
    outsideProgram = 1;
    SetProgramRunning(false);
    Registers back{DosAx(DosSetDriveFunction), 0, 0, static_cast<std::uint16_t>(drive.ax & 0xFF), 0, 0, 0, 0, 0};
    DosAsFirmware(&back);
    if (known) {
        Registers change{DosAx(DosChangeDirFunction), 0, 0, NearOffset(folder), 0, 0, 0, 0, 0};
        DosAsFirmware(&change);
    }
    if (exec != 0) {
        return -static_cast<int>(exec & 0xFFFF);
    }
    Registers status{DosAx(DosExitStatusFunction), 0, 0, 0, 0, 0, 0, 0, 0};
    DosAsFirmware(&status);
    return status.ax & 0xFF;
}

}  // namespace dosfirm
