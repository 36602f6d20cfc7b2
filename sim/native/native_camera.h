// A whole simulated camera: firmware, memory card and heap, and the program run on them in
// the simulator's own process.
#pragma once

#include "sim/camera/firmware.h"
#include "sim/camera/settings.h"
#include "sim/camera/trace.h"
#include "sim/card/card.h"
#include "sim/native/native_heap.h"
#include "sim/native/native_machine.h"

namespace sim {

class NativeCamera {
public:
    NativeCamera(const CameraSettings& settings, InputSource& input, const firmware::GlyphTable& glyphs,
                 Trace* trace = nullptr);

    // Runs the program from its start to its end, with this camera answering every call.
    // Returns the program's exit status.
    int Run();

    // The same run for a front end that owns the loop and must not wait inside it (a web page):
    // Start prepares the program, then each Pass polls the input once and runs one pass of the
    // program's loop on that word. Pass returns true after the pass in which the program ended;
    // EndStatus then gives its exit status.
    void Start();
    bool Pass();
    int EndStatus();

    Firmware& firmware() { return firmware_; }
    Card& card() { return card_; }
    NativeHeap& heap() { return heap_; }

private:
    NativeMachine machine_;
    Firmware firmware_;
    Card card_;
    NativeHeap heap_;
};

}  // namespace sim
