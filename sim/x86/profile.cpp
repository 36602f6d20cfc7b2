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

// The columns of Costs that follow a table's instructions and 386 clocks, and their values.
std::string CostHeaders()
{
    std::string headers = "code bytes\tprefix bytes\tREP elements\tdata bytes";
    for (const NamedBus& bus : ProfileBuses) {
        headers += std::string("\t") + bus.name + " clocks";
    }
    return headers;
}

void WriteCosts(std::ostream& out, const Profile::Costs& costs)
{
    out << costs.codeBytes << '\t' << costs.prefixBytes << '\t' << costs.repElements << '\t'
        << costs.dataBytes;
    for (const std::uint64_t clocks : costs.busClocks) {
        out << '\t' << clocks;
    }
}

// A pass's DOS calls by function, as AH:calls, or "-" for none.
std::string DosCallsByFunction(const Profile::Pass& pass)
{
    std::string functions;
    for (unsigned function = 0; function < 256; ++function) {
        if (pass.dosCalls[function] != 0) {
            functions += (functions.empty() ? "" : " ") + Hex(function, 2) + ':' +
                         std::to_string(pass.dosCalls[function]);
        }
    }
    return functions.empty() ? "-" : functions;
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

void Profile::Costs::Add(const ExecutedInstruction& executed, const std::uint64_t* onBuses)
{
    clocks += executed.clocks;
    codeBytes += executed.length;
    prefixBytes += executed.prefixes;
    repElements += executed.elements;
    dataBytes += executed.data.bytes;
    for (std::size_t bus = 0; bus < ProfileBusCount; ++bus) {
        busClocks[bus] += onBuses[bus];
    }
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
    for (const NamedBus& bus : ProfileBuses) {
        buses_.emplace_back(bus.bus);
    }
    StartPassRow(0);
}

void Profile::Instruction(std::uint16_t offset, const std::uint8_t* code, std::size_t available,
                          std::uint32_t ecx)
{
    ExecutedInstruction previous;
    if (counter_.Next(DecodeInstruction(code, available), offset, ecx, &previous)) {
        AddExecuted(previous);
    }
    const std::uint16_t function = functionAt_[offset];
    ++passes_.back().functions[function].instructions;
    previousFunction_ = function;
    previousPass_ = passes_.size() - 1;
}

void Profile::AddExecuted(const ExecutedInstruction& executed)
{
    std::uint64_t onBuses[ProfileBusCount];
    for (std::size_t bus = 0; bus < ProfileBusCount; ++bus) {
        onBuses[bus] = buses_[bus].Clocks(executed);
    }
    // An instruction's costs land where the instruction ran, though they are known one
    // instruction later.
    Pass& pass = passes_[previousPass_];
    pass.costs.Add(executed, onBuses);
    pass.functions[previousFunction_].Add(executed, onBuses);
}

void Profile::StartPassRow(std::uint32_t eventWord)
{
    passes_.emplace_back();
    passes_.back().eventWord = eventWord;
    passes_.back().functions.resize(names_.size());
}

void Profile::StartPass(std::uint32_t eventWord, std::uint64_t instructionCount)
{
    passes_.back().costs.instructions = instructionCount - passStart_;
    passStart_ = instructionCount;
    StartPassRow(eventWord);
}

void Profile::Finish(std::uint64_t instructionCount)
{
    ExecutedInstruction last;
    if (counter_.Last(&last)) {
        AddExecuted(last);
    }
    passes_.back().costs.instructions = instructionCount - passStart_;
    passStart_ = instructionCount;
}

void Profile::Write(std::ostream& out) const
{
    WritePasses(out);
    out << '\n';
    WriteFunctions(out);
}

void Profile::WritePasses(std::ostream& out) const
{
    // The columns that scripts have read since the first of them come first, in their order.
    out << "pass\tevent word\tinstructions\t386 clocks\tfirmware calls\tinterrupt FFh\t"
           "interrupt 21h\tinterrupt 21h by function (AH:calls)\t"
        << CostHeaders() << '\n';
    for (std::size_t i = 0; i < passes_.size(); ++i) {
        const Pass& pass = passes_[i];
        out << i << '\t' << (i == 0 ? std::string("start-up") : Hex(pass.eventWord, 8)) << '\t'
            << pass.costs.instructions << '\t' << pass.costs.clocks << '\t' << pass.firmwareCalls
            << '\t' << pass.serviceInterrupts << '\t' << pass.DosCallCount() << '\t'
            << DosCallsByFunction(pass) << '\t';
        WriteCosts(out, pass.costs);
        out << '\n';
    }
}

void Profile::WriteFunctions(std::ostream& out) const
{
    out << "pass\tinstructions\t386 clocks\t" << CostHeaders() << "\tfunction\n";
    for (std::size_t i = 0; i < passes_.size(); ++i) {
        const std::vector<Costs>& functions = passes_[i].functions;
        std::vector<std::size_t> order;
        for (std::size_t function = 0; function < names_.size(); ++function) {
            if (functions[function].instructions != 0) {
                order.push_back(function);
            }
        }
        std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
            return functions[a].instructions > functions[b].instructions;
        });
        for (const std::size_t function : order) {
            out << i << '\t' << functions[function].instructions << '\t'
                << functions[function].clocks << '\t';
            WriteCosts(out, functions[function]);
            out << '\t' << names_[function] << '\n';
        }
    }
}

}  // namespace sim
