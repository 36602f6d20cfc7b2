// The camera in a web page: the device program on the simulated camera's core, compiled to
// WebAssembly. The page's script owns the loop: it starts the program, and for each input event
// hands over one event word and has the program run one pass on it, so that nothing here ever
// waits and an idle page runs nothing. The display reaches the page as RGBA pixels, decoded from
// the firmware's palette words by the simulator's own palette rules.
//
// The page keeps none of the program's rules: the model table, the language rule, the keyboard's
// table, the firmware's defaults, the size of the browser's list, the number rules of the address and what the
// photo reader makes of a photo all come from here, from the program's and the runners' own code.
// Where it puts the photos a user adds, as a fresh card numbers them, is the program's rule too.
//
// Its sessions are the runners': the page records what the program was given with the runners'
// recorder, writes it as a session file or as its address with their writer, and reads a session,
// a key script or an address with their parsers, then replays it pass by pass, so that the page
// can show how far it got and keep each drawing.
//
// What a screen reader is told of the display comes from the program's own drawing too: the
// firmware's trace of each pass, always kept here, gives the texts the program drew (decoded
// from ISO 8859-5 as the trace decodes them), the language it read for them and where it put
// the calculator's selection box. The page is handed that, never the trace's lines themselves
// unless it asked for them.
#include <emscripten/emscripten.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/app_state.h"
#include "app/calculator.h"
#include "app/camera_profile.h"
#include "app/photo_names.h"
#include "firmware/glyph_text.h"
#include "firmware/keyboard.h"
#include "firmware/settings.h"
#include "platform/display.h"
#include "platform/language.h"
#include "sim/camera/display_memory.h"
#include "sim/card/card.h"
#include "sim/card/fat_names.h"
#include "sim/native/native_camera.h"
#include "sim/native/photo_values.h"
#include "sim/runner/key_script.h"
#include "sim/runner/session.h"
#include "sim/runner/session_recorder.h"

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

// A text as the program drew it: its top left corner and its characters, one cell each, as
// UTF-8.
struct DrawnText {
    long x = 0;
    long y = 0;
    std::string text;
};

// The display in words: the texts drawn since the screen was last cleared, the left and top of
// the calculator's selection box when one was drawn, and the language the program last read.
struct ScreenWords {
    std::vector<DrawnText> texts;
    std::optional<std::pair<long, long>> box;
    int language = 0;
};

// A session loaded to replay: its script and where the replay stands in it.
struct Replay {
    sim::Session session;
    std::size_t index = 0;
    std::uint64_t repeated = 0;
    std::uint64_t passesRun = 0;
    std::string note;  // the line for a replay on another card than the session's
};

struct Page {
    PendingInput input;
    std::optional<sim::SessionRecorder> recorder;
    sim::Session made;  // the recorded session's model, language and card; its keys come from the recorder
    std::optional<sim::Session> loaded;  // read by a Load export, for the next StartReplay
    std::string loadError;
    Replay replay;
    // The frames presented during the last pass, RGBA each: a pass may draw more than once.
    std::vector<std::vector<std::uint8_t>> passFrames;
    std::size_t passFrameCount = 0;
    std::optional<sim::Trace> trace;
    std::unique_ptr<sim::NativeCamera> camera;
    std::vector<std::uint8_t> rgba =
        std::vector<std::uint8_t>(static_cast<std::size_t>(DisplayWidth) * DisplayHeight * 4, 255);
    bool keepTrace = false;
    std::vector<std::string> keptTrace;  // for LumivardTakeTrace, when asked for
    std::string traceText;
    ScreenWords drawing;  // as the drawing under way stands
    ScreenWords shown;    // as of the last refresh
    std::string screenName;
    std::string shownPhoto;
    std::string answer;  // the text an export hands out, until the next one
    unsigned drawings = 0;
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
    Page& page = ThePage();
    std::vector<std::uint8_t>& rgba = page.rgba;
    for (std::size_t i = 0; i < frame.pixels.size(); ++i) {
        rgba[4 * i] = frame.pixels[i].r;
        rgba[4 * i + 1] = frame.pixels[i].g;
        rgba[4 * i + 2] = frame.pixels[i].b;
    }
    if (page.passFrames.size() <= page.passFrameCount) {
        page.passFrames.emplace_back();
    }
    page.passFrames[page.passFrameCount++] = rgba;
}

