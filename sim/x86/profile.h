// What the real-mode program costs, loop pass by loop pass: the instructions the emulated
// processor executed, their code bytes (and of them the prefix bytes), the elements of its REP
// string instructions, the bytes of data it moved, its modelled 80386 clocks
// (sim/x86/clock_model.h) as the manual counts them and on the buses of a 386DX and a 386SX
// with 0 and 1 wait states, the firmware calls, the DOS calls by function and the interrupt FFh
// calls, and the same costs by function of the program, from the linker's map.
//
// A pass begins when the firmware's input poll takes the pass's event word (inside the
// program's poll call) and ends when the next poll takes its own; pass 0 is the start-up,
// before the first poll.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "sim/x86/clock_model.h"
#include "sim/x86/symbol_map.h"

namespace sim {

// The buses the profile times the program on, by the names of its columns.
struct NamedBus {
    const char* name;
    Bus bus;
};
constexpr NamedBus ProfileBuses[] = {
    {"386DX 0 ws", {4, 0}},
    {"386DX 1 ws", {4, 1}},
    {"386SX 0 ws", {2, 0}},
    {"386SX 1 ws", {2, 1}},
};
constexpr std::size_t ProfileBusCount = sizeof ProfileBuses / sizeof ProfileBuses[0];

class Profile {
public:
    // An instruction belongs to the symbol of `symbols` nearest below it (or at it); only
    // functions hold code, so only functions collect instructions.
    explicit Profile(const SymbolMap& symbols);

    struct Costs {
        std::uint64_t instructions = 0;
        std::uint64_t clocks = 0;  // the manual's
        std::uint64_t codeBytes = 0;
        std::uint64_t prefixBytes = 0;
        std::uint64_t repElements = 0;
        std::uint64_t dataBytes = 0;
        std::uint64_t busClocks[ProfileBusCount] = {};  // by ProfileBuses

        // One executed instruction's, its instruction aside, and its clocks on each bus.
        void Add(const ExecutedInstruction& executed, const std::uint64_t* busClocks);
    };

    struct Pass {
        std::uint32_t eventWord = 0;  // as the poll took it; 0 for the start-up
        Costs costs;                  // its instructions: the emulator's own count
        std::uint64_t firmwareCalls = 0;
        std::uint64_t serviceInterrupts = 0;  // interrupt FFh
        std::uint64_t dosCalls[256] = {};     // interrupt 21h by function (AH)
        std::vector<Costs> functions;         // by index into FunctionNames()
        std::uint64_t DosCallCount() const;
    };

    // Every executed instruction of the program, in order, before it executes: where it lies
    // in the program's segment, its bytes from there, and the count register as it stands.
    void Instruction(std::uint16_t offset, const std::uint8_t* code, std::size_t available,
                     std::uint32_t ecx);
    // The firmware's poll took `eventWord`; `instructionCount` is the emulator's count so far.
    void StartPass(std::uint32_t eventWord, std::uint64_t instructionCount);
    void FirmwareCall() { ++passes_.back().firmwareCalls; }
    void ServiceInterrupt() { ++passes_.back().serviceInterrupts; }
    void DosCall(std::uint8_t function) { ++passes_.back().dosCalls[function]; }
    // The program ended with the emulator's count at `instructionCount`.
    void Finish(std::uint64_t instructionCount);

    const std::vector<Pass>& Passes() const { return passes_; }
    const std::vector<std::string>& FunctionNames() const { return names_; }

    // Two tab-separated tables with a header line each: the passes, then every function with
    // instructions in a pass, the busiest first.
    void Write(std::ostream& out) const;

private:
    void AddExecuted(const ExecutedInstruction& executed);
    void StartPassRow(std::uint32_t eventWord);
    void WritePasses(std::ostream& out) const;
    void WriteFunctions(std::ostream& out) const;

    std::vector<std::string> names_;
    std::vector<std::uint16_t> functionAt_;  // offset -> function index (names_.size(): none)
    std::vector<Pass> passes_;
    ClockCounter counter_;
    std::vector<BusTimer> buses_;  // by ProfileBuses
    std::uint16_t previousFunction_ = 0;
    std::size_t previousPass_ = 0;
    std::uint64_t passStart_ = 0;
};

}  // namespace sim
