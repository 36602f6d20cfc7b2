// lumivard: the depth-of-field calculator on a simulated camera. With --keys or --session it runs
// headless on a key script; without, it opens a window that shows the camera's display.
#include <memory>
#include <string>

#include "sim/native/native_camera.h"
#include "sim/runner/runner_main.h"
#include "sim/runner/script_input.h"
#include "sim/window/window_sdl.h"

namespace {

sim::RunnerDescription Lumivard()
{
    sim::RunnerDescription lumivard;
    lumivard.name = "lumivard";
    lumivard.usageArguments = "[options]";
    lumivard.summary =
        "The depth-of-field calculator on a simulated camera. Without --keys or --session it opens a\n"
        "window that shows the camera's display; with either it runs headless.";
    lumivard.epilogue = "Window keys: " + sim::KeyboardSummary() + ";\nF12 saves a screenshot.\n"
                        "Exit status: 0 after [menu], 2 for bad options or files, 3 when the program faults.\n";
    return lumivard;
}

bool Work(sim::RunnerJob& run, std::string* error)
{
    std::unique_ptr<sim::ScriptInput> script;
    std::unique_ptr<sim::SdlWindow> window;
    if (run.options.keys) {
        script = std::make_unique<sim::ScriptInput>(*run.options.keys);
    } else {
        window = sim::SdlWindow::Open(run.options.scale, error);
        if (!window) {
            return false;
        }
    }
    sim::InputSource& input = run.setup.Recorded(window ? static_cast<sim::InputSource&>(*window) : *script);
    sim::NativeCamera camera(run.setup.settings(), input, run.setup.glyphs(), run.setup.trace());
    if (window) {
        window->Attach(camera.firmware());
    } else {
        script->Attach(camera.firmware());
    }
    run.setup.Follow(camera.firmware());
    run.status = camera.Run();
    run.presented = camera.firmware().Presented();
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    return sim::RunnerMain(Lumivard(), Work, argc, argv);
}
