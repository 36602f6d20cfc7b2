// What both runners do around a run: check the card, open the trace, make sure the screenshot
// can be written, find the font, and after the run write the screenshot.
#pragma once

#include <memory>
#include <string>

#include "sim/camera.h"
#include "sim/font.h"
#include "sim/options.h"
#include "sim/trace_target.h"

namespace sim {

class RunSetup {
public:
    // False with a one-line message for a card, trace file or screenshot file that will not do.
    bool Prepare(const Options& options, std::string* error);

    const CameraSettings& settings() const { return settings_; }
    const Font& font() const { return font_ ? *font_ : Font::BuiltIn(); }
    Trace* trace() { return traceTarget_.trace(); }

    // Writes the screenshot, when one was asked for, of the display as last presented.
    bool Finish(const Frame& presented, std::string* error) const;

private:
    TraceTarget traceTarget_;
    std::unique_ptr<Font> font_;
    CameraSettings settings_;
    std::optional<std::string> screenshotPath_;
};

}  // namespace sim
