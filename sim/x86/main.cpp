// lumivard-x86: the real-mode build of the program, lumivard.com, on the simulated camera in an
// emulated x86 processor. Headless only, with lumivard's headless options and output, so that
// the two runs can be compared trace for trace and picture for picture.
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sim/key_script.h"
#include "sim/options.h"
#include "sim/run_setup.h"
#include "sim/x86/x86_camera.h"

#ifndef LUMIVARD_SAMPLE_CARD_DIR
#define LUMIVARD_SAMPLE_CARD_DIR ""
#endif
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
headless mode (see lumivard --help for the key scripts).

Options:
  --keys SCRIPT          the button presses, one loop pass per item (required)
  --trace FILE|-         write one line per firmware and file call to FILE ('-': standard output)
  --screenshot FILE      write the display as last presented to FILE as a 720 x 480 PNG
  --card DIR             mount DIR (the folder that holds DCIM) as the memory card, drive D:
                         (default: the built-in sample card)
  --model CODE           the camera's model code, decimal or 0x-hex (default 0x30B3)
  --language CODE        the camera's language code (default 0, English; 11 is Russian)
  --program FILE.COM     the program to run (default: the one this build made). Its heap
                         blocks are traced when the linker's map, FILE.map, lies beside it.
  --instruction-limit N  fault after N instructions without a call of the firmware or DOS
                         (default 50000000; the longest stretch of the program's own is
                         below 1000000, the sort of a full card's 250 photos)
  --help                 show this text

Exit status: the program's own (0 after [menu]), 2 for bad options or files, 3 when the
program faults, runs away or ends holding files or heap blocks.
)";
}

// The runner's own options, taken out of the command line before the shared parser sees it.
struct RunnerOptions {
    std::string program = LUMIVARD_DOS_PROGRAM;
    std::uint64_t instructionLimit = DefaultInstructionLimit;
};

bool TakeRunnerOptions(int argc, char** argv, RunnerOptions* runner, std::vector<const char*>* rest,
                       std::string* error)
{
    rest->push_back(argv[0]);
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (option != "--program" && option != "--instruction-limit") {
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
    sim::X86Camera camera(setup.settings(), input, setup.font(), setup.trace());
    if (!camera.Load(image, &error)) {
        return Fail(runner.program + ": " + error);
    }
    sim::SymbolMap symbols;
    std::string mapError;
    const bool mapped = symbols.Read(MapPath(runner.program), &mapError);
    if (mapped) {
        camera.TraceHeap(symbols);
    }
    const int status = camera.Run(runner.instructionLimit);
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
