// The real lumivard binary in a real window on an X server (run under xvfb-run): keys sent to
// the window as a keyboard would, and the window's picture compared with what the headless
// runner presents for the same keys.
//
//   window_e2e LUMIVARD CARD_DIR WORK_DIR
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "sim/runner/png_writer.h"
#include "x11_driver.h"

namespace {

using test::Clock;
using test::FindWindow;
using test::Press;
using test::Wait;

int Fail(const std::string& message)
{
    std::fprintf(stderr, "window_e2e: %s\n", message.c_str());
    return 1;
}

bool Grab(Display* display, Window window, sim::Frame* frame)
{
    XWindowAttributes attributes;
    if (XGetWindowAttributes(display, window, &attributes) == 0 || attributes.map_state != IsViewable ||
        attributes.width < DisplayWidth || attributes.height < DisplayHeight) {
        return false;
    }
    XImage* image = XGetImage(display, window, 0, 0, DisplayWidth, DisplayHeight, AllPlanes, ZPixmap);
    if (image == nullptr) {
        return false;
    }
    frame->pixels.resize(static_cast<std::size_t>(DisplayWidth) * DisplayHeight);
    for (int y = 0; y < DisplayHeight; ++y) {
        for (int x = 0; x < DisplayWidth; ++x) {
            const unsigned long pixel = XGetPixel(image, x, y);
            frame->pixels[static_cast<std::size_t>(y) * DisplayWidth + static_cast<std::size_t>(x)] =
                sim::Rgb{static_cast<std::uint8_t>((pixel & image->red_mask) >> 16),
                         static_cast<std::uint8_t>((pixel & image->green_mask) >> 8),
                         static_cast<std::uint8_t>(pixel & image->blue_mask)};
        }
    }
    XDestroyImage(image);
    return true;
}

// Keys sent to the window, and the script that presses the same buttons.
struct Step {
    std::vector<KeySym> keys;
    std::string script;
};

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        return Fail("usage: window_e2e LUMIVARD CARD_DIR WORK_DIR");
    }
    const std::string lumivard = argv[1];
    const std::string card = argv[2];
    const std::string work = argv[3];
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        return Fail("no X display (run under xvfb-run)");
    }
    int event = 0;
    int error = 0;
    int major = 0;
    int minor = 0;
    if (!XTestQueryExtension(display, &event, &error, &major, &minor)) {
        return Fail("the X server has no XTEST extension");
    }

    test::ChildProcess windowed(lumivard, {"--scale", "1", "--card", card});
    Window window = 0;
    for (const auto deadline = Clock::now() + std::chrono::seconds(15); window == 0 && Clock::now() < deadline;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        window = FindWindow(display, DefaultRootWindow(display), "Lumivard");
    }
    if (window == 0) {
        return Fail("lumivard opened no window titled Lumivard");
    }
    // An X error (a focus asked for before the window is mapped, say) must not end the test.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });

    const Step steps[] = {
        {{}, "none"},
        {{XK_Right, XK_Right, XK_Up, XK_Up}, "none,right,right,up,up"},
        {{XK_s}, "none,right,right,up,up,set"},
        {{XK_d, XK_Down}, "none,right,right,up,up,set,disp,down"},
    };
    int failures = 0;
    for (const Step& step : steps) {
        // The keyboard goes to the window; by the second step it has shown its first screen.
        XRaiseWindow(display, window);
        XSetInputFocus(display, window, RevertToParent, CurrentTime);
        XSync(display, False);
        for (KeySym key : step.keys) {
            Press(display, key);
        }
        const std::string expectedPath = work + "/expected.png";
        test::ChildProcess headless(lumivard, {"--keys", step.script, "--card", card, "--screenshot", expectedPath});
        if (Wait(headless, std::chrono::seconds(30)) != 0) {
                return Fail("the headless run of '" + step.script + "' failed");
        }
        sim::Frame expected;
        std::string why;
        if (!sim::ReadPng(expectedPath, &expected, &why)) {
                return Fail(why);
        }
        // The window shows the new screen as soon as the program has drawn it.
        sim::Frame shown;
        bool same = false;
        for (const auto deadline = Clock::now() + std::chrono::seconds(10); !same && Clock::now() < deadline;) {
            same = Grab(display, window, &shown) && shown.pixels == expected.pixels;
            if (!same) {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        }
        if (!same) {
            std::string shownPath = work + "/shown.png";
            sim::WritePng(shownPath, shown, &why);
            std::fprintf(stderr, "window_e2e: after '%s' the window does not show what the headless run presents (%s)\n",
                         step.script.c_str(), shownPath.c_str());
            ++failures;
        }
    }

    Press(display, XK_m);
    const int status = Wait(windowed, std::chrono::seconds(10));
    XCloseDisplay(display);
    if (status != 0) {
        return Fail("[menu] did not end the windowed program with status 0 (status " + std::to_string(status) + ")");
    }
    if (failures != 0) {
        return 1;
    }
    std::printf("window_e2e: the window showed each screen the headless runner presents, and [menu] ended it\n");
    return 0;
}
