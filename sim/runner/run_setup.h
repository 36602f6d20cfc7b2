// What every runner does around a run: check the card, open the trace, the screenshot, the
// screenshots' folder, the contact sheet and the record (so that one that cannot be written is
// found out before the run, and two that reach one file are refused), pick the font, keep each
// drawing as the run presents it, and after the run put them all in place.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "firmware/font.h"
#include "sim/camera/display_memory.h"
#include "sim/camera/firmware.h"
#include "sim/camera/settings.h"
#include "sim/camera/trace.h"
#include "sim/runner/contact_sheet.h"
#include "sim/runner/drawing_folder.h"
#include "sim/runner/options.h"
#include "sim/runner/output_file.h"
#include "sim/runner/session_recorder.h"
#include "sim/runner/trace_target.h"

namespace sim {

class RunSetup {
public:
    // False with a one-line message for a card, trace file or screenshot file that will not do.
    // A card that the camera would not show as it is is still taken; `notes` then gets a line for
    // each thing to know (CardFolderNotes), and a session's replay on another card than the one
    // it names gets a line that says so. A screenshot named as another image format (shot.jpg)
    // is refused: it is always a PNG.
    bool Prepare(const Options& options, std::string* error, std::vector<std::string>* notes = nullptr);

    // Opens one of the runner's own outputs (`option` as "--profile", `what` as "the profile")
    // as Prepare opens the trace and the screenshot: refused, with nothing written, when its
    // bytes would reach the file of an output opened before (standard output included, however
    // it is named). False with a one-line message.
    bool OpenOutput(OutputFile& file, const std::string& path, const char* option, const std::string& what,
                    OutputFile::OnEarlyExit onEarlyExit, std::string* error);

    // The input the camera is to poll: `input` itself, or, with --record, a recorder of it.
    InputSource& Recorded(InputSource& input);
    // Follows a camera's firmware that polls Recorded's input: its language for the record,
    // each refresh for the screenshots and the contact sheet.
    void Follow(Firmware& firmware);
    // A drawing the program presented, for a runner whose firmware is not one to follow.
    void Drawn(const Frame& frame);
    // Whether anything asks for each drawing (--screenshots, --contact-sheet).
    bool WantsDrawings() const { return drawings_.IsOpen() || sheet_.has_value(); }

    // Lines to say on standard error after Finish: a contact sheet that left drawings off.
    std::vector<std::string> TakeNotes();

    const CameraSettings& settings() const { return settings_; }
    // The glyphs the firmware draws with: the build's, or those of the font LUMIVARD_FONT names.
    const firmware::GlyphTable& glyphs() const { return font_ ? font_->Glyphs() : firmware::BuiltInGlyphs; }
    Trace* trace() { return traceTarget_.trace(); }

    // Puts the trace in place and writes the screenshot, when one was asked for, of the display
    // as last presented. False with a one-line message when either could not be written.
    bool Finish(const Frame& presented, std::string* error);

private:
    struct Output {
        const char* option;
        const OutputFile* file;
    };

    bool OpenDrawingOutputs(const Options& options, std::string* error);
    bool FinishDrawingOutputs(std::string* error);

    TraceTarget traceTarget_;
    std::unique_ptr<firmware::Font> font_;
    CameraSettings settings_;
    OutputFile screenshot_;
    DrawingFolder drawings_;
    OutputFile contactSheetFile_;
    std::optional<ContactSheet> sheet_;
    OutputFile recordFile_;
    std::optional<SessionRecorder> recorder_;
    std::string cardNote_;  // the card of this run, as a session names it
    std::vector<std::string> notes_;
    std::vector<Output> outputs_;  // what is open, for the check of the next one
};

// What to know of a card folder, a line each; none when the camera shows it all as it is:
// - it holds no DCIM but looks like the wrong folder of a card (it is DCIM, or holds photos);
// - it holds JPEGs but none where and as the camera lists them;
// - it holds more photo folders, or more photos, than the camera lists: which it leaves out;
// - photos the camera lists are not in its layout: which, and what each lacks (the camera shows
//   the previous photo's values for those).
// A card of more entries than are worth looking through gets none.
std::vector<std::string> CardFolderNotes(const std::string& folder);

}  // namespace sim
