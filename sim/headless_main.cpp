// lumivard: the simulated camera. With --keys it runs the program headless on a key script.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>

#include "sim/camera.h"
#include "sim/options.h"
#include "sim/png_writer.h"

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
    if (!options.keys) {
        return Fail("this build has no window; run headless with --keys (see --help)");
    }

    const std::string cardPath = options.cardPath.value_or(LUMIVARD_SAMPLE_CARD_DIR);
    if (!sim::Card::CheckRoot(cardPath, &error)) {
        return Fail(error);
    }

    std::ofstream traceFile;
    std::ostream* traceSink = nullptr;
    if (options.tracePath) {
        if (*options.tracePath == "-") {
            traceSink = &std::cout;
        } else {
            traceFile.open(*options.tracePath, std::ios::out | std::ios::trunc);
            if (!traceFile) {
                return Fail("cannot write the trace to '" + *options.tracePath + "'");
            }
            traceSink = &traceFile;
        }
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

    sim::Trace trace(traceSink, false);
    sim::ScriptInput input(*options.keys);
    sim::CameraSettings settings;
    settings.firmware.modelCode = options.modelCode;
    settings.firmware.language = options.language;
    settings.card = cardPath;
    sim::Camera camera(settings, input, *font, options.tracePath ? &trace : nullptr);
    const int status = camera.Run();
    std::cout.flush();

    if (options.screenshotPath &&
        !sim::WritePng(*options.screenshotPath, camera.firmware().Presented(), &error)) {
        return Fail(error);
    }
    return status;
}
