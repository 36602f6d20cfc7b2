// The program's DOS calls in the trace (/T): start.S's hook of interrupt 21h shows each call to
// DosBefore, passes it to DOS and shows DosAfter what DOS gave back.
#include <cstdint>

#include "dosfirm/pc.h"
#include "dosfirm/start.h"
#include "dosfirm/trace.h"
#include "firmware/trace_line.h"
#include "platform/dos.h"

namespace dosfirm {

namespace {

struct PendingDos {
    std::uint8_t function;
    std::uint16_t bx, cx, dx;
    unsigned char name[130];
    std::size_t nameLength;
};
PendingDos pending;
FarPointer transferArea{0, 0};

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
        transferArea = FarPointer{dosRegisters[3], dosRegisters[4]};
        break;
    case DosChangeDirFunction:
    case DosOpenFunction:
    case DosFindFirstFunction:
        pending.nameLength = ReadFarText(FarPointer{dosRegisters[3], dosRegisters[4]}, pending.name, sizeof pending.name);
        break;
    default:
        break;
    }
}

void DosAfter()
{
    const bool failed = (dosRegisters[6] & CarryFlag) != 0;
    const std::uint16_t ax = dosRegisters[0];
    firmware::DosCall call{pending.function};
    call.name = pending.name;
    call.nameLength = pending.nameLength;
    call.handle = pending.bx;
    call.error = failed ? ax : 0;
    call.answer = failed ? 0 : ax;
    switch (pending.function) {
    case DosSetDriveFunction:
        call.argument = pending.dx & 0xFF;
        break;
    case DosFindFirstFunction:
        call.argument = pending.cx;
        break;
    case DosSeekFunction:
        call.argument = static_cast<std::uint32_t>(pending.cx) << 16 | pending.dx;
        break;
    case DosReadFunction:
        call.argument = pending.cx;
        break;
    default:
        break;
    }
    // What a search found: the name in the transfer area.
    unsigned char found[sizeof DosFindBlock::name];
    if (!failed && (pending.function == DosFindFirstFunction || pending.function == DosFindNextFunction)) {
        FarRead(found, FarPointerAdd(transferArea, DosFindNameOffset), sizeof found);
        call.found = found;
        call.foundLength = sizeof found;
    }
    TraceDosCall(call);
}
