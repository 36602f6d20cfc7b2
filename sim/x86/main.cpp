// lumivard-x86: the real-mode build of the program, lumivard.com, on the simulated camera in an
// emulated x86 processor. Headless only, with lumivard's headless options and output, so that
// the two runs can be compared trace for trace and picture for picture.
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "sim/camera/fault.h"
#include "sim/runner/key_script.h"
#include "sim/runner/options.h"
#include "sim/runner/output_file.h"
#include "sim/runner/run_setup.h"
#include "sim/runner/script_input.h"
#include "sim/x86/x86_camera.h"

#ifndef LUMIVARD_DOS_PROGRAM
#define LUMIVARD_DOS_PROGRAM "lumivard.com"
#endif

namespace {

// Generous for the longest key script: a pass that draws a screen takes some tens of
// thousands of instructions.
constexpr std::uint64_t DefaultInstructionLimit = 50'000'000;

int Fail(const std::string& message)
{
    std::cerr << "lumivard-x86: " << message << '\n';
    return 2;
}

std::string Usage()
{
    return R"(Usage: lumivard-x86 --keys SCRIPT [options]

The depth-of-field calculator's real-mode DOS program, lumivard.com, run on the simulated
camera in an emulated x86 processor. The options and the output are those of lumivard's
headless mode; --keys is required.

)" + sim::DescribeOptions({
               {"--program FILE.COM", "the program to run (default: the one this build made). Its heap\n"
                                      "blocks are traced when the linker's map, FILE.map, lies beside it."},
               {"--profile FILE|-", "write what each loop pass executed to FILE ('-': standard output):\n"
                                    "instructions, modelled 386 clocks, firmware calls, DOS calls by\n"
                                    "function, interrupt FFh calls, and the same by function of the\n"
                                    "program (from FILE.map beside the program)"},
               {"--firmware VARIANT", "usual (the default), or a firmware that does what a firmware may,\n"
                                      "for tests of the program: moves-fill-entry (moves HostFillRect's\n"
                                      "entry point once HostInitScreen is done), own-transfer-area (sets\n"
                                      "the disk transfer area to its own memory in every HostRefresh),\n"
                                      "no-interrupt-ff (answers no interrupt FFh, as a plain DOS)"},
               {"--instruction-limit N", "fault after N instructions without a call of the firmware or DOS\n"
                                         "(default 50000000; the longest stretch of the program's own,\n"
                                         "the sort of a full card's 250 photos, is far below 1000000)"},
           }) +
           R"(
Exit status: the program's own (0 after [menu]), 2 for bad options or files, 3 when the
program faults, runs away or ends holding files or heap blocks.
)";
}

// The runner's own options, taken out of the command line before the shared parser sees it.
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

bool TakeRunnerOptions(int argc, char** argv, RunnerOptions* runner, std::vector<const char*>* rest,
                       std::string* error)
{
    rest->push_back(argv[0]);
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (option != "--program" && option != "--instruction-limit" && option != "--profile" &&
            option != "--firmware") {
            rest->push_back(argv[i]);
            continue;
        }
        if (i + 1 >= argc) {
            *error = option + " needs a value (see --help)";
            return false;
        }
        const std::string value = argv[++i];
        if (option == "--program") {
            runner->program = value;
        } else if (option == "--profile") {
            runner->profilePath = value;
        } else if (option == "--firmware") {
            if (!ParseFirmwareVariant(value, &runner->firmwareVariant)) {
                *error = "--firmware: unknown variant '" + value +
                         "' (usual, moves-fill-entry, own-transfer-area, no-interrupt-ff)";
                return false;
            }
        } else if (std::uint64_t limit = 0;
                   sim::ParseNumber(value, UINT64_MAX, &limit) && limit != 0) {
            runner->instructionLimit = limit;
        } else {
            *error = "--instruction-limit: bad number '" + value + "'";
            return false;
        }
    }
    return true;
}

