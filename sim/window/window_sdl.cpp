#include "sim/window/window_sdl.h"

#include <SDL.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include "firmware/keyboard.h"
#include "platform/buttons.h"
#include "platform/language.h"
#include "sim/camera/fault.h"
#include "sim/card/card_stop.h"
#include "sim/runner/png_writer.h"

namespace sim {

namespace {

// The keyboard's keys (firmware/keyboard.h), and the window's own.
std::string TitleKeys()
{
    char keys[128];
    firmware::DescribeKeyboard(keys, sizeof keys);
    return std::string(keys) + ", F12 screenshot";
}

// The largest whole magnification whose window fits the screen with room for its frame.
unsigned FittingScale()
{
    SDL_Rect bounds;
    if (SDL_GetDisplayUsableBounds(0, &bounds) != 0) {
        return 1;
    }
    unsigned scale = 1;
    while ((scale + 1) * DisplayWidth <= static_cast<unsigned>(bounds.w) * 9 / 10 &&
           (scale + 1) * DisplayHeight <= static_cast<unsigned>(bounds.h) * 9 / 10) {
        ++scale;
    }
    return scale;
}

// A file name in the current folder that is not taken yet; false, with the reason, when there is
// no current folder (it was removed, or cannot be reached).
bool NewScreenshotPath(std::string* path, std::string* error)
{
    std::vector<char> folder(4096);
    while (::getcwd(folder.data(), folder.size()) == nullptr) {
        if (errno != ERANGE) {
            *error = std::string("cannot save a screenshot: there is no current folder (") + std::strerror(errno) + ")";
            return false;
        }
        folder.resize(folder.size() * 2);
    }
    char stamp[32];
    const std::time_t now = std::time(nullptr);
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", std::localtime(&now));
    const std::string base = std::string(folder.data()) + "/lumivard-" + stamp;
    *path = base + ".png";
    struct stat info {};
    for (int n = 2; ::lstat(path->c_str(), &info) == 0; ++n) {
        *path = base + "-" + std::to_string(n) + ".png";
    }
    return true;
}

// The scale that the user asked for, or the largest whose window the screen shows whole, with
// one line that says so when it is less: a window of 16 times the display on a screen of 1280 x
// 1024 would take 805 MB of memory and show a corner of the display.
unsigned ShownScale(unsigned asked)
{
    SDL_Rect bounds;
    if (SDL_GetDisplayUsableBounds(0, &bounds) != 0) {
        return asked;
    }
    const unsigned largest = std::max(1u, std::min(static_cast<unsigned>(bounds.w) / DisplayWidth,
                                                   static_cast<unsigned>(bounds.h) / DisplayHeight));
    if (asked <= largest) {
        return asked;
    }
    SayLine("--scale " + std::to_string(asked) + " is more than the screen shows (" + std::to_string(bounds.w) +
            " x " + std::to_string(bounds.h) + "): the window shows the display " + std::to_string(largest) +
            " times");
    return largest;
}

}  // namespace

namespace {

// What a window that cannot open says after why, so that the user knows the way around it.
const char* const HeadlessHint =
    "; run headless with --keys SCRIPT [--trace FILE|-] [--screenshot FILE.png] (see --help)";

// Starts SDL's video on a display someone can see. SDL falls back to drawing into memory when it
// finds no display; a window nobody can see is no window, and its memory drivers count only when
// asked for by name. False with the reason.
bool StartVideo(std::string* error)
{
    const char* asked = std::getenv("SDL_VIDEODRIVER");
    if (asked == nullptr && std::getenv("DISPLAY") == nullptr && std::getenv("WAYLAND_DISPLAY") == nullptr) {
        *error = std::string("no display to open a window on (DISPLAY is not set)") + HeadlessHint;
        return false;
    }
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
    // With only an X display named, SDL is told to use it: trying others on the way would only
    // add their own complaints when that display cannot be reached.
    const char* display = std::getenv("DISPLAY");
    const bool onlyX = asked == nullptr && std::getenv("WAYLAND_DISPLAY") == nullptr && display != nullptr;
    if (onlyX) {
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
    }
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        if (onlyX) {
            *error = std::string("no display to open a window on: no X server answers at DISPLAY '") + display +
                     "'" + HeadlessHint;
        } else {
            *error = std::string("no display to open a window on (") + SDL_GetError() + ")" + HeadlessHint;
        }
        return false;
    }
    const std::string driver = SDL_GetCurrentVideoDriver();
    if (asked == nullptr && (driver == "offscreen" || driver == "dummy")) {
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        *error = std::string("no display to open a window on") + HeadlessHint;
        return false;
    }
    return true;
}

}  // namespace

