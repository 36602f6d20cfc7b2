// The program in DOSBox's own window (lumivard-dosbox without --keys, run under xvfb-run), driven
// by the keyboard through the BIOS: each key must reach the program as the event word of its
// button, L must switch the language for the next drawing without an event of its own, and
// [menu] must end DOSBox; the last picture must be the native runner's for the same buttons.
// Then the window is closed, as a window manager closes it, while the program waits for a key:
// that must end the run as [menu] does, with status 0 and the trace as far as it went.
//
//   dosbox_window_e2e LUMIVARD_DOSBOX LUMIVARD WORK_DIR
//
// Exit status 77 (skipped) without DOSBox.
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "sim/runner/png_writer.h"
#include "testkit/run_command.h"
#include "x11_driver.h"

namespace {

int Fail(const std::string& message)
{
    std::fprintf(stderr, "dosbox_window_e2e: %s\n", message.c_str());
    return 1;
}

// DOSBox's window, once it is there (0 when it does not come within 20 s).
Window WaitForWindow(Display* display)
{
    Window window = 0;
    for (const auto deadline = test::Clock::now() + std::chrono::seconds(20); window == 0 && test::Clock::now() < deadline;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        window = test::FindWindow(display, DefaultRootWindow(display), "DOSBox");
    }
    return window;
}

// Asks the window to close, as a window manager does when its close button is clicked.
void CloseWindow(Display* display, Window window)
{
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &event);
    XFlush(display);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        return Fail("usage: dosbox_window_e2e LUMIVARD_DOSBOX LUMIVARD WORK_DIR");
    }
    if (std::system("command -v dosbox >/dev/null") != 0) {
        std::printf("dosbox_window_e2e: DOSBox is not installed (scripts/setup.sh installs the dosbox package)\n");
        return 77;
    }
    const std::string runner = argv[1];
    const std::string lumivard = argv[2];
    const std::string work = argv[3];
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        return Fail("no X display (run under xvfb-run)");
    }
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });

    const std::string trace = work + "/window.trace";
    const std::string shot = work + "/window.png";
    test::ChildProcess windowed(runner, test::WithTraceLimit({"--trace", trace, "--screenshot", shot}));
    Window window = WaitForWindow(display);
    if (window == 0) {
        return Fail("DOSBox opened no window");
    }
    // DOSBox takes a moment to start the programs; the keys wait in the BIOS's buffer meanwhile.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    XRaiseWindow(display, window);
    XSetInputFocus(display, window, RevertToParent, CurrentTime);
    XSync(display, False);
    for (const KeySym key : {XK_Right, XK_Up, XK_l, XK_s, XK_d, XK_Down, XK_Escape}) {
        test::Press(display, key);
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    const int status = test::Wait(windowed, std::chrono::seconds(30));
    if (status != 0) {
        XCloseDisplay(display);
        return Fail("Esc ([menu]) did not end DOSBox's run with status 0 (status " + std::to_string(status) + ")");
    }

    // Closed while the program waits for its next key.
    const std::string closedTrace = work + "/closed.trace";
    test::ChildProcess closing(runner, test::WithTraceLimit({"--trace", closedTrace}));
    window = WaitForWindow(display);
    if (window == 0) {
        XCloseDisplay(display);
        return Fail("DOSBox opened no window the second time");
    }
    std::this_thread::sleep_for(std::chrono::seconds(2));
    CloseWindow(display, window);
    const int closedStatus = test::Wait(closing, std::chrono::seconds(30));
    XCloseDisplay(display);
    if (closedStatus != 0) {
        return Fail("closing DOSBox's window did not end the run with status 0 (status " + std::to_string(closedStatus) + ")");
    }

    int failures = 0;
    const std::vector<std::string> closedLines = test::Lines(test::ReadText(closedTrace));
    if (std::find(closedLines.begin(), closedLines.end(), "HostPollInput -> 00000000") == closedLines.end()) {
        std::fprintf(stderr, "dosbox_window_e2e: the trace of the closed window does not reach the first poll (%zu lines)\n",
                     closedLines.size());
        ++failures;
    }
    // Closed while the program waited for its second key: the first drawing is traced to its end.
    if (closedLines.empty() || closedLines.back() != "HostRefresh 0") {
        std::fprintf(stderr, "dosbox_window_e2e: the trace of the closed window stops short of the first drawing's refresh (last: '%s')\n",
                     closedLines.empty() ? "" : closedLines.back().c_str());
        ++failures;
    }
    const std::vector<std::string> lines = test::Lines(test::ReadText(trace));
    std::vector<std::string> polls;
    std::vector<std::string> languages;
    for (const std::string& line : lines) {
        if (line.rfind("HostPollInput -> ", 0) == 0) {
            polls.push_back(line.substr(17));
        }
        if (line.rfind("HostGetLanguage -> ", 0) == 0) {
            languages.push_back(std::to_string(polls.size()) + ":" + line.substr(19));
        }
    }
    // The first poll answers at once; L is no event.
    const std::vector<std::string> expectedPolls = {"00000000", "00000400", "00020000", "00000008",
                                                    "00000040", "00040000", "00000010"};
    if (polls != expectedPolls) {
        std::string shown;
        for (const std::string& poll : polls) {
            shown += " " + poll;
        }
        std::fprintf(stderr, "dosbox_window_e2e: the keys came as%s\n", shown.c_str());
        ++failures;
    }
    // Each drawing asks the language after the poll that led to it: English up to the third
    // poll (up), Russian from the fourth ([set]) on.
    for (const std::string& asked : languages) {
        const int afterPoll = std::stoi(asked.substr(0, asked.find(':')));
        const std::string expected = afterPoll <= 3 ? "0" : "11";
        if (asked.substr(asked.find(':') + 1) != expected) {
            std::fprintf(stderr, "dosbox_window_e2e: the language after poll %d was %s\n", afterPoll,
                         asked.substr(asked.find(':') + 1).c_str());
            ++failures;
        }
    }
    if (languages.empty()) {
        std::fprintf(stderr, "dosbox_window_e2e: no drawing asked the language\n");
        ++failures;
    }

    // The last screen, the browser one photo down, as the native runner draws it in Russian.
    const std::string expectedShot = work + "/native.png";
    test::ChildProcess native(lumivard, {"--language", "11", "--keys", "none,right,up,set,disp,down", "--screenshot",
                                         expectedShot});
    if (test::Wait(native, std::chrono::seconds(30)) != 0) {
        return Fail("the native run failed");
    }
    sim::Frame expected;
    sim::Frame shown;
    std::string error;
    if (!sim::ReadPng(expectedShot, &expected, &error) || !sim::ReadPng(shot, &shown, &error)) {
        return Fail(error);
    }
    if (expected.pixels != shown.pixels) {
        std::fprintf(stderr, "dosbox_window_e2e: the last picture in DOSBox is not the native runner's (%s)\n",
                     shot.c_str());
        ++failures;
    }
    if (failures != 0) {
        return 1;
    }
    std::printf("dosbox_window_e2e: every key reached the program in DOSBox as its button, L switched the language, "
                "Esc ended it, and so did closing the window\n");
    return 0;
}
