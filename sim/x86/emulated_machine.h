// The program run as what it is on the camera: a real-mode DOS program on an x86 processor,
// here an emulated one (libx86emu). The firmware sees the emulated machine's memory through
// sim::Machine; the program reaches the firmware's entry points, interrupt FFh and DOS's
// interrupt 21h as it would on the camera, and each of them traps to a TrapHandler.
//
// The emulated memory (1 MiB and the 64 KiB above it):
//   1000:0000  the program's segment: its PSP, and from 1000:0100 the .COM and its stack
//   F000:0000  the firmware's service tables      (placed by the firmware)
//   F100:0000  the firmware's entry points: a HLT at each, which the processor never reaches,
//              because arriving at one traps first; behind them a HLT that the vectors of
//              the interrupts it answers (20h, 21h, FFh) point at
//   F200:0000  the firmware's event record         (placed by the firmware)
//   F300:0000  the firmware's own stack, and the HLT its far calls into the program return to
#pragma once

#include <x86emu.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "sim/camera/machine.h"

namespace sim {

constexpr std::uint16_t ProgramSegment = 0x1000;
constexpr std::uint16_t FirmwareStackSegment = 0xF300;

// What the program's instructions lead to, besides themselves.
class TrapHandler {
public:
    virtual ~TrapHandler() = default;

    // CS:IP lies in the firmware's code segment: the program called an entry point far (its
    // return address and the pushed words are on the stack). The handler carries the call out
    // and returns from it, or faults.
    virtual void FirmwareEntry(FarPointer entry) = 0;

    // The firmware is about to run a far routine of the program (CallProgram): the registers
    // are set as the firmware calls it, and the handler may change those the routine may not
    // rely on.
    virtual void CallbackEntry() {}

    // The program executed INT `number`; IP is past the instruction.
    virtual void SoftwareInterrupt(std::uint8_t number) = 0;

    // CS:IP is a watched offset of the program's segment (EmulatedMachine::Watch), about to be
    // executed.
    virtual void Watchpoint(std::uint16_t offset) = 0;

    // The instruction at this offset of the program's segment is about to be executed; called
    // for every instruction once EmulatedMachine::ObserveInstructions is on.
    virtual void Executing(std::uint16_t offset) { static_cast<void>(offset); }
};

class EmulatedMachine : public Machine {
public:
    explicit EmulatedMachine(TrapHandler& traps);
    ~EmulatedMachine() override;
    EmulatedMachine(const EmulatedMachine&) = delete;
    EmulatedMachine& operator=(const EmulatedMachine&) = delete;

    // Places a .COM image at 1000:0100 behind a program segment prefix and sets the registers
    // as DOS leaves them for a .COM. False, with the cause in `error`, for an image that cannot
    // be one.
    bool LoadProgram(const std::vector<unsigned char>& image, std::string* error);

    // Whether a .COM image of `size` bytes fits the program's segment (1 to 65,278 bytes); false,
    // with the rule in `error`, for one that does not.
    static bool ProgramSizeFits(std::uint64_t size, std::string* error);

    // Runs the program until it ends and returns its exit status. A fault ends the process
    // (sim::Fault), and so does a program that runs `instructionLimit` instructions without
    // calling the firmware or DOS: every pass of the loop polls the firmware, so only a program
    // that runs away goes that long.
    int Run(std::uint64_t instructionLimit);

    void* Resolve(FarPointer pointer, std::size_t size) override;
    void PlaceFirmwareArea(std::uint16_t segment, void* bytes, std::size_t size) override;
    // Calls the far routine as the firmware does: on the firmware's own stack, with DS and ES at
    // the firmware's data segment, the two pointers pushed segment first, and a return address
    // that traps back here.
    std::uint16_t CallProgram(FarPointer routine, FarPointer first, FarPointer second) override;

    // Sets the vector of interrupt `number` in the interrupt table at 0000:0000 (0000:0000 for
    // an interrupt that nothing answers).
    void SetInterruptVector(std::uint8_t number, FarPointer handler);

    // For the trap handler: the processor's registers, and the words on the stack.
    x86emu_regs_t& Registers() { return emu_->x86; }
    void SetSegment(int segmentIndex, std::uint16_t value);
    std::uint16_t StackWord(std::uint32_t bytesAboveTop) const;
    std::uint32_t StackLong(std::uint32_t bytesAboveTop) const;
    // Returns far from the entry point being trapped (RETF n): pops IP and CS, then
    // `argumentBytes` more.
    void FarReturn(std::uint16_t argumentBytes);
    // Ends the run with this exit status (interrupt 21h, function 4Ch).
    void Exit(std::uint8_t status);

    // Traps to TrapHandler::Watchpoint before the instruction at this offset of the program's
    // segment is executed. Watches count: each Watch needs its Unwatch.
    void Watch(std::uint16_t offset);
    void Unwatch(std::uint16_t offset);

    // Calls TrapHandler::Executing before every instruction of the program from now on.
    void ObserveInstructions() { observeInstructions_ = true; }
    // The program's bytes from `offset` to the end of its segment.
    const std::uint8_t* ProgramCode(std::uint16_t offset) const;
    // The instructions executed so far: the emulator's own count, which runs on through the
    // firmware's calls into the program.
    std::uint64_t InstructionCount() const { return emu_->x86.R_TSC; }

    // Where the instruction being carried out lies, as "CS:IP", and for a firmware entry point
    // where its far call returns to.
    std::string Where() const;

private:
    struct FirmwareArea {
        std::uint32_t start;  // linear
        std::size_t size;
    };

    static int CodeCheck(x86emu_t* emu);
    static int Interrupt(x86emu_t* emu, u8 number, unsigned type);
    // True when the run is to stop before the next instruction.
    bool ArriveAt();
    void RestartInstructionLimit();
    // Whether the instruction being carried out is an INT `number` (CD nn, INT3 or INTO).
    bool AtIntInstruction(std::uint8_t number) const;
    void RunUntilStopped();
    void Push(std::uint16_t word);
    std::uint32_t StackAddress(std::uint32_t bytesAboveTop) const;

    TrapHandler& traps_;
    x86emu_t* emu_;
    std::vector<unsigned char> memory_;
    std::vector<FirmwareArea> firmwareAreas_;
    std::vector<std::uint8_t> watches_;
    std::uint64_t instructionLimit_ = 0;
    unsigned callbackDepth_ = 0;
    bool callbackReturned_ = false;
    bool exited_ = false;
    bool observeInstructions_ = false;
    std::uint8_t exitStatus_ = 0;
    // While a firmware entry point is being carried out: where its far call returns to.
    bool inFirmwareEntry_ = false;
    FarPointer firmwareCaller_{0, 0};
};

// Where the running emulated program stands, for the fault reporter of lumivard-x86: the
// address of the instruction the processor is carrying out (and, inside a firmware entry point,
// where its far call returns to); "" when no program runs.
std::string EmulatedProgramLocation();

}  // namespace sim
