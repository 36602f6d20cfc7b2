// What an instruction costs on an 80386 in real mode, in clocks, in two parts.
//
// Execution: the clock counts that Intel's 80386 Programmer's Reference Manual (1986, chapter
// 17) lists for each instruction, at the best case the manual assumes: an instruction queue
// that holds the instruction, no wait states, multiplies and divides at their fastest,
// prefixes and address forms at no cost. A jump, call or return costs its count plus m, the
// components of the next instruction (its prefixes and opcode bytes, its ModRM and SIB byte,
// one for a displacement and one for an immediate), which is only known when that instruction
// comes. A REP string instruction costs the manual's base plus its clocks per element, for the
// elements it went through: the fall of its count register (CX, or ECX with 32-bit
// addresses), which stops early for REPE and REPNE.
//
// The bus (Bus, BusTimer): what the manual leaves out. The processor fetches its code through
// the same bus as its data, a bus cycle at a time: 4 bytes on a 386DX, 2 on a 386SX, in 2
// clocks with no wait state and 3 with one. An instruction takes the larger of its execution
// clocks and the clocks of the bus cycles it needs: the code bytes the queue does not hold yet
// and its data transfers (memory operands, pushes and pops, the return addresses of calls, the
// elements of a string instruction), each transfer aligned, a 32-bit one two cycles on a 16-bit
// bus. What the bus does not use while an instruction executes fetches code ahead, up to the
// queue's 16 bytes. A transfer of control empties the queue: the fetch starts again at the
// target with the bus cycle that holds it, and the bytes fetched beyond the jump are lost (their
// bus time counts where it was spent; the time the jump itself executes fetches at the target).
#pragma once

#include <cstddef>
#include <cstdint>

namespace sim {

// Transfers of data on the bus, each of one operand.
struct DataTraffic {
    std::uint64_t transfers = 0;
    std::uint64_t wideTransfers = 0;  // of them, the 32-bit ones
    std::uint64_t bytes = 0;

    // `count` transfers of `size` bytes (1, 2 or 4).
    void Add(unsigned size, std::uint64_t count = 1);
    void Add(const DataTraffic& other, std::uint64_t times = 1);
};

struct DecodedInstruction {
    std::uint8_t length = 0;      // bytes, prefixes included
    std::uint8_t prefixes = 0;    // of them, the prefix bytes
    std::uint8_t components = 0;  // what m counts when this is the next instruction
    std::uint32_t clocks = 0;     // when it does not jump, or always for an unconditional one;
                                  // a REP string instruction's base
    std::uint32_t takenClocks = 0;  // a conditional jump that jumps
    bool conditional = false;
    bool addsNext = false;        // the count is "+ m": the next instruction's components follow
    bool addsNextWhenTaken = false;
    bool transfersControl = false;  // the fetch goes on elsewhere (a conditional one: if taken)
    DataTraffic data;             // what it reads and writes in memory, once
    // A REP string instruction: each element's traffic and clocks, and the width of its count
    // register.
    DataTraffic element;
    bool repeated = false;
    bool countInEcx = false;
    std::uint8_t clocksPerElement = 0;
};

// The instruction in `code` (at most `available` bytes).
DecodedInstruction DecodeInstruction(const std::uint8_t* code, std::size_t available);

// One instruction as it ran: its execution clocks, string elements and data traffic complete.
struct ExecutedInstruction {
    std::uint32_t at = 0;  // where it starts in its segment
    std::uint8_t length = 0;
    std::uint8_t prefixes = 0;
    bool transfersControl = false;  // it jumped, called, returned or interrupted
    std::uint64_t clocks = 0;       // the manual's
    std::uint64_t elements = 0;     // a REP string instruction's
    DataTraffic data;
};

// Completes executed instructions one behind: Next() for each in execution order (`at`: where
// it starts; `ecx`: the count register before it) completes the one before, which is known
// once it is known where that one led and what it left in the count register; Last() the
// final one, which is taken not to jump and to go through its whole count.
class ClockCounter {
public:
    bool Next(const DecodedInstruction& instruction, std::uint32_t at, std::uint32_t ecx,
              ExecutedInstruction* previous);
    bool Last(ExecutedInstruction* previous);

private:
    ExecutedInstruction Complete(const DecodedInstruction* next, std::uint32_t at,
                                 std::uint32_t ecx) const;

    DecodedInstruction previous_;
    std::uint32_t previousAt_ = 0;
    std::uint32_t previousEcx_ = 0;
    bool havePrevious_ = false;
};

struct Bus {
    unsigned width = 4;       // bytes a bus cycle moves
    unsigned waitStates = 0;  // clocks a bus cycle waits beyond its 2
};

constexpr std::uint32_t PrefetchQueueBytes = 16;

// The clocks of executed instructions, in order, on one bus.
class BusTimer {
public:
    explicit BusTimer(Bus bus) : bus_(bus) {}

    std::uint64_t Clocks(const ExecutedInstruction& instruction);

private:
    std::uint32_t CodeCycles(const ExecutedInstruction& instruction);
    std::uint64_t DataCycles(const DataTraffic& data) const;
    std::uint32_t CycleClocks() const { return 2 + bus_.waitStates; }

    Bus bus_;
    bool restart_ = true;             // the next instruction's code is not in the queue
    std::uint32_t nextAt_ = 0;        // where the instruction behind the last one starts
    std::uint32_t fetchedTo_ = 0;     // where the code fetched in order ends
    std::uint64_t fetchedAhead_ = 0;  // bus clocks spent on code not needed yet
};

}  // namespace sim
