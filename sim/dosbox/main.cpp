// lumivard-dosbox: the real-mode program, lumivard.com, on a real DOS: DOSBox, with the
// firmware stand-in lumifirm.com serving it. It takes lumivard's options and gives its output:
// with --keys DOSBox runs headless and the trace and the screenshot come from the stand-in's
// trace file and frame file; without, DOSBox opens its own window for use by hand.
//
// DOSBox sees nothing of the user's folders: C: is a folder the runner made, and D: an image of
// the card as the simulated card shows it (sim/dosbox/card_image.h), both in a work folder of
// the runner's own that goes when the run ends, however it ends.
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "firmware/lumifirm_protocol.h"
#include "sim/card/card_stop.h"
#include "sim/dosbox/card_image.h"
#include "sim/dosbox/dosbox_files.h"
#include "sim/dosbox/stop_signals.h"
#include "sim/runner/key_script.h"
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
constexpr std::uint64_t MaxTimeoutSeconds = 1000000;
constexpr std::uint64_t MaxTraceLimit = 0xFFFFFFFF;  // a DOS file's size


// The seconds of LUMIVARD_DOSBOX_TIMEOUT, or the default when it is not set; 0 when it is not a
// positive whole number.
int TimeoutSeconds()
{
    const char* text = std::getenv("LUMIVARD_DOSBOX_TIMEOUT");
    if (text == nullptr || text[0] == '\0') {
        return DefaultTimeoutSeconds;
    }
    std::uint64_t seconds = 0;
    return sim::ParseNumber(text, MaxTimeoutSeconds, &seconds) ? static_cast<int>(seconds) : 0;
}

// Whether DOSBox can open a window: an X display, or a video driver that SDL is told to use.
bool HasDisplay()
{
    for (const char* name : {"DISPLAY", "SDL_VIDEODRIVER"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && value[0] != '\0') {
            return true;
        }
    }
    return false;
}

// The stand-ins that --firmware names: the usual one, and the one that changes every register
// and flag a far routine need not keep (LUMIFIRM's /R).
const std::pair<const char*, bool> FirmwareVariants[] = {{"usual", false}, {"changes-registers", true}};

// Whether `name` is one of them, and whether it changes the registers.
bool ParseFirmwareVariant(const std::string& name, bool* changesRegisters)
{
    for (const auto& [known, changes] : FirmwareVariants) {
        if (name == known) {
            *changesRegisters = changes;
            return true;
        }
    }
    return false;
}

bool Check(const sim::Options& options, const std::map<std::string, std::string>& own, std::string* error)
{
    if (options.traceLimit > MaxTraceLimit) {
        *error = "--trace-limit: bad size '" + std::to_string(options.traceLimit) +
                 "' (the stand-in's trace file holds at most 4294967295 bytes)";
        return false;
    }
    if (TimeoutSeconds() == 0) {
        *error = "LUMIVARD_DOSBOX_TIMEOUT: '" + std::string(std::getenv("LUMIVARD_DOSBOX_TIMEOUT")) +
                 "' is not a whole number of seconds from 1 to " + std::to_string(MaxTimeoutSeconds);
        return false;
    }
    bool changesRegisters = false;
    if (const auto variant = own.find("--firmware");
        variant != own.end() && !ParseFirmwareVariant(variant->second, &changesRegisters)) {
        *error = "--firmware: unknown variant '" + variant->second + "' (usual, changes-registers)";
        return false;
    }
    if (!options.keys && !HasDisplay()) {
        *error = "no display for DOSBox's window (DISPLAY is not set): give --keys to run headless";
        return false;
    }
    return true;
}

// The stop signals are noted and looked for where the run waits (sim/dosbox/stop_signals.h); a
// card that is slow to list is given up when one comes, so that the run stops within a fifth
// of a second whatever the card.
void CatchSignals()
{
    sim::CatchStopSignals();
    sim::SetCardStopCheck([] { return sim::StopSignal() != 0; });
}

