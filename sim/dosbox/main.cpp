// lumivard-dosbox: the real-mode program, lumivard.com, on a real DOS: DOSBox, with the
// firmware stand-in lumifirm.com serving it. It takes lumivard's options and gives its output:
// with --keys DOSBox runs headless and the trace and the screenshot come from the stand-in's
// trace file and frame file; without, DOSBox opens its own window for use by hand.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "sim/dosbox/dosbox_files.h"
#include "sim/runner/runner_main.h"

#ifndef LUMIVARD_DOS_PROGRAM
#define LUMIVARD_DOS_PROGRAM "lumivard.com"
#endif
#ifndef LUMIVARD_DOS_FIRMWARE
#define LUMIVARD_DOS_FIRMWARE "lumifirm.com"
#endif

namespace {

namespace fs = std::filesystem;

// A headless run of the longest test script takes a few seconds; one that takes this long is
// stuck (a program that never ends, a DOSBox that waits for something).
constexpr int DefaultTimeoutSeconds = 120;

const sim::RunnerDescription LumivardDosbox = {
    "lumivard-dosbox",
    "[--keys SCRIPT] [options]",
    "The depth-of-field calculator's real-mode DOS program, lumivard.com, in DOSBox, with the\n"
    "firmware stand-in lumifirm.com in place of the camera's firmware. The options and the output\n"
    "are those of lumivard. Without --keys DOSBox opens its window: arrows, D [disp], S [set],\n"
    "M or Esc [menu], L switches the language.",
    {},
    "Environment: LUMIVARD_DOSBOX names the DOSBox to run (default: dosbox on the PATH),\n"
    "LUMIVARD_DOSBOX_TIMEOUT the seconds after which a run is given up (default 120).\n"
    "\n"
    "Exit status: the firmware stand-in's (the program's own, 0 after [menu]), 2 for bad options,\n"
    "files or a DOSBox that fails, 3 when the program faults.\n",
    false,
    "--scale is for lumivard's window; DOSBox's window has its own settings",
};

// A folder of its own under the system's temporary folder, removed at the end.
class WorkFolder {
public:
    bool Make(std::string* error)
    {
        std::string pattern = (fs::temp_directory_path() / "lumivard-dosbox-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) {
            *error = "cannot make a temporary folder: " + std::string(std::strerror(errno));
            return false;
        }
        path_ = pattern;
        return true;
    }
    ~WorkFolder()
    {
        if (!path_.empty()) {
            std::error_code ignored;
            fs::remove_all(path_, ignored);
        }
    }
    const fs::path& Path() const { return path_; }

private:
    fs::path path_;
};

bool WriteText(const fs::path& path, const std::string& text, std::string* error)
{
    std::ofstream file(path, std::ios::binary);
    file << text;
    file.close();
    if (!file) {
        *error = "cannot write " + path.string();
        return false;
    }
    return true;
}

std::string ReadText(const fs::path& path)
{
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

bool Work(sim::RunnerRun& runner, std::string* error)
{
    const sim::Options& options = runner.options;
    sim::RunSetup& setup = runner.setup;
    WorkFolder work;
    if (!work.Make(error)) {
        return false;
    }
    const fs::path drive = work.Path() / "c";
    fs::create_directory(drive);
    std::error_code copyError;
    fs::copy_file(LUMIVARD_DOS_FIRMWARE, drive / sim::DosboxFirmwareName, copyError);
    if (!copyError) {
        fs::copy_file(LUMIVARD_DOS_PROGRAM, drive / sim::DosboxProgramName, copyError);
    }
    if (copyError) {
        *error = "cannot copy the DOS programs: " + copyError.message();
        return false;
    }

    sim::DosboxRun run;
    run.drive = drive;
    run.card = fs::absolute(setup.settings().card);
    run.modelCode = options.modelCode;
    run.language = options.language;
    run.keys = options.keys.has_value();
    run.headless = run.keys;
    run.trace = setup.trace() != nullptr;
    run.frame = options.screenshotPath.has_value();
    const fs::path configuration = work.Path() / "dosbox.conf";
    if ((run.keys && !WriteText(drive / sim::DosboxKeysName, sim::KeyFileText(*options.keys), error)) ||
        !WriteText(drive / sim::DosboxBatchName, sim::BatchText(run), error) ||
        !WriteText(configuration, sim::ConfigurationText(run), error)) {
        return false;
    }

    const char* dosbox = std::getenv("LUMIVARD_DOSBOX");
    const char* timeoutText = std::getenv("LUMIVARD_DOSBOX_TIMEOUT");
    const int asked = timeoutText != nullptr ? std::atoi(timeoutText) : 0;
    const int timeout = asked > 0 ? asked : DefaultTimeoutSeconds;
    if (sim::RunDosbox(dosbox != nullptr ? dosbox : "dosbox", configuration, work.Path(), run.headless, timeout, error) < 0) {
        return false;
    }

    // The stand-in's own messages, as it put them on DOS's screen.
    std::istringstream messages(ReadText(drive / sim::DosboxMessageName));
    for (std::string line; std::getline(messages, line);) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (!line.empty()) {
            std::cerr << line << '\n';
        }
    }
    const std::string statusText = ReadText(drive / sim::DosboxStatusName);
    if (statusText.empty()) {
        *error = "DOSBox ended before the firmware stand-in did";
        return false;
    }
    runner.status = std::atoi(statusText.c_str());

    if (sim::Trace* trace = setup.trace()) {
        std::istringstream lines(ReadText(drive / sim::DosboxTraceName));
        for (std::string line; std::getline(lines, line);) {
            trace->Add(sim::TraceLineFromFile(line));
        }
    }
    // Black until the first refresh, as on the simulated camera.
    const fs::path frameFile = drive / sim::DosboxFrameName;
    return !run.frame || !fs::exists(frameFile) || sim::ReadFrameFile(frameFile, &runner.presented, error);
}

}  // namespace

int main(int argc, char** argv)
{
    return sim::RunnerMain(LumivardDosbox, Work, argc, argv);
}