// A name of the program's pattern (FAT's upper case) with `number` in its `digits` digits from
// `at`: "100CANON", "IMG_0001.JPG".
std::string Numbered(const char* pattern, std::uint8_t at, std::uint8_t digits, unsigned number)
{
    std::string name = sim::Upper(pattern);
    for (std::uint8_t i = digits; i-- > 0; number /= 10) {
        name[at + i] = static_cast<char>('0' + number % 10);
    }
    return name;
}

// The camera's first photo folder from the card's root, its names joined by `separator`.
std::string FreshPhotoFolder(char separator)
{
    const std::string folders = sim::Upper(PhotoFoldersPath);
    return folders.substr(folders.find('\\') + 1) + separator +
           Numbered(PhotoFolderPattern, FolderNumberAt, FolderNumberDigits, FirstFolderNumber);
}

int HexDigitValue(char c)
{
    return c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
}

// The text of one of the trace's quoted strings ("...", with \", \\ and \xNN), as it was drawn.
std::string Unquoted(const char* quoted)
{
    std::string text;
    if (*quoted != '"') {
        return text;
    }
    for (const char* at = quoted + 1; *at != '\0' && *at != '"'; ++at) {
        if (at[0] == '\\' && at[1] == 'x' && HexDigitValue(at[2]) >= 0 && HexDigitValue(at[3]) >= 0) {
            text += static_cast<char>(HexDigitValue(at[2]) * 16 + HexDigitValue(at[3]));
            at += 3;
        } else if (at[0] == '\\' && at[1] != '\0') {
            text += *++at;
        } else {
            text += *at;
        }
    }
    return text;
}

// The first `count` numbers of a trace line that starts with `name`, and where the rest of the
// line begins; nullptr when the line is no such call. (The trace writes them in decimal.)
const char* CallNumbers(const std::string& line, const char* name, long* numbers, int count)
{
    const std::size_t length = std::char_traits<char>::length(name);
    if (line.compare(0, length, name) != 0) {
        return nullptr;
    }
    const char* at = line.c_str() + length;
    for (int i = 0; i < count; ++i) {
        char* end = nullptr;
        numbers[i] = std::strtol(at, &end, 10);
        if (end == at) {
            return nullptr;
        }
        at = end;
    }
    return at;
}

// Follows the drawing through one trace line: a cleared screen holds no text, a text drawn adds
// one, the selection box is where the program filled it, and a refresh shows what was drawn.
void Follow(Page& page, const std::string& line)
{
    ScreenWords& drawing = page.drawing;
    long numbers[4] = {};
    const char* rest = nullptr;
    if (CallNumbers(line, "HostClearScreen", numbers, 0) != nullptr ||
        CallNumbers(line, "HostInitScreen", numbers, 0) != nullptr) {
        drawing.texts.clear();
        drawing.box.reset();
    } else if ((rest = CallNumbers(line, "HostDrawText ", numbers, 4)) != nullptr && *rest == ' ') {
        drawing.texts.push_back(DrawnText{numbers[0], numbers[1], Unquoted(rest + 1)});
    } else if (CallNumbers(line, "HostFillRect ", numbers, 4) != nullptr && numbers[1] == SelectionBoxTop &&
               numbers[2] == SelectionBoxWidth && numbers[3] == SelectionBoxHeight) {
        drawing.box = std::make_pair(numbers[0], numbers[1]);
    } else if (CallNumbers(line, "HostGetLanguage ->", numbers, 1) != nullptr) {
        drawing.language = static_cast<int>(numbers[0]);
    } else if (CallNumbers(line, "HostRefresh", numbers, 0) != nullptr) {
        page.shown = drawing;
        ++page.drawings;
    }
}