sim::RunnerDescription LumivardDosbox()
{
    sim::RunnerDescription dosbox;
    dosbox.name = "lumivard-dosbox";
    dosbox.usageArguments = "[--keys SCRIPT | --session FILE] [options]";
    dosbox.summary =
        "The depth-of-field calculator's real-mode DOS program, lumivard.com, in DOSBox, with the\n"
        "firmware stand-in lumifirm.com in place of the camera's firmware. The options and the output\n"
        "are those of lumivard. Without --keys or --session DOSBox opens its window, with the keys\n" +
        sim::KeyboardSummary() + ";\nclosing the window ends the run as [menu] does. DOSBox's drive D: is an image of the\n"
        "card as lumivard shows it, made when the run starts: what changes on the card later is\n"
        "not seen.";
    dosbox.own = {{"--firmware VARIANT", "usual (the default), or changes-registers: a stand-in that changes\n"
                                         "every register and flag that a far routine need not keep, after each\n"
                                         "call and at each callback (LUMIFIRM's /R), for tests of the program"}};
    dosbox.epilogue =
        "Environment: LUMIVARD_DOSBOX names the DOSBox to run (default: dosbox on the PATH),\n"
        "LUMIVARD_DOSBOX_TIMEOUT the whole seconds after which a headless run is given up (default\n"
        "120), TMPDIR where the run's work folder goes (default /tmp).\n"
        "\n"
        "Exit status: the firmware stand-in's (the program's own, 0 after [menu]), 2 for bad options,\n"
        "files or a DOSBox that fails, 3 when the program faults or its trace passes --trace-limit.\n";
    dosbox.noWindow = "DOSBox's window has its own settings";
    dosbox.check = Check;
    dosbox.catchSignals = CatchSignals;
    dosbox.stoppedBeforeOutputs = [](std::string* error) {
        if (!sim::StoppedOrLetFinish()) {
            return false;
        }
        *error = sim::StopMessage(sim::StopSignal());
        return true;
    };
    return dosbox;
}

