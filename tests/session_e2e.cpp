// A session recorded in lumivard's real window on an X server (run under xvfb-run), from key
// events as a keyboard sends them (a key held down until it repeats, L between keys), replayed
// by every runner: each gives the window's drawings, picture for picture, and lumivard the
// window's trace, line for line.
//
//   session_e2e RECORDED_DIR
//
// RECORDED_DIR keeps what the window recorded (window.session) and drew (window/), for the web
// page's test of the same session.
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "testkit/run_command.h"
#include "testkit/runner_compare.h"
#include "testkit/temp_folder.h"

// Last: Xlib's macros (None, Bool) would stand in for GoogleTest's names.
#include <X11/Xlib.h>
#include <X11/XKBlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include "x11_driver.h"

namespace {

namespace fs = std::filesystem;

fs::path recorded;  // from the command line

using Clock = std::chrono::steady_clock;

void Hold(Display* display, KeySym key, std::chrono::milliseconds held)
{
    const KeyCode code = XKeysymToKeycode(display, key);
    XTestFakeKeyEvent(display, code, True, CurrentTime);
    XFlush(display);
    std::this_thread::sleep_for(held);
    XTestFakeKeyEvent(display, code, False, CurrentTime);
    XFlush(display);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
}

// Records a session in the window: what it drew goes to recorded/window, its trace beside.
void RecordInTheWindow()
{
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr) << "no X display (run under xvfb-run)";
    int event = 0, error = 0, major = 0, minor = 0;
    ASSERT_TRUE(XTestQueryExtension(display, &event, &error, &major, &minor)) << "the X server has no XTEST";
    // A key held down repeats as a keyboard's does: after a pause, at a steady pace.
    XAutoRepeatOn(display);
    XkbSetAutoRepeatRate(display, XkbUseCoreKbd, 300, 50);
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });

    fs::remove_all(recorded);
    fs::create_directories(recorded);
    test::ChildProcess window(LUMIVARD_NATIVE_RUNNER,
                              {"--scale", "1", "--record", (recorded / "window.session").string(), "--screenshots",
                               (recorded / "window").string(), "--trace", (recorded / "window.trace").string()});
    Window shown = 0;
    for (const auto deadline = Clock::now() + std::chrono::seconds(15); shown == 0 && Clock::now() < deadline;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        shown = test::FindWindow(display, DefaultRootWindow(display), "Lumivard");
    }
    ASSERT_NE(shown, 0u) << "lumivard opened no window titled Lumivard";
    XRaiseWindow(display, shown);
    XSetInputFocus(display, shown, RevertToParent, CurrentTime);
    XSync(display, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));

    test::Press(display, XK_Right);
    Hold(display, XK_Up, std::chrono::milliseconds(900));
    test::Press(display, XK_l);
    test::Press(display, XK_s);
    test::Press(display, XK_s);
    test::Press(display, XK_l);
    test::Press(display, XK_d);
    Hold(display, XK_Down, std::chrono::milliseconds(700));
    test::Press(display, XK_d);
    test::Press(display, XK_m);
    const int status = test::Wait(window, std::chrono::seconds(20));
    XCloseDisplay(display);
    ASSERT_EQ(status, 0) << "[menu] did not end the window's run well";
}

class WindowSession : public ::testing::Test {
protected:
    static void SetUpTestSuite() { RecordInTheWindow(); }
};

// The record is the keys as they came: a held key's repeats as one pass with their count, L's
// switches where they came, the first pass of no input that draws the first screen.
TEST_F(WindowSession, IsRecordedAsTheKeysCame)
{
    const std::string text = test::ReadText(recorded / "window.session");
    ASSERT_EQ(text.rfind("lumivard session 1\nmodel 0x30B3\nlanguage 0\ncard built-in\nkeys none,right,up*", 0), 0u)
        << text;
    const std::size_t up = text.find("up*") + 3;
    EXPECT_GE(std::stoi(text.substr(up)), 4) << "the held key did not repeat: " << text;
    EXPECT_NE(text.find(",language,set*2,language,disp,down*"), std::string::npos) << text;
    EXPECT_EQ(text.substr(text.size() - 6), ",disp\n") << text;
}

TEST_F(WindowSession, ReplaysOnLumivardToTheWindowSTraceAndDrawings)
{
    test::TempFolder folder("lumivard-session-e2e");
    const test::CommandOutcome replay = test::RunCommand(
        LUMIVARD_NATIVE_RUNNER, {"--session", (recorded / "window.session").string(), "--screenshots",
                                 (folder.Path() / "native").string(), "--trace", (folder.Path() / "native.trace").string()});
    ASSERT_EQ(replay.status, 0) << replay.err;
    EXPECT_EQ(replay.err, "");
    test::ExpectSameLines(test::Lines(test::ReadText(recorded / "window.trace")),
                          test::Lines(test::ReadText(folder.Path() / "native.trace")), "window", "replay");
    test::ExpectSameDrawings(recorded / "window", folder.Path() / "native");
}

TEST_F(WindowSession, ReplaysOnTheRealModeProgramToTheWindowSDrawings)
{
    if (std::string(LUMIVARD_X86_RUNNER).empty()) {
        GTEST_SKIP() << "lumivard-x86 is not built";
    }
    test::TempFolder folder("lumivard-session-e2e");
    const test::CommandOutcome replay = test::RunCommand(
        LUMIVARD_X86_RUNNER, {"--session", (recorded / "window.session").string(), "--screenshots",
                              (folder.Path() / "x86").string()});
    ASSERT_EQ(replay.status, 0) << replay.err;
    test::ExpectSameDrawings(recorded / "window", folder.Path() / "x86");
}

TEST_F(WindowSession, ReplaysOnDosboxToTheWindowSDrawings)
{
    if (std::string(LUMIVARD_DOSBOX_RUNNER).empty() || !test::OnPath("dosbox")) {
        GTEST_SKIP() << "lumivard-dosbox is not built, or DOSBox is not installed";
    }
    test::TempFolder folder("lumivard-session-e2e");
    const test::CommandOutcome replay = test::RunCommand(
        LUMIVARD_DOSBOX_RUNNER, {"--session", (recorded / "window.session").string(), "--screenshots",
                                 (folder.Path() / "dosbox").string()});
    ASSERT_EQ(replay.status, 0) << replay.err;
    test::ExpectSameDrawings(recorded / "window", folder.Path() / "dosbox");
}

}  // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: session_e2e RECORDED_DIR\n");
        return 2;
    }
    recorded = argv[1];
    return RUN_ALL_TESTS();
}
