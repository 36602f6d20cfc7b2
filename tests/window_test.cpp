#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <utility>
#include <filesystem>
#include <string>
#include <vector>
#include <unistd.h>

#include <gtest/gtest.h>

#include "sim/runner/png_writer.h"
#include "sim/window/window_sdl.h"
#include "testkit/card_folder.h"
#include "testkit/harness.h"
#include "testkit/temp_folder.h"

namespace {

// The window drawn into memory by SDL's offscreen driver, driven by key events put into SDL's
// queue as the keyboard would.
class Window : public ::testing::Test {
protected:
    void SetUp() override
    {
        ::setenv("SDL_VIDEODRIVER", "offscreen", 1);
        // Reading the picture back is exact with SDL's own renderer; the offscreen driver's
        // OpenGL one loses it when the window is resized.
        ::setenv("SDL_RENDER_DRIVER", "software", 1);
        std::string error;
        window = sim::SdlWindow::Open(1, &error);
        ASSERT_NE(window, nullptr) << error;
    }

    static void Press(SDL_Keycode key, bool repeat = false)
    {
        SDL_Event event{};
        event.type = SDL_KEYDOWN;
        event.key.keysym.sym = key;
        event.key.repeat = repeat ? 1 : 0;
        SDL_PushEvent(&event);
        event.type = SDL_KEYUP;
        SDL_PushEvent(&event);
    }

    static void Quit()
    {
        SDL_Event event{};
        event.type = SDL_QUIT;
        SDL_PushEvent(&event);
    }

    // Runs the program with the window as its keyboard until the events pushed so far run out
    // in a closing of the window.
    int Run(sim::NativeCamera& camera)
    {
        window->Attach(camera.firmware());
        return camera.Run();
    }

    sim::Frame Shown()
    {
        sim::Frame frame;
        std::string error;
        EXPECT_TRUE(window->ReadShownPicture(&frame, &error)) << error;
        return frame;
    }

