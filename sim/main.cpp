// lumivard: the depth-of-field calculator on a simulated camera. With --keys it runs headless
// on a key script; without, it opens a window that shows the camera's display.
#include <iostream>
#include <memory>
#include <string>

#include "sim/platform/native_camera.h"
#include "sim/runner/script_input.h"
#include "sim/camera/fault.h"
#include "sim/runner/options.h"
#include "sim/runner/run_setup.h"
#include "sim/window/window_sdl.h"

namespace {

int Fail(const std::string& message)
{
    std::cerr << "lumivard: " << message << '\n';
    return 2;
}

int Run(int argc, char** argv)
{
    sim::SetFaultReporter(sim::FaultReporter{"lumivard", nullptr});
    sim::Options options;
    std::string error;
    if (!sim::ParseOptions(argc, argv, &options, &error)) {
        return Fail(error);
    }
    if (options.help) {
        std::cout << sim::UsageText("lumivard");
        return 0;
    }

    sim::RunSetup setup;
    std::string note;
    if (!setup.Prepare(options, &error, &note)) {
        return Fail(error);
    }
    if (!note.empty()) {
        std::cerr << "lumivard: " << note << '\n';
    }

    std::unique_ptr<sim::InputSource> input;
    std::unique_ptr<sim::SdlWindow> window;
    if (options.keys) {
        input = std::make_unique<sim::ScriptInput>(*options.keys);
    } else {
        window = sim::SdlWindow::Open(options.scale, &error);
        if (!window) {
            return Fail(error);
        }
    }
    sim::InputSource& source = window ? static_cast<sim::InputSource&>(*window) : *input;
    sim::NativeCamera camera(setup.settings(), source, setup.font(), setup.trace());
    if (window) {
        window->Attach(camera.firmware());
    }
    const int status = camera.Run();
    std::cout.flush();

    if (!setup.Finish(camera.firmware().Presented(), &error)) {
        return Fail(error);
    }
    return status;
}

}  // namespace

int main(int argc, char** argv)
{
    return sim::RunGuarded("lumivard", Run, argc, argv);
}
