// The firmware's input in a headless run: the passes of a key script.
#pragma once

#include <cstdint>
#include <vector>

#include "sim/camera/firmware.h"
#include "sim/runner/key_script.h"

namespace sim {

// Event words from a key script; when the script runs out, one [menu] pass, so that the
// program ends through its own loop.
class ScriptInput : public InputSource {
public:
    explicit ScriptInput(std::vector<ScriptPass> passes) : passes_(std::move(passes)) {}
    std::uint32_t NextEventWord() override;

private:
    std::vector<ScriptPass> passes_;
    std::size_t index_ = 0;
    std::uint64_t repeated_ = 0;
    bool menuSent_ = false;
};

}  // namespace sim