const char* ScreenNameOf(std::uint8_t screen)
{
    switch (screen) {
    case ScreenCalculator:
        return "calculator";
    case ScreenBrowser:
        return "browser";
    case ScreenHelp:
        return "help";
    default:
        return "";
    }
}

// Takes in the trace lines of the calls just made: the drawing follows them, the page keeps them
// when it asked for the trace. After a drawing, the screen it shows and the browser's photo are
// the program's, as it left them at the end of the pass.
void TakeInTrace(Page& page)
{
    const unsigned drawings = page.drawings;
    for (const std::string& line : page.trace->Lines()) {
        Follow(page, line);
    }
    if (page.keepTrace) {
        page.keptTrace.insert(page.keptTrace.end(), page.trace->Lines().begin(), page.trace->Lines().end());
    }
    page.trace->Clear();
    if (page.drawings != drawings) {
        page.screenName = ScreenNameOf(appState.screen);
        page.shownPhoto.clear();
        if (appState.screen == ScreenBrowser && appState.photoCount != 0) {
            const std::string path(appState.PhotoPathTemplate);
            page.shownPhoto = path.substr(path.find_last_of('\\') + 1);
        }
    }
}

// One pass of the program's loop on `eventWord`; after the pass that ends the program, its exit
// status.
void RunPass(std::uint32_t eventWord)
{
    Page& page = ThePage();
    page.passFrameCount = 0;
    page.input.Hand(eventWord);
    ++page.passes;
    const bool ended = page.camera->Pass();
    TakeInTrace(page);
    if (ended) {
        page.running = false;
        page.status = page.camera->EndStatus();
    }
}

// The words of `texts` that lie in the box at `box` (left, top): each text on the box's rows
// split at its blanks, each word taken when its middle lies between the box's sides.
std::string WordsInBox(const std::vector<DrawnText>& texts, std::pair<long, long> box)
{
    std::string words;
    for (const DrawnText& drawn : texts) {
        if (drawn.y >= box.second + SelectionBoxHeight || drawn.y + TextCellHeight <= box.second) {
            continue;
        }
        long cell = 0;
        long wordStart = 0;
        std::string word;
        auto endWord = [&] {
            const long middle = drawn.x + wordStart * TextCellWidth +
                                static_cast<long>(cell - wordStart) * TextCellWidth / 2;
            if (!word.empty() && middle >= box.first && middle < box.first + SelectionBoxWidth) {
                words += (words.empty() ? "" : " ") + word;
            }
            word.clear();
        };
        for (const char c : drawn.text + ' ') {
            const bool continuation = (static_cast<unsigned char>(c) & 0xC0) == 0x80;
            if (c == ' ') {
                endWord();
            } else {
                if (word.empty()) {
                    wordStart = cell;
                }
                word += c;
            }
            if (!continuation) {
                ++cell;
            }
        }
    }
    return words;
}

// The program started afresh on `card` (the previous run, if any, dropped), its session
// recorded from here on, on a card that the session names by `cardNote`; no pass run yet.
void StartProgram(const char* card, const char* cardNote, int modelCode, int language, int keepTrace)
{
    Page& page = ThePage();
    page.camera.reset();
    page.trace.reset();
    page.trace.emplace();
    page.keepTrace = keepTrace != 0;
    page.keptTrace.clear();
    page.drawing = ScreenWords{};
    page.drawing.language = language;
    sim::CameraSettings settings;
    settings.card = card;
    settings.firmware.modelCode = static_cast<std::uint16_t>(modelCode);
    settings.firmware.language = static_cast<std::uint16_t>(language);
    // The glyphs are the table the native build rendered, as the desktop's firmware draws them.
    page.recorder.emplace(page.input);
    page.camera = std::make_unique<sim::NativeCamera>(settings, *page.recorder, firmware::BuiltInGlyphs,
                                                &*page.trace);
    page.recorder->Attach(page.camera->firmware());
    page.camera->firmware().OnPresent(Show);
    page.made = sim::Session{};
    page.made.modelCode = settings.firmware.modelCode;
    page.made.language = settings.firmware.language;
    page.made.card = cardNote;
    page.running = true;
    page.status = 0;
    page.passFrameCount = 0;
    page.camera->Start();
}