std::unique_ptr<SdlWindow> SdlWindow::Open(unsigned scale, std::string* error)
{
    if (!StartVideo(error)) {
        return nullptr;
    }
    std::unique_ptr<SdlWindow> window(new SdlWindow());
    const unsigned factor = scale != 0 ? ShownScale(scale) : FittingScale();
    window->window_ = SDL_CreateWindow("Lumivard", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                       static_cast<int>(factor) * DisplayWidth,
                                       static_cast<int>(factor) * DisplayHeight,
                                       SDL_WINDOW_RESIZABLE);
    if (window->window_ != nullptr) {
        window->renderer_ = SDL_CreateRenderer(window->window_, -1, 0);
    }
    if (window->renderer_ != nullptr) {
        window->texture_ = SDL_CreateTexture(window->renderer_, SDL_PIXELFORMAT_RGB24,
                                             SDL_TEXTUREACCESS_STREAMING, DisplayWidth, DisplayHeight);
    }
    if (window->texture_ == nullptr) {
        *error = std::string("cannot open a window (") + SDL_GetError() + ")" + HeadlessHint;
        return nullptr;
    }
    window->shown_.pixels.assign(static_cast<std::size_t>(DisplayWidth) * DisplayHeight, Rgb{0, 0, 0});
    window->SetTitle("");
    window->Redraw();
    return window;
}

