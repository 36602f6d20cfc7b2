#include "sim/dosbox/dosbox_files.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "firmware/lumifirm_protocol.h"
#include "sim/camera/trace.h"
#include "sim/dosbox/stop_signals.h"

#ifndef LUMIVARD_DOSBOX_HEADLESS_LIBRARY
#define LUMIVARD_DOSBOX_HEADLESS_LIBRARY ""
#endif

namespace sim {

namespace {

// A path as a word of DOSBox's command lines. DOSBox's shell knows no quoting that holds every
// character (a quote ends the word, '%' starts a variable, a line end starts a command), so
// only paths of characters that mean nothing to it are taken at all.
std::string DosboxWord(const std::filesystem::path& path)
{
    const std::string text = path.string();
    const bool safe = !text.empty() && text[0] != '-' && std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
               c == '/' || c == '-';
    });
    if (!safe) {
        throw std::invalid_argument("a path for DOSBox's configuration of characters it would misread: '" + text + "'");
    }
    return text;
}

}  // namespace

std::string KeyFileText(const std::vector<ScriptPass>& passes, std::uint16_t language)
{
    std::string text;
    for (const ScriptPass& pass : passes) {
        char line[lumifirm::KeyLineLongest + 1];
        if (pass.language != LanguageChange::None) {
            language = LanguageAfter(pass, language);
            lumifirm::FormatLanguageLine(line, language);
            text += line;
            continue;
        }
        if (pass.repeat == 0) {
            continue;
        }
        // A key script's repeat count fits the 32 bits of a line's count (sim/runner/key_script.h).
        lumifirm::FormatKeyLine(line, pass.eventWord, static_cast<std::uint32_t>(pass.repeat));
        text += line;
    }
    return text;
}

NumberedFrames::NumberedFrames(std::filesystem::path folder) : folder_(std::move(folder))
{
    std::string name = DosboxFramesStart;
    lumifirm::CountFrameName(name.data());
    next_ = name;
    lumifirm::CountFrameName(name.data());
    after_ = name;
}

bool NumberedFrames::Take(bool ended, const std::function<void(const Frame&)>& take, std::string* error)
{
    std::error_code missing;
    while (std::filesystem::exists(folder_ / next_, missing) &&
           (ended || std::filesystem::exists(folder_ / after_, missing))) {
        Frame frame;
        if (!ReadFrameFile(folder_ / next_, &frame, error)) {
            return false;
        }
        take(frame);
        std::filesystem::remove(folder_ / next_, missing);
        next_ = after_;
        lumifirm::CountFrameName(after_.data());
    }
    return true;
}

namespace {

// " /X:VALUE", or " /X" alone.
std::string Switch(char letter, const std::string& value = "")
{
    return std::string(" /") + letter + (value.empty() ? "" : ":" + value);
}

// A file of the folder mounted as C:, as DOS names it.
std::string OnDriveC(const char* name)
{
    return std::string("C:\\") + name;
}

}  // namespace

std::string BatchText(const DosboxRun& run)
{
    std::string command = DosboxFirmwareName + Switch(lumifirm::ProgramSwitch, OnDriveC(DosboxProgramName));
    command += Switch(lumifirm::ModelSwitch, std::to_string(run.modelCode));
    command += Switch(lumifirm::LanguageSwitch, std::to_string(run.language));
    if (run.keys) {
        command += Switch(lumifirm::KeysSwitch, OnDriveC(DosboxKeysName));
    }
    if (run.trace) {
        command += Switch(lumifirm::TraceSwitch, OnDriveC(DosboxTraceName));
    }
    if (run.frame && run.numberedFrames) {
        command += Switch(lumifirm::FrameSwitch, OnDriveC((std::string(DosboxFramesFolder) + "\\" +
                                                            DosboxFramesStart).c_str()));
        command += Switch(lumifirm::NumberedFramesSwitch);
    } else if (run.frame) {
        command += Switch(lumifirm::FrameSwitch, OnDriveC(DosboxFrameName));
    }
    if (run.traceLimit != 0) {
        command += Switch(lumifirm::TraceLimitSwitch, std::to_string(run.traceLimit));
    }
    if (run.changeRegisters) {
        command += Switch(lumifirm::ChangeRegistersSwitch);
    }
    return "@ECHO OFF\r\n" + StatusBatchText(command);
}

std::string StatusBatchText(const std::string& command)
{
    std::string text = command + " > C:\\" + DosboxMessageName + "\r\n";
    // IF ERRORLEVEL n holds for n and above: the highest first.
    for (int status = 9; status >= 1; --status) {
        text += "IF ERRORLEVEL " + std::to_string(status) + " GOTO S" + std::to_string(status) + "\r\n";
    }
    for (int status = 0; status <= 9; ++status) {
        text += ":S" + std::to_string(status) + "\r\n";
        text += "ECHO " + std::to_string(status) + " > C:\\" + DosboxStatusName + "\r\n";
        text += "GOTO END\r\n";
    }
    text += ":END\r\n";
    return text;
}

