#include "sim/x86/profile.h"

#include <cxxabi.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <utility>

#include "sim/camera/trace.h"

namespace sim {

namespace {

constexpr std::size_t SegmentSize = 0x10000;

// A mangled name as the source writes it; a name that is not mangled stays as it is.
std::string Demangle(const std::string& name)
{
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> demangled(
        abi::__cxa_demangle(name.c_str(), nullptr, nullptr, &status), std::free);
    return status == 0 && demangled ? std::string(demangled.get()) : name;
}

// The map's section and input-section lines name no function.
bool IsSymbol(const std::string& name)
{
    return !name.empty() && name[0] != '.' && name.find(":(") == std::string::npos;
}

}  // namespace

std::uint64_t Profile::Pass::DosCallCount() const
{
    std::uint64_t total = 0;
    for (const std::uint64_t calls : dosCalls) {
        total += calls;
    }
    return total;
}

Profile::Profile(const SymbolMap& symbols) : functionAt_(SegmentSize, 0)
{
    std::vector<std::pair<std::uint32_t, std::string>> sorted;
    for (const auto& [name, address] : symbols.Entries()) {
        if (IsSymbol(name) && address < SegmentSize) {
            sorted.emplace_back(address, name);
        }
    }
    std::sort(sorted.begin(), sorted.end());
    const auto none = static_cast<std::uint16_t>(sorted.size());
    names_.reserve(sorted.size() + 1);
    std::size_t next = 0;
    std::uint16_t current = none;
    for (std::size_t offset = 0; offset < SegmentSize; ++offset) {
        while (next < sorted.size() && sorted[next].first <= offset) {
            current = static_cast<std::uint16_t>(next);
            ++next;
        }
        functionAt_[offset] = current;
    }
    for (const auto& entry : sorted) {
        names_.push_back(Demangle(entry.second));
    }
    names_.push_back("(outside every function of the map)");
    previousFunction_ = none;
    passes_.emplace_back();
    passes_.back().functions.resize(names_.size());
}

void Profile::Instruction(std::uint16_t offset, const std::uint8_t* code, std::size_t available,
                          std::uint32_t ecx)
{
    const DecodedInstruction instruction =
        DecodeInstruction(code, available, ecx & 0xFFFFu, ecx);
    AddClocks(clocks_.Next(instruction, offset));
    const std::uint16_t function = functionAt_[offset];
    ++passes_.back().functions[function].instructions;
    previousFunction_ = function;
    previousPass_ = passes_.size() - 1;
}

void Profile::AddClocks(std::uint32_t clocks)
{
    // The clocks of an instruction land where the instruction ran, though they are known one
    // instruction later.
    Pass& pass = passes_[previousPass_];
    pass.clocks += clocks;
    pass.functions[previousFunction_].clocks += clocks;
}

void Profile::StartPass(std::uint32_t eventWord, std::uint64_t instructionCount)
{
    passes_.back().instructions = instructionCount - passStart_;
    passStart_ = instructionCount;
    passes_.emplace_back();
    passes_.back().eventWord = eventWord;
    passes_.back().functions.resize(names_.size());
}

void Profile::Finish(std::uint64_t instructionCount)
{
    AddClocks(clocks_.Last());
    passes_.back().instructions = instructionCount - passStart_;
    passStart_ = instructionCount;
}

void Profile::Write(std::ostream& out) const
{
    out << "pass\tevent word\tinstructions\t386 clocks\tfirmware calls\tinterrupt FFh\t"
           "interrupt 21h\tinterrupt 21h by function (AH:calls)\n";
    for (std::size_t i = 0; i < passes_.size(); ++i) {
        const Pass& pass = passes_[i];
        out << i << '\t' << (i == 0 ? std::string("start-up") : Hex(pass.eventWord, 8)) << '\t'
            << pass.instructions << '\t' << pass.clocks << '\t' << pass.firmwareCalls << '\t'
            << pass.serviceInterrupts << '\t' << pass.DosCallCount() << '\t';
        std::string functions;
        for (unsigned function = 0; function < 256; ++function) {
            if (pass.dosCalls[function] != 0) {
                functions += (functions.empty() ? "" : " ") + Hex(function, 2) + ':' +
                             std::to_string(pass.dosCalls[function]);
            }
        }
        out << (functions.empty() ? "-" : functions) << '\n';
    }
    out << "\npass\tinstructions\t386 clocks\tfunction\n";
    for (std::size_t i = 0; i < passes_.size(); ++i) {
        std::vector<std::size_t> order;
        for (std::size_t function = 0; function < names_.size(); ++function) {
            if (passes_[i].functions[function].instructions != 0) {
                order.push_back(function);
            }
        }
        std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
            return passes_[i].functions[a].instructions > passes_[i].functions[b].instructions;
        });
        for (const std::size_t function : order) {
            out << i << '\t' << passes_[i].functions[function].instructions << '\t'
                << passes_[i].functions[function].clocks << '\t' << names_[function] << '\n';
        }
    }
}

}  // namespace sim
