// A whole simulated camera: firmware, memory card and heap, and the program run on them in
// the simulator's own process.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "sim/card.h"
#include "sim/firmware.h"
#include "sim/heap.h"
#include "sim/key_script.h"
#include "sim/native_machine.h"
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

// Event words from a key script; when the script runs out, one [menu] pass, so that the
// program ends through its own loop.
class ScriptInput : public InputSource {
public:
    explicit ScriptInput(std::vector<ScriptPass> passes) : passes_(std::move(passes)) {}
    std::uint32_t NextEventWord() override;
    std::uint64_t PassesDelivered() const { return delivered_; }

private:
    std::vector<ScriptPass> passes_;
    std::size_t index_ = 0;
    std::uint64_t repeated_ = 0;
    std::uint64_t delivered_ = 0;
    bool menuSent_ = false;
};

}  // namespace sim
