// A simulated camera for tests and the benchmark: the real firmware with its trace, a card, a
// heap. Tests either run the whole program on a key script, or start the program up and call its
// operations directly; either way they see what the camera sees, through the trace.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "sim/camera/active.h"
#include "sim/native/native_camera.h"
#include "sim/runner/key_script.h"
#include "sim/runner/script_input.h"
#include "testkit/bounds.h"

namespace test {

// The glyphs every test's firmware draws with: the runners' own, rendered at build time.
const firmware::GlyphTable& TestGlyphs();

// The start of the trace line of a text drawn at the top left of text cell (column, row) of the
// screen's grid of text cells (platform/display.h): TextCell(6, 2) is "HostDrawText 132 96".
std::string TextCell(unsigned column, unsigned row);

// Whether a trace line draws a dot of the result screens' blue angle lines: 3 x 3 in colour 7.
bool IsAngleDot(const std::string& line);

// The dots of the angle lines in `lines`, in the order drawn.
std::vector<std::string> AngleDots(const std::vector<std::string>& lines);

// A folder that exists and holds nothing: a card without DCIM.
std::filesystem::path EmptyCardFolder();

class Harness {
public:
    // Without `traced` the camera keeps no trace, as a benchmark wants it: Lines() stays empty.
    explicit Harness(sim::FirmwareSettings firmware = {},
                     std::filesystem::path card = EmptyCardFolder(), bool traced = true);

    // Runs the program from start to end on `keys`; returns its exit status.
    int RunProgram(const std::string& keys);

    // Starts the program up (service discovery, screen, palette, profile) with this camera
    // answering, so that a test can call the program's operations itself. The start-up's own
    // calls are left out of the trace.
    void StartUp();

    const std::vector<std::string>& Lines() const { return trace_.Lines(); }
    void ClearTrace() { trace_.Clear(); }
    // The trace lines that start with `prefix`.
    std::vector<std::string> LinesStartingWith(const std::string& prefix) const;

    sim::NativeCamera& camera() { return camera_; }
    sim::Firmware& firmware() { return camera_.firmware(); }

private:
    // Passes the polls on to the script of the current run.
    class ScriptedInput : public sim::InputSource {
    public:
        std::uint32_t NextEventWord() override { return script->NextEventWord(); }
        std::optional<sim::ScriptInput> script;
    };

    BoundedTrace trace_;
    ScriptedInput input_;
    sim::NativeCamera camera_;
    std::optional<sim::ActiveScope<sim::Firmware>> firmwareScope_;
    std::optional<sim::ActiveScope<sim::Card>> cardScope_;
    std::optional<sim::ActiveScope<sim::NativeHeap>> heapScope_;
};

// Key-script passes, for tests that build input by hand.
std::vector<sim::ScriptPass> Keys(const std::string& script);

}  // namespace test