// One pass of the replay's script, its language switches before it applied; false when the
// script is done or the program has ended.
bool ReplayPass()
{
    Page& page = ThePage();
    Replay& replay = page.replay;
    const std::vector<sim::ScriptPass>& keys = replay.session.keys;
    for (; page.running && replay.index < keys.size(); ++replay.index, replay.repeated = 0) {
        const sim::ScriptPass& item = keys[replay.index];
        if (item.language != sim::LanguageChange::None) {
            sim::Firmware& firmware = page.camera->firmware();
            firmware.SetLanguage(sim::LanguageAfter(item, firmware.Language()));
            continue;
        }
        if (replay.repeated < item.repeat) {
            ++replay.repeated;
            ++replay.passesRun;
            RunPass(item.eventWord);
            return true;
        }
    }
    page.passFrameCount = 0;
    return false;
}

// A session to replay, or false with the line that says why it is none.
int Loaded(bool parsed, sim::Session&& session, const std::string& error)
{
    Page& page = ThePage();
    page.loaded.reset();
    page.loadError = parsed ? "" : error;
    if (parsed) {
        page.loaded = std::move(session);
    }
    return parsed ? 1 : 0;
}

sim::Session RecordedSession()
{
    Page& page = ThePage();
    sim::Session session = page.made;
    if (page.recorder) {
        // The language chosen since the last press is the session's too.
        page.recorder->NoteLanguage();
        session.keys = page.recorder->Passes();
    }
    return session;
}

}  // namespace

