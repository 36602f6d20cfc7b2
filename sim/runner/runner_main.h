// What every runner's main does around its own work: parse the shared options and its own, answer
// --help, prepare the run (card, trace, screenshot, font), say the note about a card folder that
// looks like the wrong one, run, and put the trace and the screenshot in place. A bad option or
// file is one line on standard error and exit status 2; nothing the runner meets ends it with an
// uncaught exception.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "sim/camera/display_memory.h"
#include "sim/camera/fault.h"
#include "sim/runner/options.h"
#include "sim/runner/run_setup.h"

namespace sim {

// A check of the runner's own options against the shared ones, made before anything is opened.
using RunnerCheck = bool (*)(const Options& options, const std::map<std::string, std::string>& own,
                             std::string* error);

// What a runner is, field by field: each runner's main fills in the fields it needs by name.
struct RunnerDescription {
    const char* name = "";            // "lumivard"; leads every line the runner says
    const char* usageArguments = "";  // after the name in the usage line, as "[options]"
    std::string summary;              // what the runner is, before the options
    // The runner's own options, after the shared ones in --help. An option whose name has a
    // value ("--program FILE.COM") takes one; its value reaches the run in RunnerJob::own.
    std::vector<OptionHelp> own;
    std::string epilogue;             // after the options: keys, environment, exit status
    bool needsKeys = false;           // headless only: a run without --keys is refused
    // Why the window's options (--scale) are refused: "lumivard-x86 has none"; nullptr for the
    // runner with lumivard's window, which takes them.
    const char* noWindow = nullptr;
    std::string (*where)() = nullptr;  // where the program stands when it faults
    RunnerCheck check = nullptr;
    // Asked last before the outputs are put in place, by a runner that notes a stop signal rather
    // than ending at it: true, with the message, stops the run there with nothing replaced; once
    // it has said false, a signal changes nothing of the run, whose outputs are then complete.
    bool (*stoppedBeforeOutputs)(std::string* error) = nullptr;
    // How the runner meets INT, TERM and HUP. nullptr for the usual way: a headless run's handler
    // takes its temporary files with it (sim/runner/signal_cleanup.h). A runner that waits on
    // another process catches them itself, to end that process and unwind.
    void (*catchSignals)() = nullptr;
};

// One run of a runner: what its own work is given, and what it gives back.
struct RunnerJob {
    const Options& options;
    // The runner's own options that were given, by name ("--program"), with their values.
    const std::map<std::string, std::string>& own;
    RunSetup& setup;
    // Set by the work: the program's exit status, and the display as last presented (black when
    // the work leaves it empty).
    int status = 0;
    Frame presented;
};

// The keys of the keyboard's table (firmware/keyboard.h) in one line, for the runners' help.
std::string KeyboardSummary();

// The runner's own work: false with a one-line message in `error` for something it cannot do,
// which becomes the runner's line and exit status 2.
using RunnerWork = bool (*)(RunnerJob& job, std::string* error);


// Runs a runner from its main: returns the exit status.
int RunnerMain(const RunnerDescription& description, RunnerWork work, int argc, char** argv);

// The text of a runner's --help.
std::string RunnerUsage(const RunnerDescription& description);

}  // namespace sim
