// The program's DOS calls in the trace (/T): start.S's hook of interrupt 21h shows each call to
// DosBefore, passes it to DOS and shows DosAfter what DOS gave back.
#include <cstdint>
#include <cstring>

#include "dosfirm/machine.h"
#include "dosfirm/start.h"
#include "dosfirm/trace.h"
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