// The map that the linker wrote beside the program: FILE.COM -> FILE.map.
std::string MapPath(const std::string& program)
{
    const std::size_t slash = program.find_last_of('/');
    const std::size_t dot = program.find_last_of('.');
    const bool hasExtension = dot != std::string::npos && (slash == std::string::npos || dot > slash);
    return (hasExtension ? program.substr(0, dot) : program) + ".map";
}

int Run(int argc, char** argv)
{
    // Faults say where in the program the emulated processor stands.
    sim::SetFaultReporter(sim::FaultReporter{"lumivard-x86", &sim::EmulatedProgramLocation});
    RunnerOptions runner;
    std::vector<const char*> shared;
    std::string error;
    if (!TakeRunnerOptions(argc, argv, &runner, &shared, &error)) {
        return Fail(error);
    }
    sim::Options options;
    if (!sim::ParseOptions(static_cast<int>(shared.size()), shared.data(), &options, &error)) {
        return Fail(error);
    }
    if (options.help) {
        std::cout << Usage();
        return 0;
    }
    if (!options.keys) {
        return Fail("runs headless only: give --keys (see --help)");
    }
    if (options.scale != 0) {
        return Fail("--scale is for lumivard's window; lumivard-x86 has none");
    }
    if (runner.profilePath) {
        const std::pair<const char*, const std::optional<std::string>*> others[] = {
            {"--trace", &options.tracePath}, {"--screenshot", &options.screenshotPath}};
        for (const auto& [option, path] : others) {
            if (!*path) {
                continue;
            }
            if (**path == "-" && *runner.profilePath == "-") {
                return Fail("--profile and " + std::string(option) + " cannot both write to standard output");
            }
            if (sim::OutputFile::SameFile(*runner.profilePath, **path)) {
                return Fail("--profile and " + std::string(option) + " name the same file '" +
                            *runner.profilePath + "'");
            }
        }
    }

    sim::RunSetup setup;
    std::string note;
    if (!setup.Prepare(options, &error, &note)) {
        return Fail(error);
    }
    if (!note.empty()) {
        std::cerr << "lumivard-x86: " << note << '\n';
    }
    std::ifstream programFile(runner.program, std::ios::binary);
    if (!programFile) {
        return Fail("cannot read the program '" + runner.program + "'");
    }
    const std::vector<unsigned char> image((std::istreambuf_iterator<char>(programFile)),
                                           std::istreambuf_iterator<char>());

    sim::ScriptInput input(*options.keys);
    sim::X86Camera camera(setup.settings(), input, setup.font(), setup.trace(), runner.firmwareVariant);
    if (!camera.Load(image, &error)) {
        return Fail(runner.program + ": " + error);
    }
    sim::SymbolMap symbols;
    const std::string mapPath = MapPath(runner.program);
    std::string mapError;
    const bool mapped = symbols.Read(mapPath, &mapError);
    if (mapped && !camera.TraceHeap(symbols, &error)) {
        return Fail(mapPath + " " + error);
    }
    if (!mapped && runner.profilePath) {
        return Fail(mapError + ", which the profile needs");
    }
    std::optional<sim::Profile> profile;
    sim::OutputFile profileFile;
    if (runner.profilePath) {
        if (!profileFile.Open(*runner.profilePath, "the profile", sim::OutputFile::OnEarlyExit::Discard,
                              &error)) {
            return Fail(error);
        }
        profile.emplace(symbols);
        camera.Measure(*profile);
    }
    const int status = camera.Run(runner.instructionLimit);
    if (profile) {
        std::ostream out(&profileFile);
        profile->Write(out);
        out.flush();
        if (!profileFile.Commit(&error)) {
            return Fail(error);
        }
    }
    std::cout.flush();
    // Said after a run that ended well and was traced, where it explains the trace; a program
    // that faults gets its one line about the fault alone.
    if (!mapped && options.tracePath) {
        std::cerr << "lumivard-x86: " << mapError << ": heap blocks are not traced\n";
    }

    if (!setup.Finish(camera.firmware().Presented(), &error)) {
        return Fail(error);
    }
    return status;
}

}  // namespace

int main(int argc, char** argv)
{
    return sim::RunGuarded("lumivard-x86", Run, argc, argv);
}