std::string ConfigurationText(const DosboxRun& run)
{
    std::string text;
    text += "[sdl]\nfullscreen=false\noutput=surface\nautolock=false\n";
    text += "[dosbox]\nmachine=" + run.videoCard + "\nmemsize=16\n";
    text += "[render]\naspect=false\nscaler=none\n";
    // Headless, a fixed and high count of cycles a millisecond: "max" would start low and take a
    // second to rise, and nothing in a headless run waits on the emulated clock. In the window,
    // as many as the host gives, so that the BIOS's key repeat keeps its pace.
    text += std::string("[cpu]\ncore=dynamic\ncputype=auto\ncycles=") + (run.headless ? "fixed 3000000" : "max") + "\n";
    text += "[mixer]\nnosound=true\n[midi]\nmpu401=none\nmididevice=none\n";
    text += "[sblaster]\nsbtype=none\n[gus]\ngus=false\n[speaker]\npcspeaker=false\ntandy=off\ndisney=false\n";
    text += "[joystick]\njoysticktype=none\n[serial]\nserial1=disabled\nserial2=disabled\nserial3=disabled\nserial4=disabled\n";
    text += "[dos]\nxms=true\nems=false\numb=true\nkeyboardlayout=none\n[ipx]\nipx=false\n";
    text += "[autoexec]\n";
    text += "MOUNT C " + DosboxWord(run.drive) + "\n";
    if (run.cardCylinders != 0) {
        // A hard disk of 512-byte sectors, 63 a track, 16 heads; DOSBox's own FAT code reads it.
        text += "IMGMOUNT D " + DosboxWord(run.card) + " -size 512,63,16," + std::to_string(run.cardCylinders) +
                " -t hdd -fs fat > C:\\" + DosboxMountName + "\n";
    } else {
        text += "MOUNT D " + DosboxWord(run.card) + " > C:\\" + DosboxMountName + "\n";
    }
    text += "C:\n";
    text += std::string("CALL ") + DosboxBatchName + "\n";
    text += "EXIT\n";
    return text;
}

bool ReadFrameFile(const std::filesystem::path& path, Frame* frame, std::string* error)
{
    std::ifstream file(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (!file.eof() && !file) {
        *error = "cannot read the frame file " + path.string();
        return false;
    }
    if (bytes.size() != lumifirm::FrameFileBytes) {
        *error = "the frame file " + path.string() + " holds " + std::to_string(bytes.size()) +
                 " bytes, not the display's " + std::to_string(lumifirm::FrameFileBytes);
        return false;
    }
    Display display;
    for (int y = 0; y < DisplayHeight; ++y) {
        for (int x = 0; x < DisplayWidth; ++x) {
            display.Set(x, y, static_cast<std::uint8_t>(bytes[static_cast<std::size_t>(y) * DisplayWidth + static_cast<std::size_t>(x)]));
        }
    }
    std::uint16_t palette[PaletteSize];
    for (std::size_t i = 0; i < PaletteSize; ++i) {
        const std::size_t at = lumifirm::FramePaletteOffset + 2 * i;
        palette[i] = static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at]) |
                                                static_cast<unsigned char>(bytes[at + 1]) << 8);
    }
    RenderFrameInto(display, palette, frame);
    return true;
}

namespace {

// What DOSBox said when it gave up: the text of its last "Exit to error:" line, if any.
std::string DosboxReason(const std::filesystem::path& log)
{
    std::ifstream file(log, std::ios::binary);
    // What it says before it ends is at the end; a long log is read from its last 64 KiB.
    file.seekg(0, std::ios::end);
    const std::streamoff size = file.tellg();
    file.seekg(size > 65536 ? size - 65536 : 0);
    const std::string lead = "Exit to error: ";
    std::string reason;
    for (std::string line; std::getline(file, line);) {
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) {
            line.pop_back();
        }
        const std::size_t at = line.find(lead);
        if (at != std::string::npos && line.size() > at + lead.size()) {
            reason = line.substr(at + lead.size());
        }
    }
    return reason;
}

}  // namespace

