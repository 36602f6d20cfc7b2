#include "sim/x86/clock_model.h"

#include <algorithm>

namespace sim {

void DataTraffic::Add(unsigned size, std::uint64_t count)
{
    transfers += count;
    wideTransfers += size == 4 ? count : 0;
    bytes += size * count;
}

void DataTraffic::Add(const DataTraffic& other, std::uint64_t times)
{
    transfers += other.transfers * times;
    wideTransfers += other.wideTransfers * times;
    bytes += other.bytes * times;
}

namespace {

// The longest instruction the processor takes, prefixes included.
constexpr std::size_t MaxInstructionLength = 15;

bool IsSegmentOrLockPrefix(std::uint8_t byte)
{
    return byte == 0x26 || byte == 0x2E || byte == 0x36 || byte == 0x3E || byte == 0x64 ||
           byte == 0x65 || byte == 0xF0;
}

// Reads one instruction's bytes in order and counts what the clock model needs of them.
class Decoder {
public:
    Decoder(const std::uint8_t* code, std::size_t available) : code_(code), available_(available) {}

    std::uint8_t Byte()
    {
        const std::uint8_t value = at_ < available_ ? code_[at_] : 0;
        ++at_;
        ++components_;
        return value;
    }

    // The prefixes, noted, then the opcode's first byte.
    std::uint8_t Opcode()
    {
        std::uint8_t op = Byte();
        for (; at_ < MaxInstructionLength; op = Byte()) {
            if (op == 0x66) {
                operand32_ = true;
            } else if (op == 0x67) {
                address32_ = true;
            } else if (op == 0xF2 || op == 0xF3) {
                repeat_ = true;
            } else if (!IsSegmentOrLockPrefix(op)) {
                break;
            }
            ++prefixes_;
        }
        return op;
    }

    // A ModRM byte and what follows it: a SIB byte, a displacement (one component whatever its
    // size). Leaves whether the operand is in memory and the reg field.
    void ModRm()
    {
        const std::uint8_t modrm = Byte();
        const unsigned mod = modrm >> 6;
        const unsigned rm = modrm & 7u;
        reg_ = (modrm >> 3) & 7u;
        memory_ = mod != 3;
        if (!memory_) {
            return;
        }
        unsigned displacement = 0;
        if (address32_) {
            if (rm == 4 && (Byte() & 7u) == 5 && mod == 0) {
                displacement = 4;
            }
            if (mod == 0 && rm == 5) {
                displacement = 4;
            }
        } else if (mod == 0 && rm == 6) {
            displacement = 2;
        }
        if (mod == 1) {
            displacement = 1;
        } else if (mod == 2) {
            displacement = address32_ ? 4 : 2;
        }
        Skip(displacement);
    }

    // An immediate or a displacement of `bytes`: one component.
    void Skip(unsigned bytes)
    {
        if (bytes != 0) {
            at_ += bytes;
            ++components_;
        }
    }

    // After ModRm: the count for a register operand or a memory operand; a memory operand of
    // `size` bytes moves `transfers` times (a read, a write, or both).
    void Operand(DecodedInstruction* out, std::uint16_t onRegister, std::uint16_t onMemory,
                 unsigned transfers, unsigned size) const
    {
        out->clocks = memory_ ? onMemory : onRegister;
        if (memory_) {
            out->data.Add(size, transfers);
        }
    }

    // The size of a word operand, and that of an operand by the opcode's w bit.
    unsigned Word() const { return operand32_ ? 4 : 2; }
    unsigned Size(std::uint8_t op) const { return (op & 1) != 0 ? Word() : 1; }

