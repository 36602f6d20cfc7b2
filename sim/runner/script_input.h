// The firmware's input in a headless run: the passes of a key script.
#pragma once

#include <cstdint>
#include <vector>

#include "sim/camera/firmware.h"
#include "sim/runner/key_script.h"

namespace sim {

// Event words from a key script; when the script runs out, one [menu] pass, so that the
// program ends through its own loop. A language switch of the script changes the language of
// the firmware it is attached to, before the pass after it polls.
class ScriptInput : public InputSource {
public:
    explicit ScriptInput(std::vector<ScriptPass> passes) : passes_(std::move(passes)) {}
    // The firmware whose language the script's switches change; a script that switches the
    // language and was given none faults when it gets there.
    void Attach(Firmware& firmware) { firmware_ = &firmware; }
    std::uint32_t NextEventWord() override;

private:
    std::vector<ScriptPass> passes_;
    Firmware* firmware_ = nullptr;
    std::size_t index_ = 0;
    std::uint64_t repeated_ = 0;
    bool menuSent_ = false;
};

}  // namespace sim
