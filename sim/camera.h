// A whole simulated camera: firmware, memory card and heap, and the program run on them in
// the simulator's own process.
#pragma once

#include <filesystem>

#include "sim/card.h"
#include "sim/firmware.h"
#include "sim/key_script.h"
#include "sim/native_heap.h"
#include "sim/native_machine.h"
#include "sim/script_input.h"
#include "sim/trace.h"

namespace sim {

struct CameraSettings {
    FirmwareSettings firmware;
    std::filesystem::path card;  // the folder mounted as drive D:
};

class Camera {
public:
    Camera(const CameraSettings& settings, InputSource& input, const Font& font,
           Trace* trace = nullptr);

    // Runs the program from its start to its end, with this camera answering every call.
    // Returns the program's exit status.
    int Run();

    Firmware& firmware() { return firmware_; }
    Card& card() { return card_; }
    Heap& heap() { return heap_; }

private:
    NativeMachine machine_;
    Firmware firmware_;
    Card card_;
    Heap heap_;
};

}  // namespace sim
