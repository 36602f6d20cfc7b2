#include "sim/runner/runner_main.h"

#include <exception>
#include <iostream>

#include "firmware/exit_status.h"
#include "firmware/keyboard.h"
#include "sim/runner/output_file.h"
#include "sim/runner/signal_cleanup.h"

namespace sim {

namespace {

bool TakesValue(const OptionHelp& option)
{
    return std::string(option.name).find(' ') != std::string::npos;
}

// Takes the runner's own options out of the command line; what is left goes to the shared parser.
bool TakeOwnOptions(const RunnerDescription& description, int argc, char** argv,
                    std::map<std::string, std::string>* own, std::vector<const char*>* rest,
                    std::string* error)
{
    rest->push_back(argv[0]);
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        const OptionHelp* match = nullptr;
        for (const OptionHelp& option : description.own) {
            if (OptionName(option) == word) {
                match = &option;
            }
        }
        if (match == nullptr) {
            rest->push_back(argv[i]);
            continue;
        }
        if (!TakesValue(*match)) {
            (*own)[word] = "";
        } else if (i + 1 >= argc) {
            *error = word + " needs a value (see --help)";
            return false;
        } else {
            (*own)[word] = argv[++i];
        }
    }
    return true;
}

// The command line, the runner's own options taken out of it and the shared ones parsed, and
// what the runner checks of them. False with a one-line message in `error`.
bool ReadCommandLine(const RunnerDescription& description, int argc, char** argv, Options* options,
                     std::map<std::string, std::string>* own, std::string* error)
{
    std::vector<const char*> shared;
    if (!TakeOwnOptions(description, argc, argv, own, &shared, error) ||
        !ParseOptions(static_cast<int>(shared.size()), shared.data(), description.noWindow, options, error)) {
        return false;
    }
    if (options->help) {
        return true;
    }
    if (description.needsKeys && !options->keys) {
        *error = "runs headless only: give --keys or --session (see --help)";
        return false;
    }
    return description.check == nullptr || description.check(*options, *own, error);
}

int Run(const RunnerDescription& description, RunnerWork work, int argc, char** argv)
{
    SetFaultReporter(FaultReporter{description.name, description.where});
    const auto fail = [&](const std::string& message) {
        SayLine(message);
        return firmware::ExitBadInput;
    };
    // Before anything is opened: a file that took a closed standard descriptor's number would
    // get what is written to standard output or standard error.
    if (!GuardStandardDescriptors()) {
        return fail("cannot open /dev/null in place of a closed standard descriptor");
    }
    Options options;
    std::map<std::string, std::string> own;
    std::string error;
    if (!ReadCommandLine(description, argc, argv, &options, &own, &error)) {
        return fail(error);
    }
    if (options.help) {
        std::cout << RunnerUsage(description);
        return 0;
    }
    // A headless run ended by a signal takes its temporary files with it. A window leaves
    // Ctrl-C to SDL, which turns it into closing the window: the run then ends as after [menu].
    if (description.catchSignals != nullptr) {
        description.catchSignals();
    } else if (options.keys) {
        EndCleanlyOnSignals();
    }
    RunSetup setup;
    std::vector<std::string> notes;
    if (!setup.Prepare(options, &error, &notes)) {
        return fail(error);
    }
    for (const std::string& note : notes) {
        SayLine(note);
    }
    RunnerJob job{options, own, setup, 0, Frame{}};
    if (!work(job, &error)) {
        return fail(error);
    }
    std::cout.flush();
    if (job.presented.pixels.empty()) {
        job.presented.pixels.assign(static_cast<std::size_t>(DisplayWidth) * DisplayHeight, Rgb{0, 0, 0});
    }
    if (description.stoppedBeforeOutputs != nullptr && description.stoppedBeforeOutputs(&error)) {
        return fail(error);
    }
    const bool finished = setup.Finish(job.presented, &error);
    for (const std::string& line : setup.TakeNotes()) {
        SayLine(line);
    }
    if (!finished) {
        return fail(error);
    }
    return job.status;
}

}  // namespace

std::string RunnerUsage(const RunnerDescription& description)
{
    return std::string("Usage: ") + description.name + ' ' + description.usageArguments + "\n\n" +
           description.summary + "\n\n" + DescribeOptions(description.own, description.noWindow == nullptr) + '\n' +
           description.epilogue;
}

std::string KeyboardSummary()
{
    char keys[128];
    firmware::DescribeKeyboard(keys, sizeof keys);
    return keys;
}

int RunnerMain(const RunnerDescription& description, RunnerWork work, int argc, char** argv)
{
    try {
        return Run(description, work, argc, argv);
    } catch (const std::exception& failure) {
        SayLine(std::string("internal error: ") + failure.what());
    } catch (...) {
        SayLine("internal error");
    }
    return firmware::ExitProgramFault;
}

}  // namespace sim