extern "C" {

// Starts the program afresh on the card folder `card` (the previous run, if any, is dropped):
// the start-up and the first pass, with no input, which draws the first screen. With `keepTrace`
// every call is kept for LumivardTakeTrace. The session recorded from here names the card by
// `cardNote` (sim/runner/session.h: "built-in", "added-photos").
EMSCRIPTEN_KEEPALIVE void LumivardStart(const char* card, const char* cardNote, int modelCode, int language,
                                        int keepTrace)
{
    StartProgram(card, cardNote, modelCode, language, keepTrace);
    RunPass(0);
}

// The card the recorded session was made on, from now on: photos added to the page make it
// "added-photos".
EMSCRIPTEN_KEEPALIVE void LumivardSetCardNote(const char* cardNote) { ThePage().made.card = cardNote; }

// A session to replay: read from a session file's text, from a key script file's (on the model
// and language the page has), or from the page's address after its '#'. 1 when it is one, else 0
// and LumivardLoadError says why in one line.
EMSCRIPTEN_KEEPALIVE int LumivardLoadSession(const char* text)
{
    sim::Session session;
    std::string error;
    const bool parsed = sim::ParseSession(text, &session, &error);
    return Loaded(parsed, std::move(session), error);
}
EMSCRIPTEN_KEEPALIVE int LumivardLoadKeyScript(const char* text, int modelCode, int language)
{
    sim::Session session;
    session.modelCode = static_cast<std::uint16_t>(modelCode);
    session.language = static_cast<std::uint16_t>(language);
    std::string error;
    const bool parsed = sim::ParseKeyScriptLines(text, &session.keys, &error);
    return Loaded(parsed, std::move(session), error);
}
EMSCRIPTEN_KEEPALIVE int LumivardLoadLink(const char* fragment)
{
    sim::Session session;
    std::string error;
    const bool parsed = sim::ParseSessionLink(fragment, &session, &error);
    return Loaded(parsed, std::move(session), error);
}
EMSCRIPTEN_KEEPALIVE const char* LumivardLoadError() { return ThePage().loadError.c_str(); }
// Whether a file's text starts as a session does (else it is taken for a key script).
EMSCRIPTEN_KEEPALIVE int LumivardLooksLikeSession(const char* text) { return sim::LooksLikeSession(text) ? 1 : 0; }
// The loaded session's model and language.
EMSCRIPTEN_KEEPALIVE int LumivardLoadedModel() { return ThePage().loaded ? ThePage().loaded->modelCode : 0; }
EMSCRIPTEN_KEEPALIVE int LumivardLoadedLanguage() { return ThePage().loaded ? ThePage().loaded->language : 0; }

// Starts the program afresh on `card` with the loaded session's model and language, to replay
// its script with LumivardReplayPass, the first pass its own. `cardNote` names the card it
// replays on; LumivardReplayNote then has the line for a session made on another, or "".
EMSCRIPTEN_KEEPALIVE int LumivardStartReplay(const char* card, const char* cardNote, int keepTrace)
{
    Page& page = ThePage();
    if (!page.loaded) {
        return 0;
    }
    page.replay = Replay{};
    page.replay.session = std::move(*page.loaded);
    page.loaded.reset();
    page.replay.note = sim::OtherCardLine(page.replay.session.card, cardNote);
    StartProgram(card, cardNote, page.replay.session.modelCode, page.replay.session.language, keepTrace);
    return 1;
}
EMSCRIPTEN_KEEPALIVE const char* LumivardReplayNote() { return ThePage().replay.note.c_str(); }

// The replay's next pass: 1 when one ran, 0 when the script is done or the program has ended.
EMSCRIPTEN_KEEPALIVE int LumivardReplayPass() { return ReplayPass() ? 1 : 0; }
// How many passes the replay has run, and how many its script holds in all.
EMSCRIPTEN_KEEPALIVE double LumivardReplayPassesRun() { return static_cast<double>(ThePage().replay.passesRun); }
EMSCRIPTEN_KEEPALIVE double LumivardReplayPassTotal()
{
    double total = 0;
    for (const sim::ScriptPass& item : ThePage().replay.session.keys) {
        total += item.language == sim::LanguageChange::None ? static_cast<double>(item.repeat) : 0;
    }
    return total;
}
// Ends the replay where it stands: the program runs on from there.
EMSCRIPTEN_KEEPALIVE void LumivardStopReplay() { ThePage().replay.session.keys.clear(); }

// Whether the program runs (it ends after the pass that [menu] comes in).
EMSCRIPTEN_KEEPALIVE int LumivardRunning() { return ThePage().running ? 1 : 0; }

// The frames the last pass presented, in order (each DisplayWidth x DisplayHeight RGBA pixels,
// opaque), until the next pass.
EMSCRIPTEN_KEEPALIVE int LumivardPassFrameCount() { return static_cast<int>(ThePage().passFrameCount); }
EMSCRIPTEN_KEEPALIVE const std::uint8_t* LumivardPassFrame(int index)
{
    Page& page = ThePage();
    return index >= 0 && static_cast<std::size_t>(index) < page.passFrameCount ? page.passFrames[index].data() : nullptr;
}

// The session recorded since the last start: as a session file's text, as the page's address
// after its '#', and the card it names.
// The session recorded since the last start: as a session file's text, as the page's address
// after its '#', and the card it names.
EMSCRIPTEN_KEEPALIVE const char* LumivardSessionText()
{
    ThePage().answer = sim::WriteSession(RecordedSession());
    return ThePage().answer.c_str();
}
EMSCRIPTEN_KEEPALIVE const char* LumivardSessionLink()
{
    ThePage().answer = sim::SessionLink(RecordedSession());
    return ThePage().answer.c_str();
}
EMSCRIPTEN_KEEPALIVE const char* LumivardSessionCard() { return ThePage().made.card.c_str(); }

// The camera's language setting as it is now.
EMSCRIPTEN_KEEPALIVE int LumivardLanguage() { return ThePage().camera ? ThePage().camera->firmware().Language() : 0; }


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

// The event word of a button's name (disp, set, menu, left, right, up, down), 0 for any other name.
EMSCRIPTEN_KEEPALIVE std::uint32_t LumivardKeyWord(const char* name) { return sim::KeyBit(name); }

// The keyboard's table (firmware/keyboard.h), by its key names ("Up", "D", "Escape"): the event
// word a key presses (0 for a key that presses no button), whether it is the language key, the
// language it switches to, and the keys in one line.
EMSCRIPTEN_KEEPALIVE std::uint32_t LumivardKeyboardWord(const char* name)
{
    const firmware::KeyboardKey* key = firmware::FindKeyboardKey(name);
    return key != nullptr ? key->eventBits : 0;
}
EMSCRIPTEN_KEEPALIVE int LumivardKeyboardSwitchesLanguage(const char* name)
{
    const firmware::KeyboardKey* key = firmware::FindKeyboardKey(name);
    return key != nullptr && firmware::SwitchesLanguage(*key) ? 1 : 0;
}
EMSCRIPTEN_KEEPALIVE int LumivardSwitchedLanguage(int language)
{
    return firmware::SwitchedLanguage(static_cast<std::uint16_t>(language));
}
EMSCRIPTEN_KEEPALIVE const char* LumivardKeyboardSummary()
{
    static char keys[128];
    firmware::DescribeKeyboard(keys, sizeof keys);
    return keys;
}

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
    for (const std::string& line : page.keptTrace) {
        page.traceText += line;
        page.traceText += '\n';
    }
    page.keptTrace.clear();
    return page.traceText.c_str();
}

