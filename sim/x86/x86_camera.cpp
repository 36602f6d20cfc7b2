#include "sim/x86/x86_camera.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "firmware/host_file.h"
#include "platform/dos.h"
#include "platform/host_interrupt.h"
#include "sim/camera/fault.h"

namespace sim {

namespace {

// The program's heap functions (platform/heap.h gives them C linkage, so the map lists them
// by these names).
const char HeapAllocateSymbol[] = "HeapAllocate";
const char HeapReleaseSymbol[] = "HeapRelease";

}  // namespace

X86Camera::X86Camera(const CameraSettings& settings, InputSource& input, const firmware::GlyphTable& glyphs,
                     Trace* trace, FirmwareVariant variant)
    : variant_(variant),
      input_(*this, input),
      machine_(*this),
      firmware_(machine_, settings.firmware, input_, glyphs, trace),
      card_(settings.card, trace),
      dos_(card_, machine_, FarPointer{0x80, ProgramSegment}),
      heap_(trace)
{
    if (variant_ == FirmwareVariant::MovesFillEntry) {
        firmware_.MoveEntryPointAfter(HostInitScreenOperation, HostFillRectOperation);
    }
    if (variant_ == FirmwareVariant::LacksServiceInterrupt) {
        machine_.SetInterruptVector(HostServiceInterruptNumber, FarPointer{0, 0});
    }
}

bool X86Camera::Load(const std::vector<unsigned char>& image, std::string* error)
{
    return machine_.LoadProgram(image, error);
}

bool X86Camera::LoadFile(const std::string& path, std::string* error)
{
    std::vector<unsigned char> image;
    std::string problem;
    if (firmware::ReadRegularFile(path, EmulatedMachine::ProgramSizeFits, &image, &problem) && Load(image, &problem)) {
        return true;
    }
    *error = "cannot read the program '" + path + "': " + problem;
    return false;
}

bool X86Camera::TraceHeap(const SymbolMap& symbols, std::string* error)
{
    const auto allocate = symbols.Find(HeapAllocateSymbol);
    const auto release = symbols.Find(HeapReleaseSymbol);
    if (!allocate || !release) {
        *error = std::string("lists no ") + (allocate ? HeapReleaseSymbol : HeapAllocateSymbol) +
                 ", which the heap trace needs: not the map of this build of the program";
        return false;
    }
    heapAllocateEntry_ = static_cast<std::uint16_t>(*allocate);
    heapReleaseEntry_ = static_cast<std::uint16_t>(*release);
    machine_.Watch(heapAllocateEntry_);
    machine_.Watch(heapReleaseEntry_);
    return true;
}

void X86Camera::Measure(Profile& profile)
{
    profile_ = &profile;
    machine_.ObserveInstructions();
}

std::uint32_t X86Camera::PassInput::NextEventWord()
{
    const std::uint32_t eventWord = input_.NextEventWord();
    if (camera_.profile_ != nullptr) {
        camera_.profile_->StartPass(eventWord, camera_.machine_.InstructionCount());
    }
    return eventWord;
}

void X86Camera::Executing(std::uint16_t offset)
{
    const x86emu_regs_t& cpu = machine_.Registers();
    profile_->Instruction(offset, machine_.ProgramCode(offset), 0x10000u - offset, cpu.R_ECX);
}

int X86Camera::Run(std::uint64_t instructionLimit)
{
    const int status = machine_.Run(instructionLimit);
    if (profile_ != nullptr) {
        profile_->Finish(machine_.InstructionCount());
    }
    return CleanEndStatus(status, card_.OpenFiles(), heap_.Blocks().size());
}

void X86Camera::FirmwareEntry(FarPointer entry)
{
    // The words were pushed in order, so words[0] lies deepest, above the return address.
    const HostOperation operation = Firmware::OperationAtEntry(entry);
    const std::uint8_t count = operation == HostOperationCount ? 0 : ServiceOf(operation).words;
    std::uint16_t words[8] = {};
    for (std::uint8_t i = 0; i < count; ++i) {
        words[i] = machine_.StackWord(4 + 2u * (count - 1u - i));
    }
    // An address that is no entry point makes the firmware fault, with this address in the report.
    const std::uint16_t result = firmware_.Call(entry, words, count);
    // Counted once it is done: the poll's call belongs to the pass that it starts.
    if (profile_ != nullptr) {
        profile_->FirmwareCall();
    }
    if (variant_ == FirmwareVariant::SetsItsOwnTransferArea && operation == HostRefreshOperation) {
        dos_.TakeTransferArea(FirmwareTransferArea);
    }
    // An entry point keeps SI, DI, BP, DS and SS:SP, as far routines do, and leaves the other
    // registers as its work left them, the upper half of EAX included: the program may count on
    // no more.
    x86emu_regs_t& cpu = machine_.Registers();
    cpu.R_EAX = 0xDEAD0000u | result;
    cpu.R_EBX = 0xDEADDEAD;
    cpu.R_ECX = 0xDEADDEAD;
    cpu.R_EDX = 0xDEADDEAD;
    machine_.SetSegment(R_ES_INDEX, FirmwareDataSegment);
    machine_.FarReturn(static_cast<std::uint16_t>(2 * count));
    if (variant_ == FirmwareVariant::ChangesRegisters) {
        ChangeFreeRegisters(KeepAx | KeepSiDiBp, true);
    }
}

void X86Camera::CallbackEntry()
{
    if (variant_ == FirmwareVariant::ChangesRegisters) {
        ChangeFreeRegisters(KeepNone, false);
    }
}

std::uint32_t X86Camera::Junk()
{
    junk_ ^= junk_ << 13;
    junk_ ^= junk_ >> 17;
    junk_ ^= junk_ << 5;
    return junk_;
}

void X86Camera::ChangeFreeRegisters(unsigned kept, bool keepDs)
{
    x86emu_regs_t& cpu = machine_.Registers();
    // A 32-bit register with new bits, but for its low word when `keep` says so.
    const auto change = [&](u32& reg, bool keep) {
        reg = keep ? (Junk() & 0xFFFF0000u) | (reg & 0xFFFFu) : Junk();
    };
    change(cpu.R_EAX, (kept & KeepAx) != 0);
    change(cpu.R_EBX, false);
    change(cpu.R_ECX, false);
    change(cpu.R_EDX, (kept & KeepDx) != 0);
    change(cpu.R_ESI, (kept & KeepSiDiBp) != 0);
    change(cpu.R_EDI, (kept & KeepSiDiBp) != 0);
    change(cpu.R_EBP, (kept & KeepSiDiBp) != 0);
    change(cpu.R_ESP, true);
    for (const int segment : {R_ES_INDEX, R_FS_INDEX, R_GS_INDEX}) {
        machine_.SetSegment(segment, static_cast<std::uint16_t>(Junk()));
    }
    if (!keepDs) {
        machine_.SetSegment(R_DS_INDEX, static_cast<std::uint16_t>(Junk()));
    }
    // The arithmetic flags at random, the direction flag set; the interrupt and trap flags as
    // they were.
    constexpr u32 ArithmeticFlags = F_CF | F_PF | F_AF | F_ZF | F_SF | F_OF;
    cpu.R_EFLG = (cpu.R_EFLG & ~ArithmeticFlags) | (Junk() & ArithmeticFlags) | F_DF;
}

void X86Camera::SoftwareInterrupt(std::uint8_t number)
{
    switch (number) {
    case HostServiceInterruptNumber:
        if (variant_ == FirmwareVariant::LacksServiceInterrupt) {
            Fault("the program called interrupt FFh, which this camera does not answer (its vector is empty)");
        }
        ServiceInterrupt();
        break;
    case DosInterruptNumber:
        DosInterrupt();
        break;
    case DosTerminateInterruptNumber:
        machine_.Exit(0);
        break;
    default:
        Fault("the program asked for interrupt " + Hex(number, 2) +
                     "h, which the camera does not answer");
    }
}

void X86Camera::ServiceInterrupt()
{
    x86emu_regs_t& cpu = machine_.Registers();
    if (profile_ != nullptr) {
        profile_->ServiceInterrupt();
    }
    const FarPointer table = firmware_.ServiceTableAddress(cpu.R_AH);
    machine_.SetSegment(R_DS_INDEX, table.segment);
    cpu.R_DX = table.offset;
    if (variant_ == FirmwareVariant::ChangesRegisters) {
        ChangeFreeRegisters(KeepDx | KeepSiDiBp, true);
    }
}

// DOS's registers go to the card's DOS (sim/dos/card_dos.h) and come back with its answer.
void X86Camera::DosInterrupt()
{
    x86emu_regs_t& cpu = machine_.Registers();
    if (profile_ != nullptr) {
        profile_->DosCall(cpu.R_AH);
    }
    DosRegisters registers;
    registers.ax = cpu.R_AX;
    registers.bx = cpu.R_BX;
    registers.cx = cpu.R_CX;
    registers.dx = cpu.R_DX;
    registers.ds = cpu.R_DS;
    registers.carry = (cpu.R_FLG & F_CF) != 0;
    const bool exits = dos_.Call(registers);
    cpu.R_AX = registers.ax;
    cpu.R_DX = registers.dx;
    if (registers.carry) {
        cpu.R_FLG |= F_CF;
    } else {
        cpu.R_FLG &= ~static_cast<u32>(F_CF);
    }
    if (exits) {
        machine_.Exit(registers.al());
    }
}

void X86Camera::Watchpoint(std::uint16_t offset)
{
    x86emu_regs_t& cpu = machine_.Registers();
    // i386 calls: the near return address at ESP, the arguments above it in 4-byte slots.
    if (offset == heapAllocateEntry_) {
        const std::uint32_t returnOffset = machine_.StackLong(0);
        pendingAllocations_.push_back(PendingAllocation{static_cast<std::uint16_t>(returnOffset),
                                                        cpu.R_ESP + 4, machine_.StackLong(4)});
        machine_.Watch(static_cast<std::uint16_t>(returnOffset));
        return;
    }
    if (offset == heapReleaseEntry_) {
        heap_.Released(machine_.StackLong(4));
        return;
    }
    if (!pendingAllocations_.empty() && offset == pendingAllocations_.back().returnOffset &&
        cpu.R_ESP == pendingAllocations_.back().stackAfterReturn) {
        const PendingAllocation call = pendingAllocations_.back();
        pendingAllocations_.pop_back();
        machine_.Unwatch(call.returnOffset);
        heap_.Allocated(cpu.R_EAX, call.size);
    }
}

}  // namespace sim
