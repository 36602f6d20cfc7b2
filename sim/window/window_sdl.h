// The simulator's window on SDL2: the camera's display as last presented, magnified by a whole
// number with sharp pixels, and the keyboard as the camera's buttons: the keys of
// firmware/keyboard.h (the arrows, D [disp], S [set], M and Escape [menu], L the language), and
// F12, which saves a PNG screenshot of the display in the current folder.
//
// In a window smaller than the display, the whole display is shown scaled down.
//
// Closing the window ends the program as [menu] does, at once even while the program waits on a
// card that is slow to list. The window is the firmware's input: a poll waits for the next key,
// so an idle window costs no CPU.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "firmware/keyboard.h"
#include "sim/camera/display_memory.h"
#include "sim/camera/firmware.h"

#include <SDL_rect.h>

struct SDL_KeyboardEvent;
struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;

namespace sim {

class SdlWindow : public InputSource {
public:
    // Opens the window at `scale` times the display (0: the largest that fits the screen with
    // room for its frame), at most as many times as the screen shows whole, with one line on
    // standard error when that is less. Null, with one line in `error`, when there is no
    // display to open it on.
    static std::unique_ptr<SdlWindow> Open(unsigned scale, std::string* error);
    ~SdlWindow() override;
    SdlWindow(const SdlWindow&) = delete;
    SdlWindow& operator=(const SdlWindow&) = delete;

    // Shows `firmware`'s refreshes and lets L change its language.
    void Attach(Firmware& firmware);

    // Waits for the next key that is one of the camera's buttons; window events in between are
    // handled here.
    std::uint32_t NextEventWord() override;

    // The whole window as it shows now, and where the display lies in it.
    struct WindowPicture {
        int width = 0;
        int height = 0;
        SDL_Rect place{};
        std::vector<Rgb> pixels;  // width * height, row-major
        Rgb At(int x, int y) const { return pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)]; }
    };
    bool ReadWindowPicture(WindowPicture* picture, std::string* error);

    // The picture the window shows, read back at the display's own size (the window must show
    // it at least that large).
    bool ReadShownPicture(Frame* frame, std::string* error);

    SDL_Window* Handle() const { return window_; }
    // Where the last F12 screenshot went, empty before the first.
    const std::string& LastScreenshot() const { return lastScreenshot_; }

    // Where the display lies in a window of this size.
    static SDL_Rect DisplayPlace(int windowWidth, int windowHeight);

    // The event word of a key, or 0 when the key is none of the camera's buttons.
    static std::uint32_t EventWordForKey(int sdlKeycode);
    // The keyboard's row of a key, or nullptr for a key that plays nothing of the camera's.
    static const firmware::KeyboardKey* KeyboardKeyOf(int sdlKeycode);

private:
    SdlWindow() = default;
    void Show(const Frame& frame);
    SDL_Rect Render();
    void Redraw();
    void SaveScreenshot();
    // What a key pressed does: the event word of the button it plays, or 0 for a key handled
    // here (the language, a screenshot) or none of the camera's.
    std::uint32_t KeyPressed(const SDL_KeyboardEvent& event);
    // The title: the keys, the language the next drawing uses (and that it is not yet shown,
    // after L), and `note` (a screenshot's), which stays until the next note.
    void SetTitle(const std::string& note);
    void UpdateTitle();
    // Whether the window was closed (or a quit asked for) while the program is busy elsewhere
    // than in its poll: what the card asks while it works (sim/card/card_stop.h).
    bool CloseAskedWhileBusy();

    SDL_Window* window_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    SDL_Texture* texture_ = nullptr;
    Firmware* firmware_ = nullptr;
    Frame shown_;
    bool closed_ = false;
    bool polled_ = false;
    std::string lastScreenshot_;
    std::string titleNote_;
    bool languagePending_ = false;  // L was pressed since the last drawing presented
};

}  // namespace sim