SdlWindow::~SdlWindow()
{
    if (firmware_ != nullptr) {
        SetCardStopCheck({});
    }
    if (texture_ != nullptr) {
        SDL_DestroyTexture(texture_);
    }
    if (renderer_ != nullptr) {
        SDL_DestroyRenderer(renderer_);
    }
    if (window_ != nullptr) {
        SDL_DestroyWindow(window_);
    }
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

void SdlWindow::Attach(Firmware& firmware)
{
    firmware_ = &firmware;
    firmware.OnPresent([this](const Frame& frame) { Show(frame); });
    languagePending_ = false;
    UpdateTitle();
    // While the program waits on a card that is slow to list, the window still answers: a close
    // gives the card up, so that the program comes to its next poll at once and ends.
    SetCardStopCheck([this] { return CloseAskedWhileBusy(); });
}

bool SdlWindow::CloseAskedWhileBusy()
{
    SDL_PumpEvents();
    // Keys stay queued for the program's next poll; a close or a quit is taken now, and the
    // window's other events (exposed, resized) are answered by drawing it again.
    SDL_Event event;
    bool redraw = false;
    while (SDL_PeepEvents(&event, 1, SDL_GETEVENT, SDL_WINDOWEVENT, SDL_WINDOWEVENT) == 1) {
        closed_ = closed_ || event.window.event == SDL_WINDOWEVENT_CLOSE;
        redraw = true;
    }
    closed_ = closed_ || SDL_PeepEvents(&event, 1, SDL_PEEKEVENT, SDL_QUIT, SDL_QUIT) == 1;
    if (redraw && !closed_) {
        Redraw();
    }
    return closed_;
}

// The keyboard's table names its keys as SDL does ("Up", "D", "Escape").
const firmware::KeyboardKey* SdlWindow::KeyboardKeyOf(int sdlKeycode)
{
    return firmware::FindKeyboardKey(SDL_GetKeyName(sdlKeycode));
}

std::uint32_t SdlWindow::EventWordForKey(int sdlKeycode)
{
    const firmware::KeyboardKey* key = KeyboardKeyOf(sdlKeycode);
    return key != nullptr ? key->eventBits : 0;
}

std::uint32_t SdlWindow::KeyPressed(const SDL_KeyboardEvent& event)
{
    const SDL_Keycode key = event.keysym.sym;
    const firmware::KeyboardKey* played = KeyboardKeyOf(key);
    if (played != nullptr && firmware::SwitchesLanguage(*played)) {
        if (event.repeat == 0 && firmware_ != nullptr) {
            firmware_->SetLanguage(firmware::SwitchedLanguage(firmware_->Language()));
            // The program reads the language when it draws: until then the display shows the old one.
            languagePending_ = true;
            SetTitle("");
        }
        return 0;
    }
    if (key == SDLK_F12) {
        if (event.repeat == 0) {
            SaveScreenshot();
        }
        return 0;
    }
    // A held key comes again and again, as the camera's buttons repeat.
    return EventWordForKey(key);
}

std::uint32_t SdlWindow::NextEventWord()
{
    if (closed_) {
        return ButtonMenu;
    }
    // The first poll reports nothing at once, so that the program's first pass draws its first
    // screen before anyone presses a key; every later poll waits for one.
    if (!polled_) {
        polled_ = true;
        return 0;
    }
    for (;;) {
        SDL_Event event;
        if (SDL_WaitEvent(&event) == 0) {
            closed_ = true;  // the event queue is gone: nothing more will come
            return ButtonMenu;
        }
        switch (event.type) {
        case SDL_QUIT:
            closed_ = true;
            return ButtonMenu;
        case SDL_WINDOWEVENT:
            if (event.window.event == SDL_WINDOWEVENT_CLOSE) {
                closed_ = true;
                return ButtonMenu;
            }
            Redraw();
            break;
        case SDL_KEYDOWN:
            if (const std::uint32_t word = KeyPressed(event.key)) {
                return word;
            }
            break;
        default:
            break;
        }
    }
}

void SdlWindow::Show(const Frame& frame)
{
    shown_ = frame;
    Redraw();
    // A drawing presented since L was pressed was drawn in the language the title names.
    if (languagePending_) {
        languagePending_ = false;
        UpdateTitle();
    }
}

// The display keeps its shape however the window is sized, centred, the rest of the window
// black: the largest whole magnification that fits, with square sharp pixels, or, in a window
// smaller than the display, the whole display scaled down to fit.
SDL_Rect SdlWindow::DisplayPlace(int windowWidth, int windowHeight)
{
    const int factor = std::min(windowWidth / DisplayWidth, windowHeight / DisplayHeight);
    int width = factor * DisplayWidth;
    int height = factor * DisplayHeight;
    if (factor < 1) {
        // The side that limits decides; the other follows the display's 3:2, rounded.
        if (static_cast<long>(windowWidth) * DisplayHeight <= static_cast<long>(windowHeight) * DisplayWidth) {
            width = windowWidth;
            height = static_cast<int>((static_cast<long>(windowWidth) * DisplayHeight + DisplayWidth / 2) / DisplayWidth);
        } else {
            height = windowHeight;
            width = static_cast<int>((static_cast<long>(windowHeight) * DisplayWidth + DisplayHeight / 2) / DisplayHeight);
        }
        width = std::max(width, 1);
        height = std::max(height, 1);
    }
    return SDL_Rect{(windowWidth - width) / 2, (windowHeight - height) / 2, width, height};
}

SDL_Rect SdlWindow::Render()
{
    int width = 0;
    int height = 0;
    SDL_GetRendererOutputSize(renderer_, &width, &height);
    const SDL_Rect place = DisplayPlace(width, height);
    // Magnified, every pixel stays sharp; made smaller, the picture is smoothed rather than
    // losing whole rows and columns.
    SDL_SetTextureScaleMode(texture_, place.w < DisplayWidth ? SDL_ScaleModeLinear : SDL_ScaleModeNearest);
    SDL_UpdateTexture(texture_, nullptr, shown_.pixels.data(), DisplayWidth * 3);
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderClear(renderer_);
    SDL_RenderCopy(renderer_, texture_, nullptr, &place);
    return place;
}

void SdlWindow::Redraw()
{
    Render();
    SDL_RenderPresent(renderer_);
}

void SdlWindow::SetTitle(const std::string& note)
{
    titleNote_ = note;
    UpdateTitle();
}

void SdlWindow::UpdateTitle()
{
    std::string title = "Lumivard - " + TitleKeys();
    if (firmware_ != nullptr) {
        title += std::string(" - ") + (IsRussianLanguage(firmware_->Language()) ? "Russian" : "English");
        if (languagePending_) {
            title += " from the next drawing";
        }
    }
    if (!titleNote_.empty()) {
        title += " - " + titleNote_;
    }
    SDL_SetWindowTitle(window_, title.c_str());
}

void SdlWindow::SaveScreenshot()
{
    std::string path;
    std::string error;
    if (!NewScreenshotPath(&path, &error)) {
        SayLine(error);
        SetTitle("screenshot failed: no current folder");
        return;
    }
    if (WritePng(path, shown_, &error)) {
        lastScreenshot_ = path;
        SayLine("screenshot saved to " + path);
        SetTitle("saved " + EscapeControls(path));
    } else {
        SayLine(error);
        SetTitle("screenshot failed");
    }
}

bool SdlWindow::ReadWindowPicture(WindowPicture* picture, std::string* error)
{
    picture->place = Render();
    SDL_GetRendererOutputSize(renderer_, &picture->width, &picture->height);
    // Rgb is packed RGB, so SDL reads straight into the picture's pixels.
    picture->pixels.resize(static_cast<std::size_t>(picture->width) * static_cast<std::size_t>(picture->height));
    const int result = SDL_RenderReadPixels(renderer_, nullptr, SDL_PIXELFORMAT_RGB24, picture->pixels.data(),
                                            picture->width * 3);
    SDL_RenderPresent(renderer_);
    if (result != 0) {
        *error = SDL_GetError();
        return false;
    }
    return true;
}

bool SdlWindow::ReadShownPicture(Frame* frame, std::string* error)
{
    WindowPicture picture;
    if (!ReadWindowPicture(&picture, error)) {
        return false;
    }
    if (picture.place.w < DisplayWidth) {
        *error = "the window shows the display smaller than its own size";
        return false;
    }
    // One pixel of each magnified display pixel: its top-left one.
    const int factor = picture.place.w / DisplayWidth;
    frame->pixels.assign(static_cast<std::size_t>(DisplayWidth) * DisplayHeight, Rgb{0, 0, 0});
    for (int y = 0; y < DisplayHeight; ++y) {
        for (int x = 0; x < DisplayWidth; ++x) {
            frame->pixels[static_cast<std::size_t>(y) * DisplayWidth + static_cast<std::size_t>(x)] =
                picture.At(picture.place.x + x * factor, picture.place.y + y * factor);
        }
    }
    return true;
}

}  // namespace sim
