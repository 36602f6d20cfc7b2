// What lumivard-dosbox hands DOSBox and reads back from it: the key script as the firmware
// stand-in reads it, the batch file and configuration that run it, the run of DOSBox itself, and
// the trace file and the frame file that the stand-in writes.
//
// Nothing that the user gives (the card's path, TMPDIR, the folder the runner is started in) is
// ever written into the configuration or the batch file, where DOSBox would take it for
// commands: they name only what the runner made, by names of its own, from the folder DOSBox
// runs in.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "firmware/settings.h"
#include "sim/camera/display_memory.h"
#include "sim/runner/key_script.h"

namespace sim {

// The names in the folder that DOSBox mounts as C:.
inline constexpr char DosboxFirmwareName[] = "LUMIFIRM.COM";
inline constexpr char DosboxProgramName[] = "LUMIVARD.COM";
inline constexpr char DosboxKeysName[] = "KEYS.TXT";
inline constexpr char DosboxTraceName[] = "TRACE.TXT";
inline constexpr char DosboxFrameName[] = "FRAME.BIN";
// With numbered frames (/N), a frame file a refresh in this folder of C:, counted from this name
// up (firmware/lumifirm_protocol.h): FRAMES\00000001.BIN is the first refresh's.
inline constexpr char DosboxFramesFolder[] = "FRAMES";
inline constexpr char DosboxFramesStart[] = "00000000.BIN";
inline constexpr char DosboxMessageName[] = "MESSAGE.TXT";
inline constexpr char DosboxStatusName[] = "STATUS.TXT";
inline constexpr char DosboxBatchName[] = "RUN.BAT";
inline constexpr char DosboxMountName[] = "MOUNT.TXT";  // what IMGMOUNT said of D:

// The passes as the firmware stand-in reads them (firmware/lumifirm_protocol.h): a line each,
// the event word in hex and how many polls it lasts; a language switch as the language code it
// leaves, from `language`, the camera's at the start.
std::string KeyFileText(const std::vector<ScriptPass>& passes, std::uint16_t language);

struct DosboxRun {
    // Mounted as C:: both programs, and what the run writes. A path from the folder DOSBox runs
    // in, or absolute; of letters, digits and "._/-" only.
    std::filesystem::path drive;
    // Mounted as D:, named as `drive` is: a hard-disk image of `cardCylinders` cylinders
    // (sim/dosbox/card_image.h), which is what lumivard-dosbox gives. With no cylinders, a
    // folder that DOSBox shows in its own way (its host's order, every link followed), for the
    // stand-in's own tests, which need a D: with folders but no card.
    std::filesystem::path card;
    std::uint32_t cardCylinders = 0;
    std::uint16_t modelCode = DefaultModelCode;
    std::uint16_t language = DefaultLanguageCode;
    bool keys = false;            // the key script in KEYS.TXT, else the keyboard
    bool trace = false;
    bool frame = false;
    bool numberedFrames = false;  // with `frame`: every refresh's frame, not the last one's
    std::uint64_t traceLimit = 0;  // the most bytes of the trace file; 0 for no limit
    bool headless = true;
    bool changeRegisters = false;  // LUMIFIRM's /R
    std::string videoCard = "svga_s3";  // DOSBox's machine setting: an S3 Trio64 with VESA modes
};

// The batch file that runs the firmware stand-in and leaves its exit status in STATUS.TXT.
std::string BatchText(const DosboxRun& run);
// Batch lines that run `command` with its standard output in MESSAGE.TXT and leave its exit
// status (0 to 9, 9 for anything above) in STATUS.TXT.
std::string StatusBatchText(const std::string& command);
// DOSBox's configuration: an SVGA card, no sound, the fastest processor, the two drives, the
// batch file and then the end of DOSBox. Throws std::invalid_argument for a drive path of any
// other characters than DosboxRun allows: it would be read as DOSBox's commands.
std::string ConfigurationText(const DosboxRun& run);

// Runs DOSBox on the configuration (a path from `folder`, or absolute) in `folder`, and waits
// for it, at most `timeout` seconds when headless. Headless, SDL's drivers are the dummy ones and
// `folder` is HOME, so that no settings of the user's come in; in a window, SDL's X11 driver
// unless SDL_VIDEODRIVER names another. What DOSBox prints goes to `folder`/dosbox.log. DOSBox
// dies with the runner, and a stop signal (sim/dosbox/stop_signals.h) ends it. The exit status
// of DOSBox, or -1 with a one-line message: DOSBox's own reason when it gave up ("Exit to
// error"), the signal that ended it or the runner, or the timeout.
int RunDosbox(const std::string& dosbox, const std::filesystem::path& configuration,
              const std::filesystem::path& folder, bool headless, int timeout, std::string* error);
// The same, calling `meanwhile` every few milliseconds while DOSBox runs.
int RunDosbox(const std::string& dosbox, const std::filesystem::path& configuration,
              const std::filesystem::path& folder, bool headless, int timeout, const std::function<void()>& meanwhile,
              std::string* error);

// The numbered frame files of a run, in order, as they are complete: a frame file is whole once
// the next one is there, or once DOSBox has ended. Each is read, handed on and removed, so that
// a long run keeps one or two on the disk.
class NumberedFrames {
public:
    explicit NumberedFrames(std::filesystem::path folder);
    // Hands on every frame that is complete; with `ended`, the last one too. False with one line
    // for a frame file that is not one; nothing is handed on after it.
    bool Take(bool ended, const std::function<void(const Frame&)>& take, std::string* error);

private:
    std::filesystem::path folder_;
    std::string next_;  // the name of the next frame file to take
    std::string after_;  // the one after it
};

// The frame file (firmware/lumifirm_protocol.h), as the picture that it presents. False with a one-line message for a file that is not one.
bool ReadFrameFile(const std::filesystem::path& path, Frame* frame, std::string* error);

}  // namespace sim
