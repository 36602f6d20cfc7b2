// What an instruction costs on an 80386 in real mode, in clocks, from the clock counts that
// Intel's 80386 Programmer's Reference Manual (1986, chapter 17) lists for each instruction.
// The model takes the best case the manual gives: no wait states, an instruction queue that
// is always full, multiplies and divides at their fastest, prefixes and address forms at no
// cost. A jump, call or return costs its count plus m, the components of the next instruction
// (its prefixes and opcode bytes, its ModRM and SIB byte, one for a displacement and one for
// an immediate), which is only known when that instruction comes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace sim {

struct DecodedInstruction {
    std::uint8_t length = 0;      // bytes, prefixes included
    std::uint8_t components = 0;  // what m counts when this is the next instruction
    std::uint32_t clocks = 0;     // when it does not jump, or always for an unconditional one
    std::uint32_t takenClocks = 0;  // a conditional jump that jumps
    bool conditional = false;
    bool addsNext = false;        // the count is "+ m": the next instruction's components follow
    bool addsNextWhenTaken = false;
};

// The instruction in `code` (at most `available` bytes). `cx` and `ecx` are the count
// registers as they stand; a REP string instruction, which costs per element, takes the low 16
// bits of `cx` or all of `ecx` by its address size.
DecodedInstruction DecodeInstruction(const std::uint8_t* code, std::size_t available,
                                     std::uint32_t cx, std::uint32_t ecx);

// Completes the clocks of executed instructions one behind: Next() for each in execution order
// (`at`: where it starts in its segment) returns the clocks of the one before, which are known
// once it is known where that one led; Last() those of the final one.
class ClockCounter {
public:
    std::uint32_t Next(const DecodedInstruction& instruction, std::uint32_t at);
    std::uint32_t Last();

private:
    DecodedInstruction previous_;
    std::uint32_t previousAt_ = 0;
    bool havePrevious_ = false;
};

}  // namespace sim