    bool memory() const { return memory_; }
    bool address32() const { return address32_; }
    bool repeat() const { return repeat_; }
    unsigned reg() const { return reg_; }
    std::size_t length() const { return at_; }
    unsigned prefixes() const { return prefixes_; }
    unsigned components() const { return components_; }

private:
    const std::uint8_t* code_;
    std::size_t available_;
    std::size_t at_ = 0;
    unsigned components_ = 0;
    unsigned prefixes_ = 0;
    unsigned reg_ = 0;
    bool memory_ = false;
    bool operand32_ = false;
    bool address32_ = false;
    bool repeat_ = false;
};

void Jump(DecodedInstruction* out, std::uint32_t clocks)
{
    out->clocks = clocks;
    out->addsNext = true;
    out->transfersControl = true;
}

void ConditionalJump(DecodedInstruction* out, std::uint16_t notTaken, std::uint16_t taken)
{
    out->conditional = true;
    out->clocks = notTaken;
    out->takenClocks = taken;
    out->addsNextWhenTaken = true;
}

// A far pointer in memory: its offset, then its segment.
void ReadsFarPointer(const Decoder& in, DecodedInstruction* out)
{
    out->data.Add(in.Word());
    out->data.Add(2);
}

// INT n and INT 3: FLAGS, CS and IP go to the stack, the vector comes from the table.
void Interrupt(DecodedInstruction* out, std::uint32_t clocks)
{
    out->clocks = clocks;
    out->transfersControl = true;
    out->data.Add(2, 3);
    out->data.Add(2, 2);
}

// The string instructions, A4h-AFh but A8h-A9h: the manual's clocks alone and, with REP, its
// base and its clocks per element; the transfers of one element.
void DecodeString(const Decoder& in, std::uint8_t op, DecodedInstruction* out)
{
    struct Form {
        std::uint8_t single, base, each, transfers;
    };
    // The manual lists no REP LODS; it costs REP's base and a LODS per element.
    static const Form forms[] = {
        {7, 5, 4, 2},   // MOVS
        {10, 5, 9, 2},  // CMPS, REPE/REPNE CMPS
        {0, 0, 0, 0},   // A8h-A9h are TEST
        {4, 5, 5, 1},   // STOS
        {5, 5, 5, 1},   // LODS
        {7, 5, 8, 1},   // SCAS, REPE/REPNE SCAS
    };
    const Form& form = forms[(op - 0xA4) / 2];
    DataTraffic element;
    element.Add(in.Size(op), form.transfers);
    if (in.repeat()) {
        out->repeated = true;
        out->countInEcx = in.address32();
        out->clocks = form.base;
        out->clocksPerElement = form.each;
        out->element = element;
    } else {
        out->clocks = form.single;
        out->data = element;
    }
}

// The instructions behind 0Fh that take no ModRM byte.
bool DecodeTwoByteWithoutModRm(Decoder& in, std::uint8_t op, DecodedInstruction* out)
{
    if (op >= 0x80 && op <= 0x8F) {  // Jcc near
        in.Skip(in.Word());
        ConditionalJump(out, 3, 7);
        return true;
    }
    if (op == 0xA0 || op == 0xA8) {  // PUSH FS, GS
        out->clocks = 2;
        out->data.Add(in.Word());
        return true;
    }
    if (op == 0xA1 || op == 0xA9) {  // POP FS, GS
        out->clocks = 7;
        out->data.Add(in.Word());
        return true;
    }
    return false;
}

// The instructions behind 0Fh.
void DecodeTwoByte(Decoder& in, std::uint8_t op, DecodedInstruction* out)
{
    if (DecodeTwoByteWithoutModRm(in, op, out)) {
        return;
    }
    in.ModRm();
    const unsigned word = in.Word();
    if (op >= 0x90 && op <= 0x9F) {  // SETcc
        in.Operand(out, 4, 5, 1, 1);
        return;
    }
    switch (op) {
    case 0xA4: case 0xAC:  // SHLD, SHRD by an immediate
        in.Skip(1);
        in.Operand(out, 3, 7, 2, word);
        return;
    case 0xA5: case 0xAD: in.Operand(out, 3, 7, 2, word); return;  // SHLD, SHRD by CL
    case 0xA3: in.Operand(out, 3, 12, 1, word); return;             // BT
    case 0xAB: case 0xB3: case 0xBB: in.Operand(out, 6, 13, 2, word); return;  // BTS, BTR, BTC
    case 0xBA:  // BT group by an immediate
        in.Skip(1);
        in.Operand(out, 3, 6, in.reg() == 4 ? 1 : 2, word);
        return;
    case 0xAF: in.Operand(out, 9, 12, 1, word); return;                 // IMUL r, r/m
    case 0xB6: case 0xBE: in.Operand(out, 3, 6, 1, 1); return;          // MOVZX, MOVSX of a byte
    case 0xB7: case 0xBF: in.Operand(out, 3, 6, 1, 2); return;          // of a word
    case 0xBC: case 0xBD: in.Operand(out, 10, 10, 1, word); return;     // BSF, BSR
    case 0xB2: case 0xB4: case 0xB5:                                    // LSS, LFS, LGS
        out->clocks = 7;
        ReadsFarPointer(in, out);
        return;
    default: out->clocks = 3; return;
    }
}

// The arithmetic group of 00h-3Fh: ADD, OR, ADC, SBB, AND, SUB, XOR, CMP in six forms each.
void DecodeArithmetic(Decoder& in, std::uint8_t op, DecodedInstruction* out)
{
    const bool compare = (op & 0x38) == 0x38;
    switch (op & 7) {
    case 0: case 1:  // r/m, r: read and written back, but for a compare
        in.ModRm();
        in.Operand(out, 2, compare ? 5 : 7, compare ? 1 : 2, in.Size(op));
        return;
    case 2: case 3:  // r, r/m
        in.ModRm();
        in.Operand(out, 2, 6, 1, in.Size(op));
        return;
    case 4:  // AL, imm8
        in.Skip(1);
        out->clocks = 2;
        return;
    default:  // eAX, imm
        in.Skip(in.Word());
        out->clocks = 2;
        return;
    }
}

// 00h-7Fh but the arithmetic group and 0Fh: the stack, INC and DEC, IMUL by an immediate, Jcc.
void DecodeLowRows(Decoder& in, std::uint8_t op, DecodedInstruction* out)
{
    const unsigned word = in.Word();
    if (op < 0x27) {  // PUSH and POP of ES, CS, SS, DS
        out->clocks = (op & 1) != 0 ? 7 : 2;
        out->data.Add(word);
    } else if (op < 0x40) {  // DAA, DAS, AAA, AAS
        out->clocks = 4;
    } else if (op < 0x50) {  // INC, DEC r
        out->clocks = 2;
    } else if (op < 0x60) {  // PUSH r, POP r
        out->clocks = op < 0x58 ? 2 : 4;
        out->data.Add(word);
    } else if (op >= 0x70) {  // Jcc short
        in.Skip(1);
        ConditionalJump(out, 3, 7);
    } else if (op == 0x60 || op == 0x61) {  // PUSHA, POPA: eight registers
        out->clocks = op == 0x60 ? 18 : 24;
        out->data.Add(word, 8);
    } else if (op == 0x68 || op == 0x6A) {  // PUSH imm
        in.Skip(op == 0x68 ? word : 1);
        out->clocks = 2;
        out->data.Add(word);
    } else if (op == 0x69 || op == 0x6B) {  // IMUL r, r/m, imm
        in.ModRm();
        in.Skip(op == 0x69 ? word : 1);
        in.Operand(out, 9, 12, 1, word);
    } else {  // BOUND, ARPL, INS, OUTS: none in this program
        out->clocks = 2;
    }
}

// 80h-8Fh: arithmetic by an immediate, TEST, XCHG, MOV, LEA, POP r/m.
void DecodeModRmRow(Decoder& in, std::uint8_t op, DecodedInstruction* out)
{
    in.ModRm();
    const unsigned size = in.Size(op);
    switch (op) {
    case 0x80: case 0x81: case 0x82: case 0x83: {
        in.Skip(op == 0x81 ? in.Word() : 1);
        const bool compare = in.reg() == 7;
        in.Operand(out, 2, compare ? 5 : 7, compare ? 1 : 2, op == 0x80 || op == 0x82 ? 1 : in.Word());
        return;
    }
    case 0x84: case 0x85: in.Operand(out, 2, 5, 1, size); return;  // TEST
    case 0x86: case 0x87: in.Operand(out, 3, 5, 2, size); return;  // XCHG
    case 0x88: case 0x89: in.Operand(out, 2, 2, 1, size); return;  // MOV r/m, r
    case 0x8A: case 0x8B: in.Operand(out, 2, 4, 1, size); return;  // MOV r, r/m
    case 0x8C: in.Operand(out, 2, 2, 1, 2); return;                // MOV r/m, Sreg
    case 0x8D: out->clocks = 2; return;                            // LEA: no access
    case 0x8E: in.Operand(out, 2, 5, 1, 2); return;                // MOV Sreg, r/m
    default:  // POP r/m: the stack's word, and the operand's write
        in.Operand(out, 5, 5, 1, in.Word());
        out->data.Add(in.Word());
        return;
    }
}

// 90h-BFh: XCHG, conversions, CALL far, the flags, MOV by a direct offset, the string
// instructions, TEST and MOV by an immediate.
void DecodeMiddleRows(Decoder& in, std::uint8_t op, DecodedInstruction* out)
{
    const unsigned word = in.Word();
    if (op >= 0xB0) {  // MOV r, imm
        in.Skip(op < 0xB8 ? 1 : word);
        out->clocks = 2;
    } else if (op >= 0xA4 && (op < 0xA8 || op >= 0xAA)) {
        DecodeString(in, op, out);
    } else if (op >= 0xA8) {  // TEST AL/eAX, imm
        in.Skip(op == 0xA8 ? 1 : word);
        out->clocks = 2;
    } else if (op >= 0xA0) {  // MOV between the accumulator and a direct offset
        in.Skip(in.address32() ? 4 : 2);
        out->clocks = op < 0xA2 ? 4 : 2;
        out->data.Add(in.Size(op));
    } else if (op == 0x9A) {  // CALL far: CS and IP to the stack
        in.Skip(word + 2);
        Jump(out, 17);
        out->data.Add(word, 2);
    } else if (op == 0x9C || op == 0x9D) {  // PUSHF, POPF
        out->clocks = op == 0x9C ? 4 : 5;
        out->data.Add(word);
    } else {
        // NOP, XCHG eAX with each register, CBW, CWD, (CALL far), WAIT at its fewest,
        // (PUSHF, POPF), SAHF, LAHF
        static const std::uint8_t clocks[] = {3, 3, 3, 3, 3, 3, 3, 3, 3, 2, 0, 6, 0, 0, 3, 2};
        out->clocks = clocks[op - 0x90];
    }
}

// C0h-DFh: shifts, returns, LES and LDS, MOV r/m by an immediate, ENTER, LEAVE, interrupts,
// AAM, AAD, XLAT, the coprocessor's escapes.
void DecodeHighRows(Decoder& in, std::uint8_t op, DecodedInstruction* out)
{
    const unsigned word = in.Word();
    switch (op) {
    case 0xC0: case 0xC1: in.ModRm(); in.Skip(1); in.Operand(out, 3, 7, 2, in.Size(op)); return;
    case 0xD0: case 0xD1: case 0xD2: case 0xD3: in.ModRm(); in.Operand(out, 3, 7, 2, in.Size(op)); return;
    case 0xC2: in.Skip(2); Jump(out, 10); out->data.Add(word); return;  // RET n
    case 0xC3: Jump(out, 10); out->data.Add(word); return;
    case 0xC4: case 0xC5: in.ModRm(); out->clocks = 7; ReadsFarPointer(in, out); return;  // LES, LDS
    case 0xC6: in.ModRm(); in.Skip(1); in.Operand(out, 2, 2, 1, 1); return;
    case 0xC7: in.ModRm(); in.Skip(word); in.Operand(out, 2, 2, 1, word); return;
    case 0xC8: in.Skip(3); out->clocks = 10; out->data.Add(word); return;  // ENTER, level 0
    case 0xC9: out->clocks = 4; out->data.Add(word); return;               // LEAVE
    case 0xCA: in.Skip(2); Jump(out, 18); out->data.Add(word, 2); return;  // RETF n
    case 0xCB: Jump(out, 18); out->data.Add(word, 2); return;
    case 0xCC: Interrupt(out, 33); return;
    case 0xCD: in.Skip(1); Interrupt(out, 37); return;
    case 0xCF:  // IRET: IP, CS and FLAGS from the stack
        out->clocks = 22;
        out->transfersControl = true;
        out->data.Add(word, 3);
        return;
    case 0xD4: in.Skip(1); out->clocks = 17; return;  // AAM
    case 0xD5: in.Skip(1); out->clocks = 19; return;  // AAD
    case 0xD7: out->clocks = 5; out->data.Add(1); return;  // XLAT
    default:
        if (op >= 0xD8) {  // coprocessor escapes: none in this program
            in.ModRm();
            out->clocks = 3;
        } else {  // INTO, and what this program never runs
            out->clocks = 2;
        }
        return;
    }
}

void DecodeGroup3(Decoder& in, std::uint8_t op, DecodedInstruction* out)
{
    in.ModRm();
    const bool byte = op == 0xF6;
    const unsigned size = in.Size(op);
    switch (in.reg()) {
    case 0: case 1:  // TEST r/m, imm
        in.Skip(size);
        in.Operand(out, 2, 5, 1, size);
        return;
    case 2: case 3: in.Operand(out, 2, 6, 2, size); return;   // NOT, NEG
    case 4: case 5: in.Operand(out, 9, 12, 1, size); return;  // MUL, IMUL: at their fastest
    case 6:  // DIV
        in.Operand(out, byte ? 14 : size == 4 ? 38 : 22, byte ? 17 : size == 4 ? 41 : 25, 1, size);
        return;
    default:  // IDIV
        in.Operand(out, byte ? 19 : size == 4 ? 43 : 27, byte ? 22 : size == 4 ? 46 : 30, 1, size);
        return;
    }
}

// FFh: INC, DEC, CALL and JMP near and far through r/m, PUSH r/m.
void DecodeGroup5(Decoder& in, DecodedInstruction* out)
{
    in.ModRm();
    const unsigned word = in.Word();
    switch (in.reg()) {
    case 0: case 1: in.Operand(out, 2, 6, 2, word); return;  // INC, DEC
    case 2: case 4:  // CALL, JMP near: the target from r/m; a call pushes IP
        in.Operand(out, 7, 10, 1, word);
        Jump(out, out->clocks);
        out->data.Add(word, in.reg() == 2 ? 1 : 0);
        return;
    case 3: case 5:  // CALL, JMP far m16:16: a call pushes CS and IP
        Jump(out, in.reg() == 3 ? 22 : 17);
        ReadsFarPointer(in, out);
        out->data.Add(word, in.reg() == 3 ? 2 : 0);
        return;
    default:  // PUSH r/m
        in.Operand(out, 5, 5, 1, word);
        out->data.Add(word);
        return;
    }
}

// E0h-FFh: loops, JCXZ, calls and jumps, HLT, the groups of F6h, F7h, FEh and FFh, the flags.
void DecodeTopRows(Decoder& in, std::uint8_t op, DecodedInstruction* out)
{
    const unsigned word = in.Word();
    switch (op) {
    case 0xE0: case 0xE1: case 0xE2: in.Skip(1); ConditionalJump(out, 11, 11); return;  // LOOP
    case 0xE3: in.Skip(1); ConditionalJump(out, 5, 9); return;                          // JCXZ
    case 0xE8: in.Skip(word); Jump(out, 7); out->data.Add(word); return;  // CALL near
    case 0xE9: in.Skip(word); Jump(out, 7); return;                       // JMP near
    case 0xEA: in.Skip(word + 2); Jump(out, 12); return;                  // JMP far
    case 0xEB: in.Skip(1); Jump(out, 7); return;
    case 0xF4: out->clocks = 5; return;
    case 0xF6: case 0xF7: DecodeGroup3(in, op, out); return;
    case 0xFA: case 0xFB: out->clocks = 3; return;  // CLI, STI
    case 0xFE: in.ModRm(); in.Operand(out, 2, 6, 2, 1); return;
    case 0xFF: DecodeGroup5(in, out); return;
    default:  // CMC, CLC, STC, CLD, STD and what this program never runs
        out->clocks = 2;
        return;
    }
}

}  // namespace

DecodedInstruction DecodeInstruction(const std::uint8_t* code, std::size_t available)
{
    DecodedInstruction out;
    Decoder in(code, available);
    const std::uint8_t op = in.Opcode();
    if (op == 0x0F) {
        DecodeTwoByte(in, in.Byte(), &out);
    } else if (op < 0x40 && (op & 7) < 6) {
        DecodeArithmetic(in, op, &out);
    } else if (op < 0x80) {
        DecodeLowRows(in, op, &out);
    } else if (op < 0x90) {
        DecodeModRmRow(in, op, &out);
    } else if (op < 0xC0) {
        DecodeMiddleRows(in, op, &out);
    } else if (op < 0xE0) {
        DecodeHighRows(in, op, &out);
    } else {
        DecodeTopRows(in, op, &out);
    }
    out.length = static_cast<std::uint8_t>(in.length());
    out.prefixes = static_cast<std::uint8_t>(in.prefixes());
    out.components = static_cast<std::uint8_t>(in.components());
    return out;
}

ExecutedInstruction ClockCounter::Complete(const DecodedInstruction* next, std::uint32_t at,
                                           std::uint32_t ecx) const
{
    ExecutedInstruction done;
    done.at = previousAt_;
    done.length = previous_.length;
    done.prefixes = previous_.prefixes;
    done.data = previous_.data;
    done.transfersControl = previous_.transfersControl;
    // With nothing behind it, at least one component would follow.
    const std::uint32_t m = next != nullptr ? next->components : 1u;
    done.clocks = previous_.clocks + (previous_.addsNext ? m : 0u);
    if (previous_.conditional) {
        const bool taken = next != nullptr && at != previousAt_ + previous_.length;
        done.transfersControl = taken;
        if (taken) {
            done.clocks = previous_.takenClocks + (previous_.addsNextWhenTaken ? m : 0u);
        }
    }
    if (previous_.repeated) {
        const std::uint32_t mask = previous_.countInEcx ? 0xFFFFFFFFu : 0xFFFFu;
        const std::uint32_t count = previousEcx_ & mask;
        done.elements = next != nullptr ? (count - (ecx & mask)) & mask : count;
        done.clocks += std::uint64_t{previous_.clocksPerElement} * done.elements;
        done.data.Add(previous_.element, done.elements);
    }
    return done;
}

bool ClockCounter::Next(const DecodedInstruction& instruction, std::uint32_t at, std::uint32_t ecx,
                        ExecutedInstruction* previous)
{
    const bool completed = havePrevious_;
    if (completed) {
        *previous = Complete(&instruction, at, ecx);
    }
    previous_ = instruction;
    previousAt_ = at;
    previousEcx_ = ecx;
    havePrevious_ = true;
    return completed;
}

bool ClockCounter::Last(ExecutedInstruction* previous)
{
    if (!havePrevious_) {
        return false;
    }
    havePrevious_ = false;
    *previous = Complete(nullptr, 0, 0);
    return true;
}

std::uint32_t BusTimer::CodeCycles(const ExecutedInstruction& instruction)
{
    const std::uint32_t width = bus_.width;
    if (restart_ || instruction.at != nextAt_) {
        // Come from outside the program's code: nothing of it is in the queue.
        if (!restart_) {
            fetchedAhead_ = 0;
        }
        // The fetch starts again with the bus cycle that holds the instruction's first byte.
        fetchedTo_ = instruction.at / width * width;
    }
    const std::uint32_t end = (instruction.at + instruction.length + width - 1) / width * width;
    if (end <= fetchedTo_) {
        return 0;
    }
    const std::uint32_t cycles = (end - fetchedTo_) / width;
    fetchedTo_ = end;
    return cycles;
}

std::uint64_t BusTimer::DataCycles(const DataTraffic& data) const
{
    // Aligned transfers: one bus cycle each, but a 32-bit one on a 16-bit bus takes two.
    return data.transfers + (bus_.width < 4 ? data.wideTransfers : 0);
}

std::uint64_t BusTimer::Clocks(const ExecutedInstruction& instruction)
{
    const std::uint64_t cycle = CycleClocks();
    const std::uint64_t code = std::uint64_t{CodeCycles(instruction)} * cycle;
    // What the bus fetched ahead in earlier idle clocks serves first.
    const std::uint64_t queued = std::min(fetchedAhead_, code);
    const std::uint64_t busy = code - queued + DataCycles(instruction.data) * cycle;
    const std::uint64_t clocks = std::max(instruction.clocks, busy);
    // The idle clocks fetch ahead, up to what the queue holds. A transfer of control loses what
    // the queue held; its own idle clocks fetch at the target.
    const std::uint64_t capacity = PrefetchQueueBytes / bus_.width * cycle;
    const std::uint64_t kept = instruction.transfersControl ? 0 : fetchedAhead_ - queued;
    fetchedAhead_ = std::min(capacity, kept + (clocks - busy));
    restart_ = instruction.transfersControl;
    nextAt_ = instruction.at + instruction.length;
    return clocks;
}

}  // namespace sim
