// The camera in a web page: the device program on the simulated camera's core, compiled to
// WebAssembly. The page's script owns the loop: it starts the program, and for each input event
// hands over one event word and has the program run one pass on it, so that nothing here ever
// waits and an idle page runs nothing. The display reaches the page as RGBA pixels, decoded from
// the firmware's palette words by the simulator's own palette rules.
#include <emscripten/emscripten.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sim/platform/native_camera.h"
#include "sim/camera/display_memory.h"
#include "firmware/font.h"
#include "sim/runner/key_script.h"

namespace {

// The firmware's input on the page: the one word of the event being handled, then nothing.
class PendingInput : public sim::InputSource {
public:
    void Hand(std::uint32_t eventWord) { word_ = eventWord; }
    std::uint32_t NextEventWord() override
    {
        const std::uint32_t word = word_;
        word_ = 0;
        return word;
    }

private:
    std::uint32_t word_ = 0;
};

struct Page {
    PendingInput input;
    std::optional<sim::Trace> trace;
    std::unique_ptr<sim::NativeCamera> camera;
    std::vector<std::uint8_t> rgba =
        std::vector<std::uint8_t>(static_cast<std::size_t>(DisplayWidth) * DisplayHeight * 4, 255);
    std::string traceText;
    unsigned passes = 0;
    bool running = false;
    int status = 0;
};

Page& ThePage()
{
    static Page page;
    return page;
}

void Show(const sim::Frame& frame)
{
    std::vector<std::uint8_t>& rgba = ThePage().rgba;
    for (std::size_t i = 0; i < frame.pixels.size(); ++i) {
        rgba[4 * i] = frame.pixels[i].r;
        rgba[4 * i + 1] = frame.pixels[i].g;
        rgba[4 * i + 2] = frame.pixels[i].b;
    }
}

// One pass of the program's loop on `eventWord`; after the pass that ends the program, its exit
// status.
void RunPass(std::uint32_t eventWord)
{
    Page& page = ThePage();
    page.input.Hand(eventWord);
    ++page.passes;
    if (page.camera->Pass()) {
        page.running = false;
        page.status = page.camera->EndStatus();
    }
}

}  // namespace

extern "C" {

// Starts the program afresh on the card folder `card` (the previous run, if any, is dropped):
// the start-up and the first pass, with no input, which draws the first screen. With `keepTrace`
// every call is kept for LumivardTakeTrace.
EMSCRIPTEN_KEEPALIVE void LumivardStart(const char* card, int modelCode, int language, int keepTrace)
{
    Page& page = ThePage();
    page.camera.reset();
    page.trace.reset();
    if (keepTrace != 0) {
        page.trace.emplace();
    }
    sim::CameraSettings settings;
    settings.card = card;
    settings.firmware.modelCode = static_cast<std::uint16_t>(modelCode);
    settings.firmware.language = static_cast<std::uint16_t>(language);
    // The glyphs are the table the native build rendered, as the desktop's firmware draws them.
    page.camera = std::make_unique<sim::NativeCamera>(settings, page.input, firmware::Font::BuiltIn(),
                                                page.trace ? &*page.trace : nullptr);
    page.camera->firmware().OnPresent(Show);
    page.running = true;
    page.status = 0;
    page.camera->Start();
    RunPass(0);
}

// One pass on `eventWord`. Returns 1 while the program runs, 0 once it has ended (a pass after
// the end runs nothing).
EMSCRIPTEN_KEEPALIVE int LumivardPress(std::uint32_t eventWord)
{
    Page& page = ThePage();
    if (page.running) {
        RunPass(eventWord);
    }
    return page.running ? 1 : 0;
}

// The exit status of the program that ended: 0, or 3 when it left files open or heap blocks held.
EMSCRIPTEN_KEEPALIVE int LumivardStatus() { return ThePage().status; }

// The camera's language setting; the program reads it when it next draws.
EMSCRIPTEN_KEEPALIVE void LumivardSetLanguage(int language)
{
    if (ThePage().camera) {
        ThePage().camera->firmware().SetLanguage(static_cast<std::uint16_t>(language));
    }
}

// The event word of a key name (disp, set, menu, left, right, up, down), 0 for any other name.
EMSCRIPTEN_KEEPALIVE std::uint32_t LumivardKeyWord(const char* name) { return sim::KeyBit(name); }

// The display as last presented: DisplayWidth x DisplayHeight RGBA pixels, opaque.
EMSCRIPTEN_KEEPALIVE const std::uint8_t* LumivardPixels() { return ThePage().rgba.data(); }
EMSCRIPTEN_KEEPALIVE int LumivardDisplayWidth() { return DisplayWidth; }
EMSCRIPTEN_KEEPALIVE int LumivardDisplayHeight() { return DisplayHeight; }

// Passes run since the page loaded, over every start.
EMSCRIPTEN_KEEPALIVE unsigned LumivardPasses() { return ThePage().passes; }

// The trace lines kept since the last call, each ended by a newline; the kept lines are let go.
EMSCRIPTEN_KEEPALIVE const char* LumivardTakeTrace()
{
    Page& page = ThePage();
    page.traceText.clear();
    if (page.trace) {
        for (const std::string& line : page.trace->Lines()) {
            page.traceText += line;
            page.traceText += '\n';
        }
        page.trace->Clear();
    }
    return page.traceText.c_str();
}

}  // extern "C"