// The display in words, as of its last drawing. Drawings presented since the page loaded, over
// every start: the page reads the rest again only when this has changed.
EMSCRIPTEN_KEEPALIVE unsigned LumivardDrawings() { return ThePage().drawings; }

// The texts on the display, in the order the program drew them, each as UTF-8.
EMSCRIPTEN_KEEPALIVE int LumivardScreenTextCount() { return static_cast<int>(ThePage().shown.texts.size()); }
EMSCRIPTEN_KEEPALIVE const char* LumivardScreenText(int index)
{
    const std::vector<DrawnText>& texts = ThePage().shown.texts;
    return index >= 0 && static_cast<std::size_t>(index) < texts.size() ? texts[index].text.c_str() : "";
}

// The language code the program read for the drawing (the camera's setting when it last asked).
EMSCRIPTEN_KEEPALIVE int LumivardScreenLanguage() { return ThePage().shown.language; }

// What the calculator's selection box marks: the words drawn in it, "" when no box was drawn.
EMSCRIPTEN_KEEPALIVE const char* LumivardSelectedText()
{
    Page& page = ThePage();
    page.answer = page.shown.box ? WordsInBox(page.shown.texts, *page.shown.box) : "";
    return page.answer.c_str();
}

// The screen the program showed at its last drawing: calculator, browser or help.
EMSCRIPTEN_KEEPALIVE const char* LumivardScreenName() { return ThePage().screenName.c_str(); }

// The name of the photo the browser showed at its last drawing ("img_0110.jpg"), "" on the
// other screens and on a card without photos.
EMSCRIPTEN_KEEPALIVE const char* LumivardShownPhotoName() { return ThePage().shownPhoto.c_str(); }

// The firmware's defaults, as every stand-in answers when it is told nothing else.
EMSCRIPTEN_KEEPALIVE int LumivardDefaultModel() { return DefaultModelCode; }
EMSCRIPTEN_KEEPALIVE int LumivardDefaultLanguage() { return DefaultLanguageCode; }