// A folder of its own under the system's temporary folder, removed at the end. The temporary
// folder must be one that nobody else can change: whoever could rename the work folder there
// could put a folder of theirs in its place, and DOSBox would mount that.
class WorkFolder {
public:
    bool Make(std::string* error)
    {
        // TMPDIR, or /tmp where it is not set or empty, as the shell's tools take it.
        const char* named = std::getenv("TMPDIR");
        std::error_code code;
        const fs::path base = fs::absolute(named != nullptr && named[0] != '\0' ? named : "/tmp", code);
        struct stat info {};
        if (code || ::stat(base.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
            *error = "no temporary folder for the run: TMPDIR '" + std::string(named != nullptr ? named : "") +
                     "' names no folder";
            return false;
        }
        base_ = base;
        // A folder that everyone may write is safe only with the sticky bit, as /tmp has it; a
        // folder of the user's group is the user's own where, as on Debian, each user has one.
        const bool othersWrite = (info.st_mode & S_IWOTH) != 0 && (info.st_mode & S_ISVTX) == 0;
        if (othersWrite || (info.st_uid != ::getuid() && info.st_uid != 0)) {
            *error = "the temporary folder '" + base.string() +
                     "' is not safe for the run: others can change what is in it; set TMPDIR to a folder of your own";
            return false;
        }
        std::string pattern = (base / "lumivard-dosbox-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) {
            *error = "cannot make a work folder in '" + base.string() + "': " + std::strerror(errno);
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

    // Whether the temporary folder has room for `needed` bytes more; false with a line that
    // says how much it has and how much the run needs there.
    bool HasRoom(std::uint64_t needed, const std::string& what, std::string* error) const
    {
        const std::uint64_t free = FreeBytes();
        if (free >= needed) {
            return true;
        }
        *error = "the temporary folder '" + base_.string() + "' is full: the run needs " + Kilobytes(needed) +
                 " there (" + what + "), and " + Kilobytes(free) + " are free; set TMPDIR to a folder with room";
        return false;
    }

    // Whether the temporary folder ran out of room during the run: true, with a line that says so
    // and how much the run had written there, when less than a stand-in's write is left.
    bool FilledUp(const std::string& what, std::string* error) const
    {
        constexpr std::uint64_t LeastRoom = 64 * 1024;
        if (FreeBytes() >= LeastRoom) {
            return false;
        }
        std::uint64_t written = 0;
        std::error_code code;
        for (fs::recursive_directory_iterator entry(path_, code), end; !code && entry != end; entry.increment(code)) {
            struct stat info {};
            if (::lstat(entry->path().c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
                written += static_cast<std::uint64_t>(info.st_blocks) * 512;
            }
        }
        *error = "the temporary folder '" + base_.string() + "' is full: the run had written " + Kilobytes(written) +
                 " there and needed more for " + what + "; set TMPDIR to a folder with room";
        return true;
    }

private:
    std::uint64_t FreeBytes() const
    {
        struct statvfs space {};
        return ::statvfs(path_.c_str(), &space) == 0 ? std::uint64_t{space.f_bavail} * space.f_frsize : UINT64_MAX;
    }
    static std::string Kilobytes(std::uint64_t bytes) { return std::to_string((bytes + 1023) / 1024) + " KB"; }

    fs::path base_;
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

// The first line of what DOSBox wrote, without its line end.
std::string FirstLine(const std::string& text)
{
    std::string line = text.substr(0, text.find_first_of("\r\n"));
    return line.empty() ? "it said nothing" : line;
}

bool Stopped(std::string* error)
{
    if (sim::StopSignal() == 0) {
        return false;
    }
    *error = sim::StopMessage(sim::StopSignal());
    return true;
}

// Every name that DOSBox is given is one of these, from the work folder it runs in.
const fs::path DriveName = "c";
const fs::path CardName = "card.img";
const fs::path ConfigurationName = "dosbox.conf";

// C: with both programs on it, in the work folder.
bool MakeDrive(const fs::path& drive, std::string* error)
{
    std::error_code copyError;
    fs::create_directory(drive, copyError);
    if (!copyError) {
        fs::copy_file(LUMIVARD_DOS_FIRMWARE, drive / sim::DosboxFirmwareName, copyError);
    }
    if (!copyError) {
        fs::copy_file(LUMIVARD_DOS_PROGRAM, drive / sim::DosboxProgramName, copyError);
    }
    if (copyError) {
        *error = "cannot copy the DOS programs: " + copyError.message();
        return false;
    }
    return true;
}

// The run the options ask for, on a card image of `cylinders`.
sim::DosboxRun RunOf(sim::RunnerJob& runner, std::uint32_t cylinders)
{
    sim::DosboxRun run;
    run.drive = DriveName;
    run.card = CardName;
    run.cardCylinders = cylinders;
    run.modelCode = runner.options.modelCode;
    run.language = runner.options.language;
    run.keys = runner.options.keys.has_value();
    run.headless = run.keys;
    run.trace = runner.setup.trace() != nullptr;
    // Every drawing, when the screenshots or the contact sheet want them; else the last.
    run.numberedFrames = runner.setup.WantsDrawings();
    run.frame = runner.options.screenshotPath.has_value() || run.numberedFrames;
    if (const auto variant = runner.own.find("--firmware"); variant != runner.own.end()) {
        ParseFirmwareVariant(variant->second, &run.changeRegisters);
    }
    run.traceLimit = runner.options.traceLimit;
    return run;
}

// The key script, the batch file and DOSBox's configuration.
bool WriteRunFiles(const fs::path& work, const sim::DosboxRun& run, const sim::Options& options, std::string* error)
{
    const fs::path drive = work / DriveName;
    std::error_code made;
    if (run.numberedFrames && !fs::create_directory(drive / sim::DosboxFramesFolder, made)) {
        *error = "cannot make the folder of the frame files: " + made.message();
        return false;
    }
    return (!run.keys ||
            WriteText(drive / sim::DosboxKeysName, sim::KeyFileText(*options.keys, options.language), error)) &&
           WriteText(drive / sim::DosboxBatchName, sim::BatchText(run), error) &&
           WriteText(work / ConfigurationName, sim::ConfigurationText(run), error);
}

// A refresh's frame: one more drawing, and the display as last presented.
void Drawn(sim::RunnerJob& runner, const sim::Frame& frame)
{
    runner.setup.Drawn(frame);
    runner.presented = frame;
}

// Whether `line` is the stand-in's own end of a program whose trace would pass /X.
bool PassedTraceLimit(const std::string& line)
{
    const std::string report = lumifirm::TraceLimitReport;
    const std::string lead = "lumifirm: " + report.substr(0, report.find('%'));
    return line.rfind(lead, 0) == 0;
}

// What the stand-in left on C: once DOSBox has ended: its messages, said on standard error as it
// put them on DOS's screen; its exit status, which becomes the run's; the trace; the frame. A
// trace that passed its limit is the runner's own fault, said in the words of every runner:
// the user gave --trace-limit, not the stand-in's /X.
bool ReadOutcome(const WorkFolder& work, const sim::DosboxRun& run, sim::NumberedFrames& frames, sim::RunnerJob& runner,
                 std::string* error)
{
    const fs::path drive = work.Path() / DriveName;
    std::istringstream messages(ReadText(drive / sim::DosboxMessageName));
    bool passedLimit = false;
    for (std::string line; std::getline(messages, line);) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        passedLimit = passedLimit || PassedTraceLimit(line);
        // The stand-in's lines quote names as DOS gave them: shown as every message shows
        // outside text, one line each.
        if (!line.empty() && !PassedTraceLimit(line)) {
            std::cerr << sim::EscapeControls(line) << '\n';
        }
    }
    const std::string statusText = ReadText(drive / sim::DosboxStatusName);
    if (statusText.empty() && run.headless) {
        if (!work.FilledUp(run.frame ? "the trace and the frame file" : "the trace", error)) {
            *error = "DOSBox ended before the firmware stand-in did";
        }
        return false;
    }
    // The stand-in ran: D: must have been there for it.
    const std::string mounted = ReadText(drive / sim::DosboxMountName);
    if (!statusText.empty() && mounted.find(" mounted ") == std::string::npos) {
        *error = "DOSBox did not mount drive D:, the card's image: " + FirstLine(mounted);
        return false;
    }
    // A window closed before the program ended: the end that the user asked for, as [menu] is.
    runner.status = statusText.empty() ? 0 : std::atoi(statusText.c_str());

    // The stand-in's trace file holds the trace's lines as every firmware writes them, held to
    // the limit as every runner holds its trace.
    if (sim::Trace* trace = runner.setup.trace()) {
        std::istringstream lines(ReadText(drive / sim::DosboxTraceName));
        for (std::string line; std::getline(lines, line);) {
            trace->Add(line);
        }
        if (passedLimit) {
            trace->FaultPastLimit();
        }
    }
    // Black until the first refresh, as on the simulated camera.
    if (run.numberedFrames) {
        return frames.Take(true, [&](const sim::Frame& frame) { Drawn(runner, frame); }, error);
    }
    const fs::path frameFile = drive / sim::DosboxFrameName;
    return !run.frame || !fs::exists(frameFile) || sim::ReadFrameFile(frameFile, &runner.presented, error);
}

bool Work(sim::RunnerJob& runner, std::string* error)
{
    WorkFolder work;
    if (Stopped(error) || !work.Make(error) || !MakeDrive(work.Path() / DriveName, error)) {
        return false;
    }
    // What the run writes in the work folder besides the programs: drive D:, the frame file,
    // the trace as far as its limit, and the small files that run it; each as much as it may take.
    const auto room = [&](std::uint64_t imageBytes, std::string* full) {
        constexpr std::uint64_t RunFiles = 64 * 1024;
        std::string what = "drive D:'s image";
        std::uint64_t needed = imageBytes + RunFiles;
        if (runner.options.screenshotPath) {
            needed += lumifirm::FrameFileBytes;
            what += ", the frame file";
        }
        if (runner.setup.trace() != nullptr && runner.options.traceLimit != 0) {
            needed += runner.options.traceLimit;
            what += ", the trace up to --trace-limit";
        }
        return work.HasRoom(needed, what, full);
    };
    sim::CardImage image;
    if (!sim::WriteCardImage(runner.setup.settings().card, work.Path() / CardName,
                             [] { return sim::StopSignal() != 0; }, &image, error, room)) {
        Stopped(error);
        return false;
    }
    // The stand-in holds its trace file to the limit (/X) too, which counts the same bytes, so
    // that a program that never ends stops within seconds.
    const sim::DosboxRun run = RunOf(runner, image.cylinders);
    if (!WriteRunFiles(work.Path(), run, runner.options, error)) {
        return false;
    }
    // The frames that are complete are taken while DOSBox runs, so that a long run keeps few on
    // the disk; a bad one is told once DOSBox has ended.
    sim::NumberedFrames frames(work.Path() / DriveName / sim::DosboxFramesFolder);
    std::string framesError;
    const auto takeFrames = [&] {
        if (run.numberedFrames && framesError.empty()) {
            frames.Take(false, [&](const sim::Frame& frame) { Drawn(runner, frame); }, &framesError);
        }
    };
    const char* dosbox = std::getenv("LUMIVARD_DOSBOX");
    if (sim::RunDosbox(dosbox != nullptr && dosbox[0] != '\0' ? dosbox : "dosbox", ConfigurationName, work.Path(),
                       run.headless, TimeoutSeconds(), takeFrames, error) < 0) {
        return false;
    }
    if (!framesError.empty()) {
        *error = framesError;
        return false;
    }
    return ReadOutcome(work, run, frames, runner, error);
}

}  // namespace

int main(int argc, char** argv)
{
    const int status = sim::RunnerMain(LumivardDosbox(), Work, argc, argv);
    sim::EndByStopSignal();
    return status;
}
