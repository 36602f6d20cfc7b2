#include "sim/window_sdl.h"

#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>

#include "platform/buttons.h"
#include "platform/language.h"
#include "sim/png_writer.h"

namespace sim {

namespace {

const char* const TitleKeys =
    "arrows, D [disp], S [set], M/Esc [menu], L language, F12 screenshot";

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

// A file name in the current folder that is not taken yet.
std::string NewScreenshotPath()
{
    char stamp[32];
    const std::time_t now = std::time(nullptr);
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", std::localtime(&now));
    std::string path = std::string("lumivard-") + stamp + ".png";
    for (int n = 2; std::filesystem::exists(path); ++n) {
        path = std::string("lumivard-") + stamp + "-" + std::to_string(n) + ".png";
    }
    return std::filesystem::absolute(path).string();
}

}  // namespace

std::unique_ptr<SdlWindow> SdlWindow::Open(unsigned scale, std::string* error)
{
    const std::string headless =
        "; run headless with --keys SCRIPT [--trace FILE|-] [--screenshot FILE.png] (see --help)";
    // SDL falls back to drawing into memory when it finds no display; a window nobody can see
    // is no window. Its memory drivers count only when asked for by name.
    const char* asked = std::getenv("SDL_VIDEODRIVER");
    if (asked == nullptr && std::getenv("DISPLAY") == nullptr && std::getenv("WAYLAND_DISPLAY") == nullptr) {
        *error = "no display to open a window on (DISPLAY is not set)" + headless;
        return nullptr;
    }
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        *error = std::string("no display to open a window on (") + SDL_GetError() + ")" + headless;
        return nullptr;
    }
    const std::string driver = SDL_GetCurrentVideoDriver();
    if (asked == nullptr && (driver == "offscreen" || driver == "dummy")) {
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        *error = "no display to open a window on" + headless;
        return nullptr;
    }
    std::unique_ptr<SdlWindow> window(new SdlWindow());
    const unsigned factor = scale != 0 ? scale : FittingScale();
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
        *error = std::string("cannot open a window (") + SDL_GetError() + ")" + headless;
        return nullptr;
    }
    window->shown_.pixels.assign(static_cast<std::size_t>(DisplayWidth) * DisplayHeight, Rgb{0, 0, 0});
    window->SetTitle("");
    window->Redraw();
    return window;
}

SdlWindow::~SdlWindow()
{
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
}

std::uint32_t SdlWindow::EventWordForKey(int sdlKeycode)
{
    switch (sdlKeycode) {
    case SDLK_UP:
        return KeyUp;
    case SDLK_DOWN:
        return KeyDown;
    case SDLK_LEFT:
        return KeyLeft;
    case SDLK_RIGHT:
        return KeyRight;
    case SDLK_d:
        return ButtonDisp;
    case SDLK_s:
        return ButtonSet;
    case SDLK_m:
    case SDLK_ESCAPE:
        return ButtonMenu;
    default:
        return 0;
    }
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
        case SDL_KEYDOWN: {
            const SDL_Keycode key = event.key.keysym.sym;
            if (key == SDLK_l && event.key.repeat == 0 && firmware_ != nullptr) {
                const bool russian = IsRussianLanguage(firmware_->Language());
                firmware_->SetLanguage(russian ? EnglishLanguageCode : RussianLanguageCode);
                SetTitle(russian ? "English" : "Russian");
                break;
            }
            if (key == SDLK_F12 && event.key.repeat == 0) {
                SaveScreenshot();
                break;
            }
            // A held key comes again and again, as the camera's buttons repeat.
            const std::uint32_t word = EventWordForKey(key);
            if (word != 0) {
                return word;
            }
            break;
        }
        default:
            break;
        }
    }
}

void SdlWindow::Show(const Frame& frame)
{
    shown_ = frame;
    Redraw();
}

// The display keeps its shape and its pixels stay square and sharp however the window is
// sized: the largest whole magnification that fits, centred, the rest of the window black.
SDL_Rect SdlWindow::DisplayPlace(int windowWidth, int windowHeight)
{
    const int factor = std::max(1, std::min(windowWidth / DisplayWidth, windowHeight / DisplayHeight));
    return SDL_Rect{(windowWidth - factor * DisplayWidth) / 2, (windowHeight - factor * DisplayHeight) / 2,
                    factor * DisplayWidth, factor * DisplayHeight};
}

SDL_Rect SdlWindow::Render()
{
    int width = 0;
    int height = 0;
    SDL_GetRendererOutputSize(renderer_, &width, &height);
    const SDL_Rect place = DisplayPlace(width, height);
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
    std::string title = "Lumivard - " + std::string(TitleKeys);
    if (!note.empty()) {
        title += " - " + note;
    }
    SDL_SetWindowTitle(window_, title.c_str());
}

void SdlWindow::SaveScreenshot()
{
    const std::string path = NewScreenshotPath();
    std::string error;
    if (WritePng(path, shown_, &error)) {
        lastScreenshot_ = path;
        std::fprintf(stderr, "lumivard: screenshot saved to %s\n", path.c_str());
        SetTitle("saved " + path);
    } else {
        std::fprintf(stderr, "lumivard: %s\n", error.c_str());
        SetTitle("screenshot failed");
    }
}

bool SdlWindow::ReadShownPicture(Frame* frame, std::string* error)
{
    const SDL_Rect place = Render();
    int width = 0;
    int height = 0;
    SDL_GetRendererOutputSize(renderer_, &width, &height);
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3);
    const int result = SDL_RenderReadPixels(renderer_, nullptr, SDL_PIXELFORMAT_RGB24, pixels.data(), width * 3);
    SDL_RenderPresent(renderer_);
    if (result != 0) {
        *error = SDL_GetError();
        return false;
    }
    // One pixel of each magnified display pixel: its top-left one.
    const int factor = place.w / DisplayWidth;
    frame->pixels.assign(static_cast<std::size_t>(DisplayWidth) * DisplayHeight, Rgb{0, 0, 0});
    for (int y = 0; y < DisplayHeight; ++y) {
        for (int x = 0; x < DisplayWidth; ++x) {
            const auto at = (static_cast<std::size_t>(place.y + y * factor) * static_cast<std::size_t>(width) +
                             static_cast<std::size_t>(place.x + x * factor)) * 3;
            frame->pixels[static_cast<std::size_t>(y) * DisplayWidth + static_cast<std::size_t>(x)] =
                Rgb{pixels[at], pixels[at + 1], pixels[at + 2]};
        }
    }
    return true;
}

}  // namespace sim
