#include "sim/run_setup.h"

#include <cstdlib>
#include <fstream>

#include "sim/png_writer.h"

#ifndef LUMIVARD_SAMPLE_CARD_DIR
#define LUMIVARD_SAMPLE_CARD_DIR ""
#endif

namespace sim {

bool RunSetup::Prepare(const Options& options, std::string* error)
{
    settings_.card = options.cardPath.value_or(LUMIVARD_SAMPLE_CARD_DIR);
    if (!Card::CheckRoot(settings_.card, error) || !traceTarget_.Open(options.tracePath, error)) {
        return false;
    }
    screenshotPath_ = options.screenshotPath;
    if (screenshotPath_) {
        // Found out now rather than after the whole run.
        std::ofstream probe(*screenshotPath_, std::ios::out | std::ios::app);
        if (!probe) {
            *error = "cannot write the screenshot to '" + *screenshotPath_ + "'";
            return false;
        }
    }
    // The glyphs of the build, unless a font file is named for this run.
    const char* named = std::getenv("LUMIVARD_FONT");
    if (named != nullptr && named[0] != '\0') {
        font_ = Font::Load(named, error);
        if (!font_) {
            return false;
        }
    }
    settings_.firmware.modelCode = options.modelCode;
    settings_.firmware.language = options.language;
    return true;
}

bool RunSetup::Finish(const Frame& presented, std::string* error) const
{
    return !screenshotPath_ || WritePng(*screenshotPath_, presented, error);
}

}  // namespace sim
