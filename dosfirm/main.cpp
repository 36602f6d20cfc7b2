// LUMIFIRM.COM: the camera's firmware for a DOS PC. It puts the 16 service tables behind
// interrupt FFh, serves tables 1 and 7 as the camera's firmware does (far entry points that
// remove the words pushed for them, the event callback called far), starts the camera's program
// with DOS's EXEC and puts the interrupt vectors back when the program has ended.
//
//   LUMIFIRM [/P:program] [/M:model] [/L:language] [/K:keys] [/T:trace] [/F:frame] [/X:bytes]
//
// The display is a VESA screen of 256 colours, the buttons are the keyboard through the BIOS,
// the card is whatever drive D: is. /K takes the event words from a file instead (one pass a
// line: the word in hex and how many polls it lasts, in decimal), then [menu]; /T writes every
// firmware call and every DOS call of the program, one a line, at most /X bytes of them; /F
// writes the display memory and the palette words at each refresh. /? shows the switches.
//
// Everything the switches name is checked before anything is written, so that bad input ends in
// one line and exit status 2 with nothing changed.
//
// One job a file: run_state (what the parts share), command_line, switch_files (the files'
// checks), exec (starting the program), vectors, entry_points (the service tables), services
// (serving them), key_script and keyboard (the event words), trace and dos_trace (/T), failure
// (saying what went wrong), start.S (the ways in and out), pc (the PC under it), screen (the display).
#include "dosfirm/command_line.h"
#include "dosfirm/entry_points.h"
#include "dosfirm/exec.h"
#include "dosfirm/failure.h"
#include "dosfirm/key_script.h"
#include "dosfirm/pc.h"
#include "dosfirm/run_state.h"
#include "dosfirm/start.h"
#include "dosfirm/switch_files.h"
#include "dosfirm/trace.h"
#include "dosfirm/vectors.h"

using namespace dosfirm;

int FirmwareMain()
{
    switch (ParseCommandLine()) {
    case Parsed::Run: break;
    case Parsed::Done: return 0;
    case Parsed::Bad: return firmware::ExitBadInput;
    }
    if (!CheckSwitchFiles() || (settings.keys[0] != '\0' && !CheckKeyScript())) {
        return firmware::ExitBadInput;
    }
    if (!ShrinkToSelf()) {
        Report("DOS would not give back the memory the firmware does not use");
        return firmware::ExitBadInput;
    }
    const char* problem = nullptr;
    if (!screen.Prepare(&problem)) {
        Report("%s", problem);
        return firmware::ExitBadInput;
    }
    if (!MakeTables()) {
        Report("not enough DOS memory for the service tables (4 KiB)");
        return firmware::ExitBadInput;
    }
    // Everything checked, the trace file is the first written.
    if (settings.trace[0] != '\0' && !StartTrace()) {
        return firmware::ExitBadInput;
    }
    screen.Enter();
    SetVectors();
    const int status = RunProgram();
    RestoreVectors();
    const bool traced = FinishTrace();
    if (status < 0) {
        Report("the program '%s' did not start (DOS error %d)", settings.program, -status);
        return firmware::ExitBadInput;
    }
    screen.Leave();
    if (!traced) {
        Report("cannot write the trace file '%s'", settings.trace);
        return firmware::ExitBadInput;
    }
    return programStatus >= 0 ? programStatus : status;
}
