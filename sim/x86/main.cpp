// lumivard-x86: the real-mode build of the program, lumivard.com, on the simulated camera in an
// emulated x86 processor. Headless only, with lumivard's headless options and output, so that
// the two runs can be compared trace for trace and picture for picture.
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sim/runner/key_script.h"
#include "sim/runner/output_file.h"
#include "sim/runner/runner_main.h"
#include "sim/runner/script_input.h"
#include "sim/x86/x86_camera.h"

#ifndef LUMIVARD_DOS_PROGRAM
#define LUMIVARD_DOS_PROGRAM "lumivard.com"
#endif

namespace {

// Generous for the longest key script: a pass that draws a screen takes some tens of
// thousands of instructions.
constexpr std::uint64_t DefaultInstructionLimit = 50'000'000;

// The runner's own options, from the values given.
struct RunnerOptions {
    std::string program = LUMIVARD_DOS_PROGRAM;
    std::uint64_t instructionLimit = DefaultInstructionLimit;
    std::optional<std::string> profilePath;  // "-" for standard output
    sim::FirmwareVariant firmwareVariant = sim::FirmwareVariant::Usual;
};

// --firmware's names.
const std::pair<const char*, sim::FirmwareVariant> FirmwareVariantNames[] = {
    {"usual", sim::FirmwareVariant::Usual},
    {"moves-fill-entry", sim::FirmwareVariant::MovesFillEntry},
    {"own-transfer-area", sim::FirmwareVariant::SetsItsOwnTransferArea},
    {"no-interrupt-ff", sim::FirmwareVariant::LacksServiceInterrupt},
    {"changes-registers", sim::FirmwareVariant::ChangesRegisters},
};

bool ParseFirmwareVariant(const std::string& name, sim::FirmwareVariant* variant)
{
    for (const auto& [known, value] : FirmwareVariantNames) {
        if (name == known) {
            *variant = value;
            return true;
        }
    }
    return false;
}

// "usual, moves-fill-entry, ...", for the message about a name that is none of them.
std::string FirmwareVariantList()
{
    std::string list;
    for (const auto& [known, value] : FirmwareVariantNames) {
        list += (list.empty() ? "" : ", ") + std::string(known);
    }
    return list;
}

bool ReadRunnerOptions(const std::map<std::string, std::string>& own, RunnerOptions* runner, std::string* error)
{
    if (const auto program = own.find("--program"); program != own.end()) {
        runner->program = program->second;
    }
    if (const auto profile = own.find("--profile"); profile != own.end()) {
        runner->profilePath = profile->second;
    }
    if (const auto variant = own.find("--firmware");
        variant != own.end() && !ParseFirmwareVariant(variant->second, &runner->firmwareVariant)) {
        *error = "--firmware: unknown variant '" + variant->second + "' (" + FirmwareVariantList() + ")";
        return false;
    }
    if (const auto limit = own.find("--instruction-limit"); limit != own.end()) {
        std::uint64_t value = 0;
        if (!sim::ParseNumber(limit->second, UINT64_MAX, &value) || value == 0) {
            *error = "--instruction-limit: bad number '" + limit->second + "'";
            return false;
        }
        runner->instructionLimit = value;
    }
    return true;
}

// The values are checked before anything is opened; where the profile goes is checked against
// the trace and the screenshot when it is opened.
bool CheckOptions(const sim::Options&, const std::map<std::string, std::string>& own, std::string* error)
{
    RunnerOptions runner;
    return ReadRunnerOptions(own, &runner, error);
}

// The map that the linker wrote beside the program: FILE.COM -> FILE.map.
std::string MapPath(const std::string& program)
{
    const std::size_t slash = program.find_last_of('/');
    const std::size_t dot = program.find_last_of('.');
    const bool hasExtension = dot != std::string::npos && (slash == std::string::npos || dot > slash);
    return (hasExtension ? program.substr(0, dot) : program) + ".map";
}

sim::RunnerDescription LumivardX86()
{
    sim::RunnerDescription x86;
    x86.name = "lumivard-x86";
    x86.usageArguments = "(--keys SCRIPT | --session FILE) [options]";
    x86.summary =
        "The depth-of-field calculator's real-mode DOS program, lumivard.com, run on the simulated\n"
        "camera in an emulated x86 processor. The options and the output are those of lumivard's\n"
        "headless mode; --keys or --session is required.";
    x86.own = {
        {"--program FILE.COM", "the program to run (default: the one this build made). Its heap\n"
                               "blocks are traced when the linker's map, FILE.map, lies beside it."},
        {"--profile FILE|-", "write what each loop pass executed to FILE ('-': standard output):\n"
                             "instructions, modelled 386 clocks, firmware calls, DOS calls by\n"
                             "function, interrupt FFh calls, code and prefix bytes, REP string\n"
                             "elements, data bytes, clocks on a 386DX's and a 386SX's bus with 0\n"
                             "and 1 wait states, and the costs by function of the program (from\n"
                             "FILE.map beside the program)"},
        {"--firmware VARIANT", "usual (the default), or a firmware that does what a firmware may,\n"
                               "for tests of the program: moves-fill-entry (moves HostFillRect's\n"
                               "entry point once HostInitScreen is done), own-transfer-area (sets\n"
                               "the disk transfer area to its own memory in every HostRefresh),\n"
                               "no-interrupt-ff (answers no interrupt FFh, as a plain DOS),\n"
                               "changes-registers (changes every register and flag that a far\n"
                               "routine need not keep, after each call and at each callback)"},
        {"--instruction-limit N", "fault after N instructions without a call of the firmware or DOS\n"
                                  "(default 50000000; the longest stretch of the program's own,\n"
                                  "the sort of a full card's 250 photos, is far below 1000000)"},
    };
    x86.epilogue =
        "Exit status: the program's own (0 after [menu]), 2 for bad options or files, 3 when the\n"
        "program faults, runs away or ends holding files or heap blocks.\n";
    x86.needsKeys = true;
    x86.noWindow = "lumivard-x86 has none";
    // Faults say where in the program the emulated processor stands.
    x86.where = &sim::EmulatedProgramLocation;
    x86.check = CheckOptions;
    return x86;
}

bool Work(sim::RunnerJob& run, std::string* error)
{
    RunnerOptions runner;
    if (!ReadRunnerOptions(run.own, &runner, error)) {
        return false;
    }
    sim::ScriptInput input(*run.options.keys);
    sim::X86Camera camera(run.setup.settings(), input, run.setup.glyphs(), run.setup.trace(),
                          runner.firmwareVariant);
    input.Attach(camera.firmware());
    run.setup.Follow(camera.firmware());
    if (!camera.LoadFile(runner.program, error)) {
        return false;
    }
    sim::SymbolMap symbols;
    const std::string mapPath = MapPath(runner.program);
    std::string mapError;
    const bool mapped = symbols.Read(mapPath, &mapError);
    if (mapped && !camera.TraceHeap(symbols, error)) {
        *error = mapPath + " " + *error;
        return false;
    }
    if (!mapped && runner.profilePath) {
        *error = mapError + ", which the profile needs";
        return false;
    }
    std::optional<sim::Profile> profile;
    sim::OutputFile profileFile;
    if (runner.profilePath) {
        if (!run.setup.OpenOutput(profileFile, *runner.profilePath, "--profile", "the profile",
                                  sim::OutputFile::OnEarlyExit::Discard, error)) {
            return false;
        }
        profile.emplace(symbols);
        camera.Measure(*profile);
    }
    run.status = camera.Run(runner.instructionLimit);
    if (profile) {
        std::ostream out(&profileFile);
        profile->Write(out);
        out.flush();
        if (!profileFile.Commit(error)) {
            return false;
        }
    }
    std::cout.flush();
    // Said after a run that ended well and was traced, where it explains the trace; a program
    // that faults gets its one line about the fault alone.
    if (!mapped && run.options.tracePath) {
        sim::SayLine(mapError + ": heap blocks are not traced");
    }
    run.presented = camera.firmware().Presented();
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    return sim::RunnerMain(LumivardX86(), Work, argc, argv);
}
