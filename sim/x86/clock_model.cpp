#include "sim/x86/clock_model.h"

namespace sim {

namespace {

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

    // A ModRM byte and what follows it: a SIB byte, a displacement (one component whatever its
    // size). Leaves whether the operand is in memory and the reg field.
    void ModRm(bool address32)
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
        if (address32) {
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
            displacement = address32 ? 4 : 2;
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

    // The count for a register operand or a memory operand, after ModRm.
    std::uint16_t RegisterOrMemory(std::uint16_t onRegister, std::uint16_t onMemory) const
    {
        return memory_ ? onMemory : onRegister;
    }

    unsigned reg() const { return reg_; }
    std::size_t length() const { return at_; }
    unsigned components() const { return components_; }

private:
    const std::uint8_t* code_;
    std::size_t available_;
    std::size_t at_ = 0;
    unsigned components_ = 0;
    unsigned reg_ = 0;
    bool memory_ = false;
};

void Jump(DecodedInstruction* out, std::uint32_t clocks)
{
    out->clocks = clocks;
    out->addsNext = true;
}

void ConditionalJump(DecodedInstruction* out, std::uint16_t notTaken, std::uint16_t taken)
{
    out->conditional = true;
    out->clocks = notTaken;
    out->takenClocks = taken;
    out->addsNextWhenTaken = true;
}

std::uint32_t Repeated(std::uint32_t base, std::uint32_t each, std::uint32_t count)
{
    return base + each * count;
}

// The instructions behind 0Fh.
void DecodeTwoByte(Decoder& in, std::uint8_t op, bool operand32, bool address32,
                   DecodedInstruction* out)
{
    const unsigned word = operand32 ? 4 : 2;
    if (op >= 0x80 && op <= 0x8F) {  // Jcc near
        in.Skip(word);
        ConditionalJump(out, 3, 7);
        return;
    }
    switch (op) {
    case 0xA0: case 0xA8:  // PUSH FS, GS
        out->clocks = 2;
        return;
    case 0xA1: case 0xA9:  // POP FS, GS
        out->clocks = 7;
        return;
    default:
        break;
    }
    in.ModRm(address32);
    if (op >= 0x90 && op <= 0x9F) {  // SETcc
        out->clocks = in.RegisterOrMemory(4, 5);
        return;
    }
    switch (op) {
    case 0xA4: case 0xAC:  // SHLD, SHRD by an immediate
        in.Skip(1);
        out->clocks = in.RegisterOrMemory(3, 7);
        return;
    case 0xA5: case 0xAD:  // SHLD, SHRD by CL
        out->clocks = in.RegisterOrMemory(3, 7);
        return;
    case 0xA3:  // BT
        out->clocks = in.RegisterOrMemory(3, 12);
        return;
    case 0xAB: case 0xB3: case 0xBB:  // BTS, BTR, BTC
        out->clocks = in.RegisterOrMemory(6, 13);
        return;
    case 0xBA:  // BT group by an immediate
        in.Skip(1);
        out->clocks = in.RegisterOrMemory(3, 6);
        return;
    case 0xAF:  // IMUL r, r/m
        out->clocks = in.RegisterOrMemory(9, 12);
        return;
    case 0xB6: case 0xB7: case 0xBE: case 0xBF:  // MOVZX, MOVSX
        out->clocks = in.RegisterOrMemory(3, 6);
        return;
    case 0xBC: case 0xBD:  // BSF, BSR
        out->clocks = 10;
        return;
    case 0xB2: case 0xB4: case 0xB5:  // LSS, LFS, LGS
        out->clocks = 7;
        return;
    default:
        out->clocks = 3;
        return;
    }
}

// The arithmetic group of 00h-3Fh: ADD, OR, ADC, SBB, AND, SUB, XOR, CMP in six forms each.
void DecodeArithmetic(Decoder& in, std::uint8_t op, unsigned word, bool address32,
                      DecodedInstruction* out)
{
    const bool compare = (op & 0x38) == 0x38;
    switch (op & 7) {
    case 0: case 1:  // r/m, r
        in.ModRm(address32);
        out->clocks = in.RegisterOrMemory(2, compare ? 5 : 7);
        return;
    case 2: case 3:  // r, r/m
        in.ModRm(address32);
        out->clocks = in.RegisterOrMemory(2, 6);
        return;
    case 4:  // AL, imm8
        in.Skip(1);
        out->clocks = 2;
        return;
    default:  // eAX, imm
        in.Skip(word);
        out->clocks = 2;
        return;
    }
}

void DecodeGroup3(Decoder& in, std::uint8_t op, bool operand32, bool address32,
                  DecodedInstruction* out)
{
    in.ModRm(address32);
    const bool byte = op == 0xF6;
    switch (in.reg()) {
    case 0: case 1:  // TEST r/m, imm
        in.Skip(byte ? 1 : operand32 ? 4 : 2);
        out->clocks = in.RegisterOrMemory(2, 5);
        return;
    case 2: case 3:  // NOT, NEG
        out->clocks = in.RegisterOrMemory(2, 6);
        return;
    case 4: case 5:  // MUL, IMUL: at their fastest
        out->clocks = in.RegisterOrMemory(9, 12);
        return;
    case 6:  // DIV
        out->clocks = byte ? in.RegisterOrMemory(14, 17)
                           : operand32 ? in.RegisterOrMemory(38, 41) : in.RegisterOrMemory(22, 25);
        return;
    default:  // IDIV
        out->clocks = byte ? in.RegisterOrMemory(19, 22)
                           : operand32 ? in.RegisterOrMemory(43, 46) : in.RegisterOrMemory(27, 30);
        return;
    }
}

}  // namespace

DecodedInstruction DecodeInstruction(const std::uint8_t* code, std::size_t available,
                                     std::uint32_t cx, std::uint32_t ecx)
{
    DecodedInstruction out;
    Decoder in(code, available);
    bool operand32 = false;
    bool address32 = false;
    bool repeat = false;
    std::uint8_t op = 0;
    for (;;) {
        op = in.Byte();
        if (op == 0x66) {
            operand32 = true;
        } else if (op == 0x67) {
            address32 = true;
        } else if (op == 0xF2 || op == 0xF3) {
            repeat = true;
        } else if (op != 0x26 && op != 0x2E && op != 0x36 && op != 0x3E && op != 0x64 &&
                   op != 0x65 && op != 0xF0) {
            break;
        }
        if (in.length() >= 15) {
            break;
        }
    }
    const unsigned word = operand32 ? 4 : 2;
    const std::uint32_t count = address32 ? ecx : (cx & 0xFFFFu);

    if (op == 0x0F) {
        DecodeTwoByte(in, in.Byte(), operand32, address32, &out);
    } else if (op < 0x40 && (op & 7) < 6) {
        DecodeArithmetic(in, op, word, address32, &out);
    } else if (op < 0x40) {
        // PUSH and POP of ES, CS, SS, DS; DAA, DAS, AAA, AAS.
        out.clocks = op >= 0x27 ? 4 : (op & 1) != 0 ? 7 : 2;
    } else if (op < 0x50) {  // INC, DEC r
        out.clocks = 2;
    } else if (op < 0x58) {  // PUSH r
        out.clocks = 2;
    } else if (op < 0x60) {  // POP r
        out.clocks = 4;
    } else if (op >= 0x70 && op <= 0x7F) {  // Jcc short
        in.Skip(1);
        ConditionalJump(&out, 3, 7);
    } else if (op >= 0x91 && op <= 0x97) {  // XCHG eAX, r
        out.clocks = 3;
    } else if (op >= 0xB0 && op <= 0xBF) {  // MOV r, imm
        in.Skip(op < 0xB8 ? 1 : word);
        out.clocks = 2;
    } else if (op >= 0xD8 && op <= 0xDF) {  // coprocessor escapes: none in this program
        in.ModRm(address32);
        out.clocks = 3;
    } else {
        switch (op) {
        case 0x60: out.clocks = 18; break;  // PUSHA
        case 0x61: out.clocks = 24; break;  // POPA
        case 0x68: in.Skip(word); out.clocks = 2; break;
        case 0x6A: in.Skip(1); out.clocks = 2; break;
        case 0x69: case 0x6B:  // IMUL r, r/m, imm
            in.ModRm(address32);
            in.Skip(op == 0x69 ? word : 1);
            out.clocks = in.RegisterOrMemory(9, 12);
            break;
        case 0x80: case 0x81: case 0x82: case 0x83:  // arithmetic r/m, imm
            in.ModRm(address32);
            in.Skip(op == 0x81 ? word : 1);
            out.clocks = in.RegisterOrMemory(2, in.reg() == 7 ? 5 : 7);
            break;
        case 0x84: case 0x85: in.ModRm(address32); out.clocks = in.RegisterOrMemory(2, 5); break;
        case 0x86: case 0x87: in.ModRm(address32); out.clocks = in.RegisterOrMemory(3, 5); break;
        case 0x88: case 0x89: in.ModRm(address32); out.clocks = 2; break;
        case 0x8A: case 0x8B: in.ModRm(address32); out.clocks = in.RegisterOrMemory(2, 4); break;
        case 0x8C: in.ModRm(address32); out.clocks = 2; break;
        case 0x8D: in.ModRm(address32); out.clocks = 2; break;
        case 0x8E: in.ModRm(address32); out.clocks = in.RegisterOrMemory(2, 5); break;
        case 0x8F: in.ModRm(address32); out.clocks = 5; break;
        case 0x90: out.clocks = 3; break;
        case 0x98: out.clocks = 3; break;  // CBW
        case 0x99: out.clocks = 2; break;  // CWD
        case 0x9A: in.Skip(word + 2); Jump(&out, 17); break;  // CALL far
        case 0x9C: out.clocks = 4; break;
        case 0x9D: out.clocks = 5; break;
        case 0x9E: out.clocks = 3; break;
        case 0x9F: out.clocks = 2; break;
        case 0xA0: case 0xA1: in.Skip(address32 ? 4 : 2); out.clocks = 4; break;
        case 0xA2: case 0xA3: in.Skip(address32 ? 4 : 2); out.clocks = 2; break;
        case 0xA4: case 0xA5: out.clocks = repeat ? Repeated(7, 4, count) : 7; break;    // MOVS
        case 0xA6: case 0xA7: out.clocks = repeat ? Repeated(5, 9, count) : 10; break;   // CMPS
        case 0xA8: in.Skip(1); out.clocks = 2; break;
        case 0xA9: in.Skip(word); out.clocks = 2; break;
        case 0xAA: case 0xAB: out.clocks = repeat ? Repeated(5, 5, count) : 4; break;    // STOS
        case 0xAC: case 0xAD: out.clocks = repeat ? Repeated(5, 6, count) : 5; break;    // LODS
        case 0xAE: case 0xAF: out.clocks = repeat ? Repeated(5, 8, count) : 7; break;    // SCAS
        case 0xC0: case 0xC1: in.ModRm(address32); in.Skip(1); out.clocks = in.RegisterOrMemory(3, 7); break;
        case 0xC2: in.Skip(2); Jump(&out, 10); break;  // RET n
        case 0xC3: Jump(&out, 10); break;
        case 0xC4: case 0xC5: in.ModRm(address32); out.clocks = 7; break;  // LES, LDS
        case 0xC6: in.ModRm(address32); in.Skip(1); out.clocks = 2; break;
        case 0xC7: in.ModRm(address32); in.Skip(word); out.clocks = 2; break;
        case 0xC8: in.Skip(3); out.clocks = 10; break;  // ENTER
        case 0xC9: out.clocks = 4; break;               // LEAVE
        case 0xCA: in.Skip(2); Jump(&out, 18); break;   // RETF n
        case 0xCB: Jump(&out, 18); break;
        case 0xCC: out.clocks = 33; break;
        case 0xCD: in.Skip(1); out.clocks = 37; break;  // INT n
        case 0xCF: out.clocks = 22; break;              // IRET
        case 0xD0: case 0xD1: case 0xD2: case 0xD3: in.ModRm(address32); out.clocks = in.RegisterOrMemory(3, 7); break;
        case 0xD4: in.Skip(1); out.clocks = 17; break;
        case 0xD5: in.Skip(1); out.clocks = 19; break;
        case 0xD7: out.clocks = 5; break;  // XLAT
        case 0xE0: case 0xE1: case 0xE2: in.Skip(1); ConditionalJump(&out, 11, 11); break;  // LOOP
        case 0xE3: in.Skip(1); ConditionalJump(&out, 5, 9); break;  // JCXZ
        case 0xE8: in.Skip(word); Jump(&out, 7); break;   // CALL near
        case 0xE9: in.Skip(word); Jump(&out, 7); break;   // JMP near
        case 0xEA: in.Skip(word + 2); Jump(&out, 12); break;  // JMP far
        case 0xEB: in.Skip(1); Jump(&out, 7); break;
        case 0xF4: out.clocks = 5; break;
        case 0xF6: case 0xF7: DecodeGroup3(in, op, operand32, address32, &out); break;
        case 0xFA: case 0xFB: out.clocks = 3; break;  // CLI, STI
        case 0xFE: in.ModRm(address32); out.clocks = in.RegisterOrMemory(2, 6); break;
        case 0xFF:
            in.ModRm(address32);
            switch (in.reg()) {
            case 0: case 1: out.clocks = in.RegisterOrMemory(2, 6); break;  // INC, DEC
            case 2: case 4: Jump(&out, in.RegisterOrMemory(7, 10)); break;  // CALL, JMP near
            case 3: Jump(&out, 22); break;                                  // CALL far m16:16
            case 5: Jump(&out, 17); break;                                  // JMP far m16:16
            default: out.clocks = 5; break;                                 // PUSH m
            }
            break;
        default:  // CMC, CLC, STC, CLD, STD and what this program never runs
            out.clocks = 2;
            break;
        }
    }
    out.length = static_cast<std::uint8_t>(in.length());
    out.components = static_cast<std::uint8_t>(in.components());
    return out;
}

std::uint32_t ClockCounter::Next(const DecodedInstruction& instruction, std::uint32_t at)
{
    std::uint32_t done = 0;
    if (havePrevious_) {
        // Whether a conditional jump jumped, and what m is, are known now.
        done = previous_.clocks;
        if (previous_.conditional) {
            if (at != previousAt_ + previous_.length) {
                done = previous_.takenClocks +
                       (previous_.addsNextWhenTaken ? instruction.components : 0u);
            }
        } else if (previous_.addsNext) {
            done += instruction.components;
        }
    }
    previous_ = instruction;
    previousAt_ = at;
    havePrevious_ = true;
    return done;
}

std::uint32_t ClockCounter::Last()
{
    if (!havePrevious_) {
        return 0;
    }
    havePrevious_ = false;
    // Nothing follows: at least one component would.
    return previous_.clocks + (previous_.addsNext ? 1u : 0u);
}

}  // namespace sim
