#include "sim/dosbox/dosbox_files.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <fstream>
#include <iterator>

#include "sim/camera/trace.h"

namespace sim {

namespace {

// A host path as one word of DOSBox's command line, quoted.
std::string DosboxWord(const std::filesystem::path& path)
{
    return '"' + path.string() + '"';
}

int HexValue(char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

}  // namespace

std::string KeyFileText(const std::vector<ScriptPass>& passes)
{
    std::string text;
    for (const ScriptPass& pass : passes) {
        if (pass.repeat == 0) {
            continue;
        }
        char line[48];
        std::snprintf(line, sizeof line, "%08X %llu\r\n", static_cast<unsigned>(pass.eventWord),
                      static_cast<unsigned long long>(pass.repeat));
        text += line;
    }
    return text;
}

std::string BatchText(const DosboxRun& run)
{
    std::string command = std::string(DosboxFirmwareName) + " /P:C:\\" + DosboxProgramName;
    command += " /M:" + std::to_string(run.modelCode) + " /L:" + std::to_string(run.language);
    if (run.keys) {
        command += std::string(" /K:C:\\") + DosboxKeysName;
    }
    if (run.trace) {
        command += std::string(" /T:C:\\") + DosboxTraceName;
    }
    if (run.frame) {
        command += std::string(" /F:C:\\") + DosboxFrameName;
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
    text += "[dosbox]\nmachine=" + run.machine + "\nmemsize=16\n";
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
    text += "MOUNT D " + DosboxWord(run.card) + "\n";
    text += "C:\n";
    text += std::string("CALL ") + DosboxBatchName + "\n";
    text += "EXIT\n";
    return text;
}

std::string TraceLineFromFile(const std::string& line)
{
    const bool hostCall = line.rfind("Host", 0) == 0;
    std::string shown;
    std::size_t at = 0;
    while (at < line.size()) {
        const bool wordStart = at == 0 || line[at - 1] == ' ';
        if (!wordStart || line[at] != '#') {
            shown += line[at++];
            continue;
        }
        std::string bytes;
        ++at;
        while (at < line.size() && line[at] != ' ') {
            const int high = HexValue(line[at]);
            const int low = at + 1 < line.size() ? HexValue(line[at + 1]) : -1;
            if (high < 0 || low < 0) {
                break;
            }
            bytes += static_cast<char>(high << 4 | low);
            at += 2;
        }
        shown += hostCall ? QuoteIso88595(bytes.data(), bytes.size()) : QuoteDosName(bytes.data(), bytes.size());
    }
    return shown;
}

bool ReadFrameFile(const std::filesystem::path& path, Frame* frame, std::string* error)
{
    std::ifstream file(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const std::size_t pixels = static_cast<std::size_t>(DisplayWidth) * DisplayHeight;
    if (!file.eof() && !file) {
        *error = "cannot read the frame file " + path.string();
        return false;
    }
    if (bytes.size() != pixels + 32) {
        *error = "the frame file " + path.string() + " holds " + std::to_string(bytes.size()) +
                 " bytes, not the display's " + std::to_string(pixels + 32);
        return false;
    }
    Display display;
    for (int y = 0; y < DisplayHeight; ++y) {
        for (int x = 0; x < DisplayWidth; ++x) {
            display.Set(x, y, static_cast<std::uint8_t>(bytes[static_cast<std::size_t>(y) * DisplayWidth + static_cast<std::size_t>(x)]));
        }
    }
    std::uint16_t palette[16];
    for (std::size_t i = 0; i < 16; ++i) {
        palette[i] = static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[pixels + 2 * i]) |
                                                static_cast<unsigned char>(bytes[pixels + 2 * i + 1]) << 8);
    }
    RenderFrameInto(display, palette, frame);
    return true;
}

// Runs DOSBox on the configuration and waits for it, at most `timeout` seconds. The exit
// status of DOSBox, or -1 with a message.
int RunDosbox(const std::string& dosbox, const std::filesystem::path& configuration,
              const std::filesystem::path& home, bool headless, int timeout, std::string* error)
{
    const pid_t child = fork();
    if (child < 0) {
        *error = "cannot start DOSBox: " + std::string(std::strerror(errno));
        return -1;
    }
    if (child == 0) {
        if (headless) {
            // No window, no sound, no settings of the user's; what DOSBox prints is of no use.
            setenv("SDL_VIDEODRIVER", "dummy", 1);
            setenv("SDL_AUDIODRIVER", "dummy", 1);
            setenv("HOME", home.c_str(), 1);
        }
        const int quiet = open("/dev/null", O_WRONLY);
        if (quiet >= 0) {
            dup2(quiet, STDOUT_FILENO);
            dup2(quiet, STDERR_FILENO);
        }
        execlp(dosbox.c_str(), dosbox.c_str(), "-noconsole", "-conf", configuration.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout);
    for (;;) {
        int raw = 0;
        const pid_t done = waitpid(child, &raw, headless ? WNOHANG : 0);
        if (done == child) {
            if (WIFEXITED(raw) && WEXITSTATUS(raw) == 127) {
                *error = "cannot run DOSBox ('" + dosbox + "'): install the dosbox package (scripts/setup.sh)";
                return -1;
            }
            return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        }
        if (done < 0 && errno != EINTR) {
            *error = "lost DOSBox: " + std::string(std::strerror(errno));
            return -1;
        }
        if (headless && std::chrono::steady_clock::now() > deadline) {
            kill(child, SIGKILL);
            waitpid(child, &raw, 0);
            *error = "DOSBox did not finish within " + std::to_string(timeout) + " s";
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

}  // namespace sim