namespace {

// In the child, before DOSBox replaces it: DOSBox goes when the runner goes, however the runner
// ends, and runs in a process group of its own, so that only the runner decides when it ends.
// Headless, SDL's drivers are the dummy ones and the folder is HOME; in a window, X11's.
[[noreturn]] void ExecDosbox(const std::string& dosbox, const std::filesystem::path& configuration,
                             const std::filesystem::path& folder, bool headless, const std::string& preload,
                             pid_t runner, int logFd)
{
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != runner) {
        _exit(126);
    }
    setpgid(0, 0);
    if (chdir(folder.c_str()) != 0) {
        _exit(126);
    }
    if (headless) {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        setenv("HOME", folder.c_str(), 1);
        if (!preload.empty()) {
            setenv("LD_PRELOAD", preload.c_str(), 1);
        }
    } else {
        // Without it, SDL falls back on drawing in the terminal when X11 cannot be had.
        setenv("SDL_VIDEODRIVER", "x11", 0);
    }
    dup2(logFd, STDOUT_FILENO);
    dup2(logFd, STDERR_FILENO);
    execlp(dosbox.c_str(), dosbox.c_str(), "-noconsole", "-conf", configuration.c_str(), static_cast<char*>(nullptr));
    _exit(127);
}

// What a headless DOSBox loads first: lumivard_dosbox_headless, when it was built (see
// headless_dosbox.c), after whatever the runner was given to load itself.
std::string HeadlessPreload()
{
    if (access(LUMIVARD_DOSBOX_HEADLESS_LIBRARY, R_OK) != 0) {
        return "";
    }
    const char* given = std::getenv("LD_PRELOAD");
    return (given != nullptr && given[0] != '\0' ? std::string(given) + ":" : std::string()) +
           LUMIVARD_DOSBOX_HEADLESS_LIBRARY;
}

// Waits for DOSBox, at most `timeout` seconds when headless; a stop signal ends it early. False,
// with the reason, when it had to be ended.
bool WaitForDosbox(pid_t child, bool headless, int timeout, const std::function<void()>& meanwhile, int* raw,
                   std::string* error)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout);
    for (;;) {
        const pid_t done = waitpid(child, raw, WNOHANG);
        if (done == child) {
            return true;
        }
        if (done < 0 && errno != EINTR) {
            *error = "lost DOSBox: " + std::string(std::strerror(errno));
            return false;
        }
        const bool late = headless && std::chrono::steady_clock::now() > deadline;
        if (StopSignal() != 0 || late) {
            kill(-child, SIGKILL);
            kill(child, SIGKILL);
            while (waitpid(child, raw, 0) < 0 && errno == EINTR) {
            }
            *error = late ? "DOSBox did not finish within " + std::to_string(timeout) + " s (LUMIVARD_DOSBOX_TIMEOUT)"
                          : StopMessage(StopSignal());
            return false;
        }
        if (meanwhile) {
            meanwhile();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// DOSBox's exit status from how it ended, or -1 with the reason when it failed to run, was
// killed or gave up.
int DosboxStatus(int raw, const std::string& dosbox, const std::filesystem::path& log, std::string* error)
{
    if (WIFEXITED(raw) && WEXITSTATUS(raw) == 127) {
        *error = "cannot run DOSBox ('" + dosbox + "'): install the dosbox package (scripts/setup.sh)";
        return -1;
    }
    if (WIFSIGNALED(raw)) {
        *error = "DOSBox was ended by signal " + std::to_string(WTERMSIG(raw)) + " (" + strsignal(WTERMSIG(raw)) + ")";
        return -1;
    }
    const std::string reason = DosboxReason(log);
    if (!reason.empty()) {
        *error = "DOSBox gave up: " + reason;
        return -1;
    }
    return WEXITSTATUS(raw);
}

}  // namespace

int RunDosbox(const std::string& dosbox, const std::filesystem::path& configuration,
              const std::filesystem::path& folder, bool headless, int timeout, std::string* error)
{
    return RunDosbox(dosbox, configuration, folder, headless, timeout, {}, error);
}

int RunDosbox(const std::string& dosbox, const std::filesystem::path& configuration,
              const std::filesystem::path& folder, bool headless, int timeout, const std::function<void()>& meanwhile,
              std::string* error)
{
    const std::filesystem::path log = folder / "dosbox.log";
    const int logFd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (logFd < 0) {
        *error = "cannot write '" + log.string() + "': " + std::strerror(errno);
        return -1;
    }
    const std::string preload = headless ? HeadlessPreload() : "";
    const pid_t runner = getpid();
    const pid_t child = fork();
    if (child < 0) {
        *error = "cannot start DOSBox: " + std::string(std::strerror(errno));
        close(logFd);
        return -1;
    }
    if (child == 0) {
        ExecDosbox(dosbox, configuration, folder, headless, preload, runner, logFd);
    }
    close(logFd);
    setpgid(child, child);  // whichever of the two comes first
    int raw = 0;
    if (!WaitForDosbox(child, headless, timeout, meanwhile, &raw, error)) {
        return -1;
    }
    return DosboxStatus(raw, dosbox, log, error);
}

}  // namespace sim
