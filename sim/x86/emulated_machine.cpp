#include "sim/x86/emulated_machine.h"

#include <cstring>

#include "platform/dos.h"
#include "platform/host_interrupt.h"
#include "sim/camera/active.h"
#include "sim/camera/firmware.h"
#include "sim/camera/trace.h"

namespace sim {

namespace {

// 1 MiB and the 64 KiB that real mode reaches above it (FFFF:0010 to FFFF:FFFF).
constexpr std::size_t MemorySize = 0x110000;

constexpr std::uint32_t Linear(std::uint16_t segment, std::uint32_t offset)
{
    return static_cast<std::uint32_t>(segment) * 16 + offset;
}

constexpr std::uint32_t ProgramStart = Linear(ProgramSegment, 0);
constexpr std::uint32_t SegmentSize = 0x10000;
constexpr std::size_t MaxProgramSize = DosLongestComProgram;
// The firmware's entry points (sim/camera/firmware.h), and behind them the HLT that its
// interrupts' vectors point at: the interrupts trap before any vector is used, but a program may
// look at a vector to learn whether anything answers it.
constexpr std::uint32_t EntryPointBytes = FirmwareCodeBytes;
constexpr std::uint16_t InterruptHandlerOffset = static_cast<std::uint16_t>(FirmwareCodeBytes);
constexpr std::uint8_t AnsweredInterrupts[] = {DosTerminateInterruptNumber, DosInterruptNumber,
                                               HostServiceInterruptNumber};
constexpr std::uint16_t FirmwareStackTop = 0x0F00;
constexpr std::uint16_t CallbackReturnOffset = 0x0F00;

constexpr unsigned char Hlt = 0xF4;

const char* ExceptionName(unsigned number)
{
    switch (number) {
    case 0x00: return "divide error";
    case 0x01: return "debug";
    case 0x03: return "breakpoint";
    case 0x04: return "overflow";
    case 0x05: return "bound range exceeded";
    case 0x06: return "invalid opcode";
    case 0x07: return "no coprocessor";
    case 0x08: return "double fault";
    case 0x0C: return "stack fault";
    case 0x0D: return "general protection: an address beyond its segment";
    default: return "exception";
    }
}

std::string Address(std::uint16_t segment, std::uint32_t offset)
{
    return Hex(segment, 4) + ':' + Hex(offset, offset > 0xFFFF ? 8 : 4);
}

}  // namespace

EmulatedMachine::EmulatedMachine(TrapHandler& traps)
    : traps_(traps),
      emu_(x86emu_new(X86EMU_PERM_RW, 0)),
      memory_(MemorySize, 0),
      watches_(SegmentSize, 0)
{
    for (std::size_t page = 0; page < MemorySize; page += X86EMU_PAGE_SIZE) {
        x86emu_set_page(emu_, static_cast<unsigned>(page), memory_.data() + page);
    }
    // Only the program's segment and the firmware's stubs hold code; a jump anywhere else stops
    // the processor instead of running whatever the bytes there say. (Setting permissions
    // clears the mark that the memory holds data, which reads would otherwise report missing.)
    x86emu_set_perm(emu_, ProgramStart, ProgramStart + SegmentSize - 1,
                    X86EMU_PERM_RWX | X86EMU_PERM_VALID);
    const std::uint32_t entryPoints = Linear(FirmwareCodeSegment, 0);
    std::memset(memory_.data() + entryPoints, Hlt, EntryPointBytes + 1);
    x86emu_set_perm(emu_, entryPoints, entryPoints + EntryPointBytes, X86EMU_PERM_RX | X86EMU_PERM_VALID);
    for (const std::uint8_t number : AnsweredInterrupts) {
        SetInterruptVector(number, FarPointer{InterruptHandlerOffset, FirmwareCodeSegment});
    }
    const std::uint32_t callbackReturn = Linear(FirmwareStackSegment, CallbackReturnOffset);
    memory_[callbackReturn] = Hlt;
    x86emu_set_perm(emu_, callbackReturn, callbackReturn, X86EMU_PERM_RX | X86EMU_PERM_VALID);

    emu_->_private = this;
    x86emu_set_code_handler(emu_, &EmulatedMachine::CodeCheck);
    x86emu_set_intr_handler(emu_, &EmulatedMachine::Interrupt);
}

EmulatedMachine::~EmulatedMachine()
{
    x86emu_done(emu_);
}

bool EmulatedMachine::ProgramSizeFits(std::uint64_t size, std::string* error)
{
    if (size == 0 || size > MaxProgramSize) {
        *error = "a .COM program holds 1 to " + std::to_string(MaxProgramSize) + " bytes, not " +
                 std::to_string(size);
        return false;
    }
    return true;
}

bool EmulatedMachine::LoadProgram(const std::vector<unsigned char>& image, std::string* error)
{
    if (!ProgramSizeFits(image.size(), error)) {
        return false;
    }
    unsigned char* segment = memory_.data() + ProgramStart;
    std::memset(segment, 0, SegmentSize);
    // The program segment prefix, as far as a program may look at it: INT 20h at its start, the
    // segment after the program's memory, an empty command tail.
    segment[0x00] = 0xCD;
    segment[0x01] = 0x20;
    segment[0x02] = 0x00;
    segment[0x03] = 0xA0;
    segment[0x80] = 0x00;
    segment[0x81] = 0x0D;
    std::memcpy(segment + 0x100, image.data(), image.size());

    x86emu_reset(emu_);
    x86emu_regs_t& cpu = emu_->x86;
    SetSegment(R_CS_INDEX, ProgramSegment);
    SetSegment(R_DS_INDEX, ProgramSegment);
    SetSegment(R_ES_INDEX, ProgramSegment);
    SetSegment(R_SS_INDEX, ProgramSegment);
    cpu.R_EIP = 0x100;
    // DOS starts a .COM with SP at the segment's top and a zero word there, so that a near RET
    // reaches the INT 20h at PSP:0000.
    cpu.R_ESP = 0xFFFE;
    cpu.R_EFLG = 0x202;
    exited_ = false;
    return true;
}

void EmulatedMachine::SetInterruptVector(std::uint8_t number, FarPointer handler)
{
    unsigned char* vector = memory_.data() + 4u * number;
    vector[0] = static_cast<unsigned char>(handler.offset & 0xFF);
    vector[1] = static_cast<unsigned char>(handler.offset >> 8);
    vector[2] = static_cast<unsigned char>(handler.segment & 0xFF);
    vector[3] = static_cast<unsigned char>(handler.segment >> 8);
}

void EmulatedMachine::SetSegment(int segmentIndex, std::uint16_t value)
{
    x86emu_set_seg_register(emu_, emu_->x86.seg + segmentIndex, value);
}

int EmulatedMachine::Run(std::uint64_t instructionLimit)
{
    ActiveScope<EmulatedMachine> scope(*this);
    instructionLimit_ = instructionLimit;
    RestartInstructionLimit();
    RunUntilStopped();
    return exitStatus_;
}

void EmulatedMachine::RestartInstructionLimit()
{
    // Held at the largest count rather than wrapped round to one already passed: a limit near
    // 2^64 means no limit, not a fault at the next instruction.
    const std::uint64_t now = emu_->x86.R_TSC;
    emu_->max_instr = instructionLimit_ > UINT64_MAX - now ? UINT64_MAX : now + instructionLimit_;
}

void EmulatedMachine::RunUntilStopped()
{
    const unsigned reason =
        x86emu_run(emu_, X86EMU_RUN_MAX_INSTR | X86EMU_RUN_NO_CODE | X86EMU_RUN_LOOP);
    if (exited_ || callbackReturned_) {
        return;
    }
    if ((reason & X86EMU_RUN_MAX_INSTR) != 0) {
        Fault("the program ran " + std::to_string(instructionLimit_) +
                     " instructions without calling the firmware or DOS (the instruction limit)");
    }
    if ((reason & X86EMU_RUN_LOOP) != 0) {
        Fault("the program jumps to the same instruction forever");
    }
    if ((reason & X86EMU_RUN_NO_CODE) != 0) {
        Fault("the program ran into zeroed memory, which holds no code");
    }
    if ((reason & X86EMU_RUN_NO_EXEC) != 0) {
        Fault("the program ran into memory that holds no code");
    }
    Fault("the processor stopped (a HLT instruction)");
}

int EmulatedMachine::CodeCheck(x86emu_t* emu)
{
    return static_cast<EmulatedMachine*>(emu->_private)->ArriveAt() ? 1 : 0;
}

bool EmulatedMachine::ArriveAt()
{
    x86emu_regs_t& cpu = emu_->x86;
    for (;;) {
        const std::uint16_t segment = cpu.R_CS;
        const std::uint32_t offset = cpu.R_EIP;
        if (segment == FirmwareCodeSegment) {
            RestartInstructionLimit();
            // A callback may call the firmware in turn; the outer call's caller comes back after.
            const bool outerEntry = inFirmwareEntry_;
            const FarPointer outerCaller = firmwareCaller_;
            inFirmwareEntry_ = true;
            firmwareCaller_ = FarPointer{StackWord(0), StackWord(2)};
            traps_.FirmwareEntry(FarPointer{static_cast<std::uint16_t>(offset), segment});
            inFirmwareEntry_ = outerEntry;
            firmwareCaller_ = outerCaller;
            // The entry point returned far; the instruction there is the next one, and it may
            // trap in turn.
            cpu.saved_cs = cpu.R_CS;
            cpu.saved_eip = cpu.R_EIP;
            continue;
        }
        if (segment == FirmwareStackSegment && offset == CallbackReturnOffset) {
            if (callbackDepth_ == 0) {
                Fault("the program returned far to the firmware, which had not called it");
            }
            callbackReturned_ = true;
            return true;
        }
        if (segment == ProgramSegment && offset < SegmentSize) {
            if (watches_[offset] != 0) {
                traps_.Watchpoint(static_cast<std::uint16_t>(offset));
            }
            if (observeInstructions_) {
                traps_.Executing(static_cast<std::uint16_t>(offset));
            }
        }
        return exited_;
    }
}

int EmulatedMachine::Interrupt(x86emu_t* emu, u8 number, unsigned type)
{
    auto* machine = static_cast<EmulatedMachine*>(emu->_private);
    // The emulator raises some exceptions (a division by zero) as software interrupts; only an
    // INT instruction asks for one.
    if ((type & 0xFF) == INTR_TYPE_FAULT || !machine->AtIntInstruction(number)) {
        Fault("the processor raised exception " + Hex(number, 2) + "h (" +
                     ExceptionName(number) + ")");
    }
    machine->RestartInstructionLimit();
    machine->traps_.SoftwareInterrupt(number);
    if (machine->exited_) {
        x86emu_stop(emu);
    }
    return 1;
}

bool EmulatedMachine::AtIntInstruction(std::uint8_t number) const
{
    std::uint32_t at = Linear(emu_->x86.saved_cs, emu_->x86.saved_eip);
    // Segment overrides and size prefixes change nothing about an INT.
    for (int prefixes = 0; prefixes < 4 && at + 1 < memory_.size(); ++prefixes, ++at) {
        switch (memory_[at]) {
        case 0x26: case 0x2E: case 0x36: case 0x3E: case 0x64: case 0x65: case 0x66: case 0x67:
            continue;
        case 0xCD:
            return memory_[at + 1] == number;
        case 0xCC:
            return number == 3;
        case 0xCE:
            return number == 4;
        default:
            return false;
        }
    }
    return false;
}

void EmulatedMachine::Exit(std::uint8_t status)
{
    if (callbackDepth_ != 0) {
        Fault("the program ended while the firmware was calling it back");
    }
    exitStatus_ = status;
    exited_ = true;
}

void* EmulatedMachine::Resolve(FarPointer pointer, std::size_t size)
{
    // A real-mode address does not wrap to the start of its segment.
    if (pointer.offset + size > SegmentSize) {
        return nullptr;
    }
    const std::uint32_t start = Linear(pointer.segment, pointer.offset);
    const auto within = [&](std::uint32_t areaStart, std::size_t areaSize) {
        return start >= areaStart && start + size <= areaStart + areaSize;
    };
    bool reachable = within(ProgramStart, SegmentSize);
    for (const FirmwareArea& area : firmwareAreas_) {
        reachable = reachable || within(area.start, area.size);
    }
    return reachable ? memory_.data() + start : nullptr;
}

void EmulatedMachine::PlaceFirmwareArea(std::uint16_t segment, void* bytes, std::size_t size)
{
    const std::uint32_t start = Linear(segment, 0);
    std::memcpy(memory_.data() + start, bytes, size);
    for (FirmwareArea& area : firmwareAreas_) {
        if (area.start == start) {
            area.size = size;
            return;
        }
    }
    firmwareAreas_.push_back(FirmwareArea{start, size});
}

std::uint16_t EmulatedMachine::CallProgram(FarPointer routine, FarPointer first, FarPointer second)
{
    // Inside an entry point, the processor stands at it: what the program sees when the entry
    // point returns is these registers, whatever the callback does to them.
    const x86emu_regs_t caller = emu_->x86;

    SetSegment(R_SS_INDEX, FirmwareStackSegment);
    emu_->x86.R_ESP = FirmwareStackTop;
    Push(first.segment);
    Push(first.offset);
    Push(second.segment);
    Push(second.offset);
    Push(FirmwareStackSegment);
    Push(CallbackReturnOffset);
    SetSegment(R_DS_INDEX, FirmwareDataSegment);
    SetSegment(R_ES_INDEX, FirmwareDataSegment);
    SetSegment(R_CS_INDEX, routine.segment);
    emu_->x86.R_EIP = routine.offset;
    traps_.CallbackEntry();
    // What the routine must give back as it found it.
    const x86emu_regs_t entry = emu_->x86;

    ++callbackDepth_;
    callbackReturned_ = false;
    RunUntilStopped();
    callbackReturned_ = false;
    --callbackDepth_;

    if (emu_->x86.R_SS != FirmwareStackSegment || emu_->x86.R_SP != FirmwareStackTop) {
        Fault("the program's far routine returned without removing its 8 bytes of arguments");
    }
    // What a far routine keeps for its caller, as the firmware's own code relies on.
    if (emu_->x86.R_DS != entry.R_DS || emu_->x86.R_BP != entry.R_BP ||
        emu_->x86.R_SI != entry.R_SI || emu_->x86.R_DI != entry.R_DI) {
        Fault("the program's far routine returned without keeping the firmware's DS, BP, SI and DI");
    }
    const std::uint16_t result = emu_->x86.R_AX;
    // The instruction count goes on from where the routine left it.
    const std::uint64_t instructions = emu_->x86.R_TSC;
    emu_->x86 = caller;
    emu_->x86.R_TSC = instructions;
    return result;
}

const std::uint8_t* EmulatedMachine::ProgramCode(std::uint16_t offset) const
{
    return memory_.data() + ProgramStart + offset;
}

void EmulatedMachine::Push(std::uint16_t word)
{
    emu_->x86.R_SP = static_cast<std::uint16_t>(emu_->x86.R_SP - 2);
    const std::uint32_t at = StackAddress(0);
    memory_[at] = static_cast<unsigned char>(word & 0xFF);
    memory_[at + 1] = static_cast<unsigned char>(word >> 8);
}

std::uint32_t EmulatedMachine::StackAddress(std::uint32_t bytesAboveTop) const
{
    // A 16-bit stack: SP wraps inside the segment.
    const auto offset = static_cast<std::uint16_t>(emu_->x86.R_SP + bytesAboveTop);
    return emu_->x86.R_SS_BASE + offset;
}

std::uint16_t EmulatedMachine::StackWord(std::uint32_t bytesAboveTop) const
{
    const std::uint32_t at = StackAddress(bytesAboveTop);
    return static_cast<std::uint16_t>(memory_[at] | memory_[StackAddress(bytesAboveTop + 1)] << 8);
}

std::uint32_t EmulatedMachine::StackLong(std::uint32_t bytesAboveTop) const
{
    return static_cast<std::uint32_t>(StackWord(bytesAboveTop)) |
           static_cast<std::uint32_t>(StackWord(bytesAboveTop + 2)) << 16;
}

void EmulatedMachine::FarReturn(std::uint16_t argumentBytes)
{
    const std::uint16_t offset = StackWord(0);
    const std::uint16_t segment = StackWord(2);
    emu_->x86.R_SP = static_cast<std::uint16_t>(emu_->x86.R_SP + 4 + argumentBytes);
    SetSegment(R_CS_INDEX, segment);
    emu_->x86.R_EIP = offset;
}

void EmulatedMachine::Watch(std::uint16_t offset)
{
    ++watches_[offset];
}

void EmulatedMachine::Unwatch(std::uint16_t offset)
{
    if (watches_[offset] != 0) {
        --watches_[offset];
    }
}

std::string EmulatedMachine::Where() const
{
    std::string where = Address(emu_->x86.saved_cs, emu_->x86.saved_eip);
    if (inFirmwareEntry_ && emu_->x86.saved_cs == FirmwareCodeSegment) {
        where += " (a far call that returns to " + Address(firmwareCaller_.segment,
                                                           firmwareCaller_.offset) + ")";
    }
    return where;
}

std::string EmulatedProgramLocation()
{
    const EmulatedMachine* machine = ActiveScope<EmulatedMachine>::Current();
    return machine != nullptr ? machine->Where() : std::string();
}

}  // namespace sim