// The model codes of the program's own table, in its order: how many, and the code at `index`.
EMSCRIPTEN_KEEPALIVE int LumivardModelCount() { return KnownModelCount(); }
EMSCRIPTEN_KEEPALIVE int LumivardModelCode(int index)
{
    return index >= 0 && index <= 0xFFFF ? KnownModelCode(static_cast<std::uint16_t>(index)) : 0;
}

// The profile the program derives from a model code: the circle of confusion in 0.1 um, and
// whether the apertures are restricted by zoom step, and whether the code is unknown (DEMO).
EMSCRIPTEN_KEEPALIVE int LumivardModelCocUnits(int modelCode)
{
    return ProfileForModel(static_cast<std::uint16_t>(modelCode)).cocUnits;
}
EMSCRIPTEN_KEEPALIVE int LumivardModelRestricted(int modelCode)
{
    return ProfileForModel(static_cast<std::uint16_t>(modelCode)).restrictedApertures != 0 ? 1 : 0;
}
EMSCRIPTEN_KEEPALIVE int LumivardModelDemo(int modelCode)
{
    return ProfileForModel(static_cast<std::uint16_t>(modelCode)).demoMode != 0 ? 1 : 0;
}

// The language codes the page offers, and the program's rule for which codes are Russian.
EMSCRIPTEN_KEEPALIVE int LumivardEnglishLanguage() { return EnglishLanguageCode; }
EMSCRIPTEN_KEEPALIVE int LumivardRussianLanguage() { return RussianLanguageCode; }
EMSCRIPTEN_KEEPALIVE int LumivardIsRussian(int language)
{
    return IsRussianLanguage(static_cast<std::uint16_t>(language)) ? 1 : 0;
}

// A model code or language code as the runners take them on their command line: 0 to 65535,
// decimal or 0x-hex; -1 for anything else.
EMSCRIPTEN_KEEPALIVE int LumivardParseCode(const char* text)
{
    std::uint64_t value = 0;
    return sim::ParseNumber(text, 0xFFFF, &value) ? static_cast<int>(value) : -1;
}

// How many photos the browser lists at most.
EMSCRIPTEN_KEEPALIVE int LumivardPhotoListSize() { return MaxPhotoCount; }

// Where a fresh card holds its photos, by the program's own rule (app/photo_names.h): the
// camera's first photo folder, from the card's root ("DCIM/100CANON", as the page's file system
// names it), and in it photo `number`'s name ("IMG_0001.JPG") and path as the program opens it
// ("d:\DCIM\100CANON\IMG_0001.JPG"); the last number a photo may have.
EMSCRIPTEN_KEEPALIVE const char* LumivardPhotoFolder()
{
    static std::string folder;
    folder = FreshPhotoFolder('/');
    return folder.c_str();
}
EMSCRIPTEN_KEEPALIVE const char* LumivardPhotoName(int number)
{
    static std::string name;
    name = Numbered(PhotoNamePattern, ImageNumberAt, ImageNumberDigits, static_cast<unsigned>(number));
    return name.c_str();
}
EMSCRIPTEN_KEEPALIVE const char* LumivardPhotoDosPath(int number)
{
    static std::string path;
    path = "d:\\" + FreshPhotoFolder('\\') + '\\' +
           Numbered(PhotoNamePattern, ImageNumberAt, ImageNumberDigits, static_cast<unsigned>(number));
    return path.c_str();
}
EMSCRIPTEN_KEEPALIVE int LumivardLastPhotoNumber() { return LastImageNumber; }

// Which of its values the photo at `dosPath` on the card folder `card` gives the program's
// reader (sim/native/photo_values.h): bit 0 the focal length, bit 1 the F-number, bit 2 the
// subject distance. A value the photo does not give is the previous photo's on the camera.
EMSCRIPTEN_KEEPALIVE int LumivardPhotoValues(const char* card, const char* dosPath)
{
    sim::Card photoCard{std::filesystem::path(card)};
    return static_cast<int>(sim::ValuesThePhotoGives(photoCard, dosPath));
}

}  // extern "C"
