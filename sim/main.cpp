// lumivard: the depth-of-field calculator on a simulated camera. With --keys it runs headless
// on a key script; without, it opens a window that shows the camera's display.
#include <fstream>
#include <optional>
#include <iostream>
#include <memory>
#include <string>

#include "sim/camera.h"
#include "sim/options.h"
#include "sim/png_writer.h"
#include "sim/trace_target.h"
#include "sim/window_sdl.h"

#ifndef LUMIVARD_SAMPLE_CARD_DIR
#define LUMIVARD_SAMPLE_CARD_DIR ""
#endif

namespace {

int Fail(const std::string& message)
{
    std::cerr << "lumivard: " << message << '\n';
    return 2;
}


}  // namespace

int main(int argc, char** argv)
{
    sim::Options options;
    std::string error;
    if (!sim::ParseOptions(argc, argv, &options, &error)) {
        return Fail(error);
    }
    if (options.help) {
        std::cout << sim::UsageText("lumivard");
        return 0;
    }

    const std::string cardPath = options.cardPath.value_or(LUMIVARD_SAMPLE_CARD_DIR);
    if (!sim::Card::CheckRoot(cardPath, &error)) {
        return Fail(error);
    }
    sim::TraceTarget traceTarget;
    if (!traceTarget.Open(options.tracePath, &error)) {
        return Fail(error);
    }
    if (options.screenshotPath) {
        std::ofstream probe(*options.screenshotPath, std::ios::out | std::ios::app);
        if (!probe) {
            return Fail("cannot write the screenshot to '" + *options.screenshotPath + "'");
        }
    }
    std::unique_ptr<sim::Font> font = sim::Font::Find(&error);
    if (!font) {
        return Fail(error);
    }

    sim::CameraSettings settings;
    settings.firmware.modelCode = options.modelCode;
    settings.firmware.language = options.language;
    settings.card = cardPath;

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
    sim::Camera camera(settings, source, *font, traceTarget.trace());
    if (window) {
        window->Attach(camera.firmware());
    }
    const int status = camera.Run();
    std::cout.flush();

    if (options.screenshotPath &&
        !sim::WritePng(*options.screenshotPath, camera.firmware().Presented(), &error)) {
        return Fail(error);
    }
    return status;
}