    std::unique_ptr<sim::SdlWindow> window;
};

TEST_F(Window, KeysAreTheCameraButtonsAndTheWindowShowsWhatWasPresented)
{
    const struct {
        SDL_Keycode key;
        std::uint32_t word;
    } keys[] = {{SDLK_UP, 0x20000}, {SDLK_DOWN, 0x40000}, {SDLK_LEFT, 0x800}, {SDLK_RIGHT, 0x400},
                {SDLK_d, 0x40},     {SDLK_s, 0x08},       {SDLK_m, 0x10},     {SDLK_ESCAPE, 0x10},
                {SDLK_a, 0},        {SDLK_RETURN, 0}};
    for (const auto& key : keys) {
        EXPECT_EQ(sim::SdlWindow::EventWordForKey(key.key), key.word) << SDL_GetKeyName(key.key);
    }

    // The same presses through the window and as a key script give the same screens.
    Press(SDLK_RIGHT);
    Press(SDLK_RIGHT);
    Press(SDLK_UP, true);  // a held key repeats
    Press(SDLK_UP, true);
    Press(SDLK_a);         // not a button: nothing happens
    Quit();
    test::Harness windowed;
    test::BoundedTrace trace;
    sim::NativeCamera camera(sim::CameraSettings{{}, test::EmptyCardFolder()}, *window, test::TestGlyphs(), &trace);
    ASSERT_EQ(Run(camera), 0);

    test::Harness scripted;
    // The window's first poll reports nothing, so that the first screen is drawn at once.
    ASSERT_EQ(scripted.RunProgram("none,right,right,up,up"), 0);
    EXPECT_EQ(trace.Lines(), scripted.Lines());
    EXPECT_TRUE(Shown().pixels == camera.firmware().Presented().pixels);
    EXPECT_TRUE(Shown().pixels == scripted.firmware().Presented().pixels);
}

TEST_F(Window, ResizedWindowKeepsTheDisplaysShapeAndSharpPixels)
{
    Quit();
    sim::NativeCamera camera(sim::CameraSettings{{}, test::EmptyCardFolder()}, *window, test::TestGlyphs());
    ASSERT_EQ(Run(camera), 0);
    const sim::Frame presented = camera.firmware().Presented();
    for (const auto& size : {std::pair<int, int>{1500, 1000}, {2200, 977}, {800, 1400}}) {
        SDL_SetWindowSize(window->Handle(), size.first, size.second);
        SDL_PumpEvents();
        int width = 0;
        int height = 0;
        SDL_GetWindowSize(window->Handle(), &width, &height);
        ASSERT_EQ(width, size.first);
        EXPECT_TRUE(Shown().pixels == presented.pixels) << size.first << " x " << size.second;
    }
}

TEST_F(Window, ASmallerWindowShowsTheWholeDisplayScaledDownAndLetterboxed)
{
    Press(SDLK_d);  // the browser screen, on the empty card below
    Quit();
    sim::NativeCamera camera(sim::CameraSettings{{}, test::EmptyCardFolder()}, *window, test::TestGlyphs());
    ASSERT_EQ(Run(camera), 0);
    const sim::Frame presented = camera.firmware().Presented();
    // Whether every display pixel within `radius` of (x, y) has the colour of (x, y).
    const auto uniformAround = [&](int x, int y, int radius) {
        for (int dy = -radius; dy <= radius; ++dy) {
            for (int dx = -radius; dx <= radius; ++dx) {
                if (presented.At(x + dx, y + dy) != presented.At(x, y)) {
                    return false;
                }
            }
        }
        return true;
    };
    for (const auto& size : {std::pair<int, int>{500, 300}, {300, 500}, {719, 479}, {150, 90}}) {
        SCOPED_TRACE(std::to_string(size.first) + " x " + std::to_string(size.second));
        SDL_SetWindowSize(window->Handle(), size.first, size.second);
        SDL_PumpEvents();
        sim::SdlWindow::WindowPicture picture;
        std::string error;
        ASSERT_TRUE(window->ReadWindowPicture(&picture, &error)) << error;
        ASSERT_EQ(picture.width, size.first);
        const SDL_Rect place = picture.place;
        // All of the display inside the window, as large as fits, centred, in its own shape.
        EXPECT_GE(place.x, 0);
        EXPECT_GE(place.y, 0);
        EXPECT_LE(place.x + place.w, picture.width);
        EXPECT_LE(place.y + place.h, picture.height);
        EXPECT_TRUE(place.w == picture.width || place.h == picture.height);
        EXPECT_LE(std::abs(place.x * 2 + place.w - picture.width), 1);
        EXPECT_LE(std::abs(place.y * 2 + place.h - picture.height), 1);
        EXPECT_LE(std::abs(place.w * DisplayHeight - place.h * DisplayWidth), DisplayWidth);
        // Outside it, black; inside, the display's colours wherever they do not change nearby.
        long compared = 0;
        for (int y = 0; y < picture.height; y += 3) {
            for (int x = 0; x < picture.width; x += 3) {
                const bool inside = x >= place.x && x < place.x + place.w && y >= place.y && y < place.y + place.h;
                if (!inside) {
                    EXPECT_EQ(picture.At(x, y), (sim::Rgb{0, 0, 0})) << x << "," << y;
                    continue;
                }
                const int displayX = (x - place.x) * DisplayWidth / place.w;
                const int displayY = (y - place.y) * DisplayHeight / place.h;
                const int radius = DisplayWidth / place.w + 2;
                if (!uniformAround(displayX, displayY, radius)) {
                    continue;
                }
                const sim::Rgb want = presented.At(displayX, displayY);
                const sim::Rgb got = picture.At(x, y);
                EXPECT_LE(std::abs(got.r - want.r) + std::abs(got.g - want.g) + std::abs(got.b - want.b), 12)
                    << x << "," << y << " shows the display's " << displayX << "," << displayY;
                ++compared;
            }
        }
        EXPECT_GT(compared, picture.width * picture.height / 9 / 4);
    }
}

TEST_F(Window, F12WithoutACurrentFolderSaysSoAndTheWindowGoesOn)
{
    const auto previous = std::filesystem::current_path();
    {
        const test::TempFolder gone("lumivard-window-gone");
        std::filesystem::current_path(gone.Path());
    }  // the folder is removed while it is the current one
    Press(SDLK_F12);
    Press(SDLK_s);
    Quit();
    test::BoundedTrace trace;
    sim::NativeCamera camera(sim::CameraSettings{{}, test::EmptyCardFolder()}, *window, test::TestGlyphs(), &trace);
    const int status = Run(camera);
    std::filesystem::current_path(previous);
    ASSERT_EQ(status, 0);
    EXPECT_TRUE(window->LastScreenshot().empty());
    EXPECT_NE(std::string(SDL_GetWindowTitle(window->Handle())).find("screenshot failed"), std::string::npos);
    // [set] after the failed F12 still drew the help screen.
    EXPECT_EQ(camera.firmware().RefreshCount(), 2u);
}

TEST_F(Window, LanguageKeySwitchesTheNextDrawingAndF12SavesWhatIsShown)
{
    const test::TempFolder screenshots("lumivard-window");
    const std::filesystem::path& folder = screenshots.Path();
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(folder);

    Press(SDLK_l);
    Press(SDLK_s);
    Press(SDLK_F12);
    Quit();
    test::BoundedTrace trace;
    sim::NativeCamera camera(sim::CameraSettings{{}, test::EmptyCardFolder()}, *window, test::TestGlyphs(), &trace);
    ASSERT_EQ(Run(camera), 0);
    std::filesystem::current_path(previous);

    EXPECT_EQ(camera.firmware().Language(), 11);
    bool russianHelp = false;
    for (const std::string& line : trace.Lines()) {
        russianHelp = russianHelp || line == "HostDrawText 0 0 0 14 \"**** Lumivard - ПОМОЩЬ  ****\"";
    }
    EXPECT_TRUE(russianHelp);

    ASSERT_FALSE(window->LastScreenshot().empty());
    EXPECT_EQ(std::filesystem::path(window->LastScreenshot()).parent_path(), folder);
    sim::Frame saved;
    std::string error;
    ASSERT_TRUE(sim::ReadPng(window->LastScreenshot(), &saved, &error)) << error;
    EXPECT_TRUE(saved.pixels == camera.firmware().Presented().pixels);
}

// L changes nothing on the display until the program draws again, so the title says the
// language the next drawing uses: the camera's at the start, the other one "from the next
// drawing" once L is pressed, and that one alone once a drawing in it is shown.
TEST_F(Window, TheTitleSaysTheLanguageOfTheNextDrawing)
{
    const auto title = [&] { return std::string(SDL_GetWindowTitle(window->Handle())); };
    const auto endsWith = [](const std::string& text, const std::string& end) {
        return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
    };
    const struct {
        std::vector<SDL_Keycode> keys;
        std::uint16_t language;  // the camera's at the start
        const char* atStart;
        const char* atEnd;
    } runs[] = {
        {{SDLK_l}, 0, " - English", " - Russian from the next drawing"},
        {{SDLK_l, SDLK_s}, 0, " - English", " - Russian"},
        {{SDLK_l, SDLK_l}, 11, " - Russian", " - Russian from the next drawing"},
        {{SDLK_s, SDLK_l, SDLK_s, SDLK_l}, 11, " - Russian", " - Russian from the next drawing"},
        {{SDLK_s, SDLK_l, SDLK_s}, 11, " - Russian", " - English"},
    };
    for (const auto& run : runs) {
        // A window closed stays closed: each run gets one of its own.
        window.reset();
        std::string error;
        window = sim::SdlWindow::Open(1, &error);
        ASSERT_NE(window, nullptr) << error;
        sim::CameraSettings settings{{}, test::EmptyCardFolder()};
        settings.firmware.language = run.language;
        sim::NativeCamera camera(settings, *window, test::TestGlyphs(), nullptr);
        window->Attach(camera.firmware());
        EXPECT_TRUE(endsWith(title(), run.atStart)) << title();
        for (SDL_Keycode key : run.keys) {
            Press(key);
        }
        Quit();
        ASSERT_EQ(camera.Run(), 0);
        EXPECT_TRUE(endsWith(title(), run.atEnd)) << title() << " after " << run.keys.size() << " keys";
    }
}

TEST_F(Window, ClosingTheWindowEndsTheProgramLikeMenu)
{
    SDL_Event event{};
    event.type = SDL_WINDOWEVENT;
    event.window.event = SDL_WINDOWEVENT_CLOSE;
    SDL_PushEvent(&event);
    test::BoundedTrace trace;
    sim::NativeCamera camera(sim::CameraSettings{{}, test::EmptyCardFolder()}, *window, test::TestGlyphs(), &trace);
    ASSERT_EQ(Run(camera), 0);
    // The first poll reports nothing and the first screen is drawn; the next brings [menu].
    std::vector<std::string> polls;
    for (const std::string& line : trace.Lines()) {
        if (line.rfind("HostPollInput", 0) == 0) {
            polls.push_back(line);
        }
    }
    EXPECT_EQ(polls, (std::vector<std::string>{"HostPollInput -> 00000000", "HostPollInput -> 00000010"}));
    EXPECT_EQ(camera.firmware().RefreshCount(), 1u);
}

// A scale larger than the screen shows is cut to the largest it shows whole, and said in one
// line: 16 times the display on a screen like this one would take hundreds of megabytes. One
// that fits is taken as it is.
TEST_F(Window, AScaleTheScreenCannotShowIsCutToOneItShowsWhole)
{
    SDL_Rect bounds;
    ASSERT_EQ(SDL_GetDisplayUsableBounds(0, &bounds), 0) << SDL_GetError();
    const int largest = std::max(1, std::min(bounds.w / 720, bounds.h / 480));
    for (const unsigned asked : {16u, static_cast<unsigned>(largest)}) {
        ::testing::internal::CaptureStderr();
        std::string error;
        const std::unique_ptr<sim::SdlWindow> big = sim::SdlWindow::Open(asked, &error);
        const std::string said = ::testing::internal::GetCapturedStderr();
        ASSERT_NE(big, nullptr) << error;
        int width = 0;
        int height = 0;
        SDL_GetWindowSize(big->Handle(), &width, &height);
        EXPECT_EQ(width, largest * 720) << asked;
        EXPECT_EQ(height, largest * 480) << asked;
        if (asked == 16u) {
            EXPECT_EQ(said, "lumivard: --scale 16 is more than the screen shows (" + std::to_string(bounds.w) + " x " +
                                std::to_string(bounds.h) + "): the window shows the display " +
                                std::to_string(largest) + " times\n");
        } else {
            EXPECT_EQ(said, "");
        }
    }
}

// A close while the program waits on a card that takes seconds to list ends the run at once, as
// after [menu]: the card is given up, the program's calls come back, and its next poll ends it.
TEST_F(Window, ClosingTheWindowWhileTheCardIsSlowToListEndsTheRunAtOnce)
{
    const test::TempFolder folder("lumivard-window-slow");
    test::WriteSlowToListCard(folder.Path());
    Press(SDLK_d);
    sim::NativeCamera camera(sim::CameraSettings{{}, folder.Path()}, *window, test::TestGlyphs());
    std::atomic<bool> running{true};
    std::chrono::steady_clock::time_point closed;
    // The close comes while the browser lists the card: its scan takes seconds.
    std::thread closer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        closed = std::chrono::steady_clock::now();
        if (running) {
            Quit();
        }
    });
    const auto started = std::chrono::steady_clock::now();
    const int status = Run(camera);
    const auto ended = std::chrono::steady_clock::now();
    running = false;
    closer.join();
    EXPECT_EQ(status, 0);
    ASSERT_GT(ended, closed) << "the run ended before the close: "
                             << std::chrono::duration<double>(ended - started).count() << " s";
    EXPECT_LT(std::chrono::duration<double>(ended - closed).count(), 0.2);
}

}  // namespace
