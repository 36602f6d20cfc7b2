// The real-mode program on a real DOS against the native program: lumivard-dosbox runs
// lumivard.com in DOSBox with the firmware stand-in lumifirm.com, and for the same keys, card,
// model and language it must make the same firmware calls, line for line, the same DOS calls,
// and leave the same picture as lumivard. DOSBox's drive D: is an image of the card as the
// simulated card shows it, so the names, the 8.3 aliases and the order of every directory
// search are the simulated card's too.
//
// What a real DOS may answer otherwise, and how the traces are compared there (both traces
// alike): handle numbers. DOS gives the lowest free handle of the process, which depends on
// what the process inherited, so each handle is named by the order of its first open instead
// (h1, h2, ...). The native trace's heap lines have no counterpart: the heap is inside the
// program, where the firmware stand-in cannot see.
//
// Then the runner as a process: what it refuses, how it ends on a signal, and what it says
// when DOSBox cannot run.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "sim/dosbox/dosbox_files.h"
#include "testkit/child_process.h"
#include "testkit/display_probe.h"
#include "testkit/run_command.h"
#include "testkit/runner_compare.h"
#include "testkit/temp_folder.h"

namespace fs = std::filesystem;

namespace {

bool StartsWith(const std::string& line, const char* prefix)
{
    return line.rfind(prefix, 0) == 0;
}

bool AllDigits(const std::string& text)
{
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The trace with the handles named by their first open and without the heap's lines, as the
// file's comment says.
std::vector<std::string> Comparable(const std::vector<std::string>& trace)
{
    std::map<std::string, std::string> handles;
    auto name = [&](const std::string& handle) {
        const auto known = handles.find(handle);
        if (known != handles.end()) {
            return known->second;
        }
        return handles[handle] = "h" + std::to_string(handles.size() + 1);
    };
    std::vector<std::string> lines;
    for (const std::string& line : trace) {
        const std::size_t arrow = line.rfind(" -> ");
        if (StartsWith(line, "Heap")) {
            continue;
        }
        if (StartsWith(line, "DosOpen ") && arrow != std::string::npos && AllDigits(line.substr(arrow + 4))) {
            lines.push_back(line.substr(0, arrow + 4) + name(line.substr(arrow + 4)));
        } else if (StartsWith(line, "DosSeek ") || StartsWith(line, "DosRead ") || StartsWith(line, "DosClose ")) {
            const std::size_t first = line.find(' ') + 1;
            const std::size_t end = std::min(line.find(' ', first), line.size());
            lines.push_back(line.substr(0, first) + name(line.substr(first, end - first)) + line.substr(end));
        } else {
            lines.push_back(line);
        }
    }
    return lines;
}

using test::CardKind;

// Photos under names that DOS sees as 8.3 aliases, beside two that fit: a long photo name
// whose alias still matches IMG_????.JPG, a four-letter extension, a name with a blank, a
// lower-case name, and a folder whose alias no longer matches ???CANON.
void WriteLongNamesCard(const fs::path&, const fs::path& card)
{
    ASSERT_NO_FATAL_FAILURE(test::WriteRealSamplesCard(card));
    const fs::path folder = card / "DCIM" / "100CANON";
    fs::rename(folder / "IMG_0002.JPG", folder / "img_0002_at_the_lake.jpg");
    fs::rename(folder / "IMG_0003.JPG", folder / "IMG_0003.JPEG");
    fs::rename(folder / "IMG_0004.JPG", folder / "IMG 0004.JPG");
    fs::rename(folder / "IMG_0005.JPG", folder / "img_0005.jpg");
    fs::create_directories(card / "DCIM" / "101CANON_holiday");
    fs::copy_file(folder / "IMG_0001.JPG", card / "DCIM" / "101CANON_holiday" / "IMG_0101.JPG");
}

// Photos outside the card, in `folder`/outside: what a card's links lead to, or a card path
// that DOSBox misread might mount. Its DCIM holds other photos than the real samples' card.
fs::path WriteOutside(const fs::path& folder)
{
    const fs::path outside = folder / "outside";
    if (!fs::exists(outside)) {
        test::WriteRealSamplesCard(outside);
        const fs::path photos = outside / "DCIM" / "100CANON";
        fs::create_directories(outside / "300CANON");
        fs::copy_file(photos / "IMG_0003.JPG", outside / "300CANON" / "IMG_0301.JPG");
        fs::copy_file(photos / "IMG_0004.JPG", outside / "IMG_0009.JPG");
        fs::rename(photos / "IMG_0001.JPG", photos / "IMG_0010.JPG");
    }
    return outside;
}

// The real samples, with links that lead out of the card: a photo by a relative link, a photo
// folder by an absolute one, and a link into the card that stays inside.
void WriteLinksOutCard(const fs::path& folder, const fs::path& card)
{
    ASSERT_NO_FATAL_FAILURE(test::WriteRealSamplesCard(card));
    const fs::path outside = WriteOutside(folder);
    const fs::path photos = card / "DCIM" / "100CANON";
    fs::create_symlink("../../../outside/IMG_0009.JPG", photos / "IMG_0006.JPG");
    fs::create_directory_symlink(outside / "300CANON", card / "DCIM" / "102CANON");
    fs::create_symlink("IMG_0002.JPG", photos / "IMG_0007.JPG");
}

// A card whose DCIM folder is a link to one outside it.
void WriteDcimLinkedOutCard(const fs::path& folder, const fs::path& card)
{
    fs::create_directories(card);
    fs::create_directory_symlink(WriteOutside(folder) / "DCIM", card / "DCIM");
}

// Names that differ only in case, which FAT makes one name: a photo and a folder, each twin
// with other photos than the one that sorts first.
void WriteCaseTwinsCard(const fs::path&, const fs::path& card)
{
    ASSERT_NO_FATAL_FAILURE(test::WriteRealSamplesCard(card));
    const fs::path photos = card / "DCIM" / "100CANON";
    fs::copy_file(photos / "IMG_0005.JPG", photos / "img_0001.jpg");
    fs::create_directories(card / "dcim" / "100CANON");
    fs::copy_file(photos / "IMG_0003.JPG", card / "dcim" / "100CANON" / "IMG_0008.JPG");
    fs::create_directories(card / "DCIM" / "100canon");
    fs::copy_file(photos / "IMG_0004.JPG", card / "DCIM" / "100canon" / "IMG_0009.JPG");
}

struct Script {
    const char* name;
    std::vector<std::string> arguments;
    CardKind card;
    bool readsCard;  // the trace must then show DOS calls
    // Writes the card of a kind that only this test knows, in the test's folder, before
    // UseCard names it.
    void (*write)(const fs::path& folder, const fs::path& card) = nullptr;
};

// The scripts both other runners are held to, and DOSBox's own: a step into the browser, names
// that DOS sees as 8.3 aliases, and cards whose links or names DOSBox would read otherwise
// than the simulated card, were it to see the card folder.
std::vector<Script> Scripts()
{
    std::vector<Script> scripts;
    for (const test::CompareScript& run : test::CalculatorScripts()) {
        scripts.push_back({run.name, run.arguments, run.card, false});
    }
    scripts.push_back({"BrowserOneUp", {"--keys", "disp,up"}, CardKind::Sample, true});
    for (const test::CompareScript& run : test::BrowserScripts()) {
        scripts.push_back({run.name, run.arguments, run.card, true});
    }
    const std::vector<std::string> browse = {"--keys", "disp,up,up,up,up,up,up,up,up"};
    scripts.push_back({"BrowserOnLongNames", {"--keys", "disp,up,up,up"}, CardKind::LongNames, true, WriteLongNamesCard});
    scripts.push_back({"BrowserOnLinksOutOfTheCard", browse, CardKind::Empty, true, WriteLinksOutCard});
    scripts.push_back({"BrowserOnADcimLinkedOut", {"--keys", "disp,up"}, CardKind::Empty, true, WriteDcimLinkedOutCard});
    scripts.push_back({"BrowserOnCaseTwins", browse, CardKind::Empty, true, WriteCaseTwinsCard});
    return scripts;
}

void PrintTo(const Script& script, std::ostream* out)
{
    *out << script.name;
}

// Runs lumivard and lumivard-dosbox with `arguments` and holds their traces and pictures to be
// the same, and the DOS calls to be there when the run reads the card.
void ExpectSameRun(const fs::path& folder, const std::vector<std::string>& arguments, bool readsCard)
{
    std::vector<std::string> nativeArguments = arguments;
    nativeArguments.insert(nativeArguments.end(), {"--screenshot", (folder / "native.png").string()});
    // The stand-in changes every register and flag that a far routine need not keep, at each
    // call and each callback (LUMIFIRM's /R): the program relies on no more than the convention.
    std::vector<std::string> dosboxArguments = arguments;
    dosboxArguments.insert(dosboxArguments.end(), {"--firmware", "changes-registers", "--trace", "-",
                                                   "--screenshot", (folder / "dosbox.png").string()});

    const test::TracedOutcome native = test::RunTraced(LUMIVARD_NATIVE_RUNNER, nativeArguments, folder, "native");
    const test::CommandOutcome dosbox = test::RunCommand(LUMIVARD_DOSBOX_RUNNER, dosboxArguments);
    ASSERT_EQ(native.status, 0) << native.errors;
    ASSERT_EQ(dosbox.status, 0) << dosbox.err;
    EXPECT_EQ(dosbox.err, test::SaidBy(native.errors, "lumivard", "lumivard-dosbox"));

    // Both drew and presented a screen, and read the card when the script goes to the browser,
    // so that equal traces say something.
    const std::vector<std::string> dosboxTrace = test::Lines(dosbox.out);
    ASSERT_NE(std::find(native.trace.begin(), native.trace.end(), "HostRefresh 0"), native.trace.end());
    const bool dosCalls = std::any_of(dosboxTrace.begin(), dosboxTrace.end(),
                                      [](const std::string& line) { return StartsWith(line, "Dos"); });
    EXPECT_EQ(dosCalls, readsCard);

    test::ExpectSameLines(Comparable(native.trace), Comparable(dosboxTrace), "native", "dosbox");
    test::ExpectSamePicture(folder / "native.png", folder / "dosbox.png");
}

class SameOnDosbox : public ::testing::TestWithParam<Script> {};

TEST_P(SameOnDosbox, TraceAndPicture)
{
    SKIP_WITHOUT_DOSBOX();
    const Script& script = GetParam();
    test::TempFolder folder("lumivard-dosbox");
    std::vector<std::string> arguments = script.arguments;
    if (script.write != nullptr) {
        ASSERT_NO_FATAL_FAILURE(script.write(folder.Path(), folder.Path() / "card"));
    }
    ASSERT_NO_FATAL_FAILURE(test::UseCard(script.card, folder.Path() / "card", &arguments));
    ExpectSameRun(folder.Path(), arguments, script.readsCard);
}

INSTANTIATE_TEST_SUITE_P(Scripts, SameOnDosbox, ::testing::ValuesIn(Scripts()),
                         [](const ::testing::TestParamInfo<Script>& script) { return std::string(script.param.name); });

// LUMIVARD.COM started on a plain DOS, with no firmware stand-in to answer interrupt FFh: one
// line says what it needs, and it ends with status 1 instead of calling into nothing.
TEST(DosboxProgram, AloneOnAPlainDosItSaysItNeedsTheFirmwareAndEnds)
{
    SKIP_WITHOUT_DOSBOX();
    test::TempFolder folder("lumivard-dosbox-alone");
    fs::create_directories(folder.Path() / "c");
    fs::create_directories(folder.Path() / "d");
    fs::copy_file(LUMIVARD_DOS_PROGRAM, folder.Path() / "c" / "LUMIVARD.COM");
    sim::DosboxRun run;
    run.drive = folder.Path() / "c";
    run.card = folder.Path() / "d";
    run.videoCard = "svga_s3";
    folder.Write("c/RUN.BAT", "@ECHO OFF\r\n" + sim::StatusBatchText("LUMIVARD"));
    folder.Write("dosbox.conf", sim::ConfigurationText(run));
    std::string error;
    ASSERT_GE(sim::RunDosbox("dosbox", folder.Path() / "dosbox.conf", folder.Path(), true, 60, &error), 0) << error;

    EXPECT_EQ(test::ReadText(folder.Path() / "c" / "STATUS.TXT"), "1\r\n");
    EXPECT_EQ(test::ReadText(folder.Path() / "c" / "MESSAGE.TXT"),
              "lumivard: needs the camera's firmware (interrupt FFh), which this machine lacks\r\n");
}

// The frame file as the stand-in writes it: every index where it belongs, the palette words
// little-endian after them; a file of another size is refused.
TEST(DosboxFrameFile, ReadsBackAsThePictureItPresents)
{
    test::TempFolder folder("lumivard-frame");
    const auto& palette = test::ProgramPalette;
    sim::Display display;
    std::string bytes;
    for (int y = 0; y < DisplayHeight; ++y) {
        for (int x = 0; x < DisplayWidth; ++x) {
            const auto index = static_cast<std::uint8_t>((x * 7 + y * 3) % 16);
            display.Set(x, y, index);
            bytes += static_cast<char>(index);
        }
    }
    for (const std::uint16_t word : palette) {
        bytes += static_cast<char>(word & 0xFF);
        bytes += static_cast<char>(word >> 8);
    }
    sim::Frame frame;
    std::string error;
    ASSERT_TRUE(sim::ReadFrameFile(folder.Write("FRAME.BIN", bytes), &frame, &error)) << error;
    EXPECT_TRUE(frame.pixels == sim::RenderFrame(display, palette).pixels);

    EXPECT_FALSE(sim::ReadFrameFile(folder.Write("SHORT.BIN", bytes.substr(1)), &frame, &error));
    EXPECT_NE(error.find("345631 bytes"), std::string::npos) << error;
}

// The masking itself: what it lets differ (handle numbers, heap lines), and what it does not:
// D: holds the simulated card's names in its order, so the finds, their order and the aliases'
// tails are compared as they are.
TEST(ComparableTrace, MasksOnlyTheHandlesAndTheHeap)
{
    const std::vector<std::string> simulated = {
        "HeapAlloc 38 -> ok",
        "DosFindFirst \"img_????.jpg\" 0 -> \"IMG_0001.JPG\"",
        "DosFindNext -> \"IMG_0005.JPG\"",
        "DosFindNext -> \"IMG_00~1.JPG\"",
        "DosFindNext -> none",
        "DosOpen \"d:\\DCIM\\100CANON\\img_0005.jpg\" -> 5",
        "DosSeek 5 12 -> 0",
        "DosRead 5 2 -> 2",
        "DosClose 5",
    };
    const std::vector<std::string> onDos = {
        "DosFindFirst \"img_????.jpg\" 0 -> \"IMG_0001.JPG\"",
        "DosFindNext -> \"IMG_0005.JPG\"",
        "DosFindNext -> \"IMG_00~1.JPG\"",
        "DosFindNext -> none",
        "DosOpen \"d:\\DCIM\\100CANON\\img_0005.jpg\" -> 7",
        "DosSeek 7 12 -> 0",
        "DosRead 7 2 -> 2",
        "DosClose 7",
    };
    EXPECT_EQ(Comparable(simulated), Comparable(onDos));

    struct Case {
        const char* what;
        std::size_t line;  // in onDos
        const char* instead;
    };
    const Case differences[] = {
        {"a name found", 1, "DosFindNext -> \"IMG_0006.JPG\""},
        {"the order of the finds", 0, "DosFindFirst \"img_????.jpg\" 0 -> \"IMG_0005.JPG\""},
        {"an alias's tail", 2, "DosFindNext -> \"IMG_00~2.JPG\""},
        {"a search's end", 3, "DosFindNext -> error 3"},
        {"a file opened", 4, "DosOpen \"d:\\DCIM\\100CANON\\img_0001.jpg\" -> 7"},
        {"a seek's offset", 5, "DosSeek 7 14 -> 0"},
        {"another handle read", 6, "DosRead 8 2 -> 2"},
        {"a read's count", 6, "DosRead 7 2 -> 1"},
    };
    for (const Case& difference : differences) {
        std::vector<std::string> changed = onDos;
        changed[difference.line] = difference.instead;
        EXPECT_NE(Comparable(simulated), Comparable(changed)) << difference.what;
    }
}

struct CardPath {
    const char* name;
    // The card folder's path below the test's folder `base`, as a string.
    std::string (*path)(const std::string& base);
};

// Card paths that hold what DOSBox's configuration and shell read as their own: a line end and
// a command after it, a quote, variables. Each names a folder that holds the real samples, and
// the run must be lumivard's on that folder: the same photos, none from elsewhere, and nothing
// written where a command in the path would write.
TEST(DosboxCardPath, WhateverItHoldsTheRunIsLumivardsOnThatFolder)
{
    SKIP_WITHOUT_DOSBOX();
    const CardPath paths[] = {
        {"a line end and MOUNT D of another folder",
         [](const std::string& base) { return base + "/card\nMOUNT D " + base + "/outside\nREM "; }},
        {"a line end, MOUNT E of the host and a file written there",
         [](const std::string& base) { return base + "/card\nMOUNT E " + base + "\nECHO PWNED > E:\\PWNED.TXT\nREM "; }},
        {"a quote", [](const std::string& base) { return base + "/card\"quote"; }},
        {"a variable", [](const std::string& base) { return base + "/card%PATH%"; }},
        {"a batch parameter", [](const std::string& base) { return base + "/card%1"; }},
    };
    for (const CardPath& item : paths) {
        SCOPED_TRACE(item.name);
        test::TempFolder folder("lumivard-dosbox-path");
        WriteOutside(folder.Path());
        const std::string card = item.path(folder.Path().string());
        ASSERT_NO_FATAL_FAILURE(test::WriteRealSamplesCard(card));
        ExpectSameRun(folder.Path(), {"--keys", "disp,up,up", "--card", card}, true);
        EXPECT_FALSE(fs::exists(folder.Path() / "PWNED.TXT"));
    }
}

}  // namespace

TEST(DosboxRunner, DescribesTheOptionsItSharesWithLumivardInTheSameWords)
{
    // Its one option of its own, --firmware, follows the shared ones.
    test::ExpectSharedOptionsDescribedAsLumivardDoes(LUMIVARD_NATIVE_RUNNER, LUMIVARD_DOSBOX_RUNNER, "  --firmware");
}

namespace {

struct Ending {
    bool ended = false;  // within the time given; else it was killed
    int status = -1;     // the exit status, or -1 when a signal ended it
    int signal = 0;
    std::string err;
};

// Starts lumivard-dosbox with `arguments`, its standard error going to `err`.
test::ChildProcess StartRunner(const std::vector<std::string>& arguments, const test::Environment& environment,
                               const fs::path& err)
{
    return test::ChildProcess(LUMIVARD_DOSBOX_RUNNER, arguments, test::ChildOutputs{"/dev/null", err}, environment);
}

Ending WaitForRunner(test::ChildProcess& runner, std::chrono::seconds limit, const fs::path& err)
{
    Ending ending;
    ending.ended = runner.WaitFor(static_cast<double>(limit.count()));
    if (!ending.ended) {
        runner.Signal(SIGKILL);
        runner.WaitFor(5);
    }
    const int raw = runner.status();
    ending.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    ending.signal = WIFSIGNALED(raw) ? WTERMSIG(raw) : 0;
    ending.err = test::ReadText(err);
    return ending;
}

Ending RunRunner(const std::vector<std::string>& arguments, const test::Environment& environment,
                 std::chrono::seconds limit)
{
    test::TempFolder folder("lumivard-dosbox-run");
    const fs::path err = folder.Path() / "err";
    test::ChildProcess runner = StartRunner(arguments, environment, err);
    return WaitForRunner(runner, limit, err);
}

// The processes whose parent is `parent`.
std::vector<pid_t> ChildrenOf(pid_t parent)
{
    std::vector<pid_t> children;
    for (const fs::directory_entry& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (!AllDigits(name)) {
            continue;
        }
        // pid (comm) state ppid ...: the name may hold blanks and parentheses, so from the last ')'.
        const std::string stat = test::ReadText(entry.path() / "stat");
        const std::size_t close = stat.rfind(')');
        std::istringstream rest(close == std::string::npos ? "" : stat.substr(close + 1));
        std::string state;
        long ppid = 0;
        if (rest >> state >> ppid && ppid == parent) {
            children.push_back(static_cast<pid_t>(std::stol(name)));
        }
    }
    return children;
}

bool Alive(pid_t pid)
{
    return kill(pid, 0) == 0 || errno != ESRCH;
}

std::string Listing(const fs::path& folder)
{
    std::string names;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        names += " " + entry.path().filename().string();
    }
    return names;
}

// A run that would go on for hours: the calculator redrawn a million times.
const std::vector<std::string> Runaway = {"--keys", "up*1000000"};

// An X display number that nothing answers on.
std::string DeadDisplay()
{
    for (int number = 50; number < 90; ++number) {
        const std::string n = std::to_string(number);
        if (!fs::exists("/tmp/.X11-unix/X" + n) && !fs::exists("/tmp/.X" + n + "-lock")) {
            return ":" + n;
        }
    }
    return ":89";
}

}  // namespace

// What the runner cannot work with is one line and exit status 2, at once: nothing is run.
TEST(DosboxRunner, RefusesWhatItCannotRunWithOneLine)
{
    test::TempFolder folder("lumivard-dosbox-refuse");
    const fs::path shared = folder.Path() / "shared";  // others may write here and rename what is ours
    fs::create_directory(shared);
    fs::permissions(shared, fs::perms::all);
    const std::string missing = (folder.Path() / "missing").string();
    struct Case {
        const char* what;
        std::vector<std::string> arguments;
        test::Environment environment;
        const char* says;
    };
    const Case cases[] = {
        {"no display for the window", {}, {{"DISPLAY", nullptr}, {"SDL_VIDEODRIVER", nullptr}}, "no display"},
        {"an empty display", {}, {{"DISPLAY", ""}, {"SDL_VIDEODRIVER", nullptr}}, "no display"},
        {"a timeout of 0", {"--keys", "none"}, {{"LUMIVARD_DOSBOX_TIMEOUT", "0"}}, "LUMIVARD_DOSBOX_TIMEOUT"},
        {"a negative timeout", {"--keys", "none"}, {{"LUMIVARD_DOSBOX_TIMEOUT", "-5"}}, "LUMIVARD_DOSBOX_TIMEOUT"},
        {"a timeout in words", {"--keys", "none"}, {{"LUMIVARD_DOSBOX_TIMEOUT", "ten"}}, "LUMIVARD_DOSBOX_TIMEOUT"},
        {"a timeout with a unit", {"--keys", "none"}, {{"LUMIVARD_DOSBOX_TIMEOUT", "10s"}}, "LUMIVARD_DOSBOX_TIMEOUT"},
        {"a timeout beyond reason", {"--keys", "none"}, {{"LUMIVARD_DOSBOX_TIMEOUT", "9999999"}},
         "LUMIVARD_DOSBOX_TIMEOUT: '9999999' is not a whole number of seconds from 1 to 1000000"},
        {"a trace limit of 0", {"--keys", "none", "--trace-limit", "0"}, {}, "--trace-limit"},
        {"a trace limit in words", {"--keys", "none", "--trace-limit", "much"}, {}, "--trace-limit"},
        {"a firmware that is no variant", {"--keys", "none", "--firmware", "kind"}, {},
         "--firmware: unknown variant 'kind' (usual, changes-registers)"},
        {"a TMPDIR that is no folder", {"--keys", "none"}, {{"TMPDIR", missing.c_str()}}, "TMPDIR"},
        {"a TMPDIR that others can change", {"--keys", "none"}, {{"TMPDIR", shared.c_str()}}, "not safe"},
    };
    for (const Case& item : cases) {
        const Ending ending = RunRunner(item.arguments, item.environment, std::chrono::seconds(20));
        ASSERT_TRUE(ending.ended) << item.what << ": still running after 20 s";
        EXPECT_EQ(ending.status, 2) << item.what;
        const std::vector<std::string> lines = test::Lines(ending.err);
        ASSERT_EQ(lines.size(), 1u) << item.what << ":\n" << ending.err;
        EXPECT_EQ(lines[0].rfind("lumivard-dosbox: ", 0), 0u) << item.what << ": " << lines[0];
        EXPECT_NE(lines[0].find(item.says), std::string::npos) << item.what << ": " << lines[0];
    }
    EXPECT_EQ(Listing(shared), "") << "the runner made its work folder where others can change it";
}

// A headless run that does not end is given up after LUMIVARD_DOSBOX_TIMEOUT seconds, DOSBox
// with it.
TEST(DosboxRunner, GivesUpAHeadlessRunAfterTheTimeout)
{
    SKIP_WITHOUT_DOSBOX();
    const auto start = std::chrono::steady_clock::now();
    const Ending ending = RunRunner(Runaway, {{"LUMIVARD_DOSBOX_TIMEOUT", "2"}}, std::chrono::seconds(30));
    ASSERT_TRUE(ending.ended);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(15));
    EXPECT_EQ(ending.status, 2);
    EXPECT_EQ(ending.err, "lumivard-dosbox: DOSBox did not finish within 2 s (LUMIVARD_DOSBOX_TIMEOUT)\n");
}

// SIGINT, SIGTERM or SIGHUP to the runner while DOSBox runs: DOSBox ends too, the work folder
// and the output files' temporary files go, and the runner ends by that signal.
TEST(DosboxRunner, ASignalEndsDosboxAndLeavesNothingBehind)
{
    SKIP_WITHOUT_DOSBOX();
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal));
        test::TempFolder folder("lumivard-dosbox-signal");
        const fs::path temporary = folder.Path() / "tmp";
        const fs::path out = folder.Path() / "out";
        fs::create_directory(temporary);
        fs::permissions(temporary, fs::perms::owner_all);
        fs::create_directory(out);
        std::vector<std::string> arguments = Runaway;
        arguments.insert(arguments.end(), {"--trace", (out / "trace.txt").string(), "--screenshot",
                                           (out / "shot.png").string(), "--trace-limit", test::LongRunTraceLimit});
        const fs::path err = folder.Path() / "err";
        test::ChildProcess runner = StartRunner(arguments, {{"TMPDIR", temporary.c_str()}}, err);

        // DOSBox is up once the runner has a child and the program has begun to trace.
        std::vector<pid_t> dosbox;
        for (const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
             std::chrono::steady_clock::now() < deadline;) {
            dosbox = ChildrenOf(runner.pid());
            if (!dosbox.empty()) {
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ASSERT_EQ(dosbox.size(), 1u) << "no DOSBox under the runner";
        std::this_thread::sleep_for(std::chrono::seconds(1));
        runner.Signal(signal);
        const Ending ending = WaitForRunner(runner, std::chrono::seconds(10), err);

        const bool orphan = Alive(dosbox[0]);
        if (orphan) {
            kill(dosbox[0], SIGKILL);
        }
        EXPECT_FALSE(orphan) << "DOSBox is still running";
        ASSERT_TRUE(ending.ended);
        EXPECT_EQ(ending.signal, signal) << "status " << ending.status << ": " << ending.err;
        EXPECT_EQ(Listing(temporary), "") << "left in TMPDIR";
        EXPECT_EQ(Listing(out), "") << "left beside the output files";
    }
}

// When DOSBox cannot start, what it says is the runner's line.
TEST(DosboxRunner, SaysWhyDosboxDidNotStart)
{
    SKIP_WITHOUT_DOSBOX();
    const std::string display = DeadDisplay();
    const Ending ending =
        RunRunner({}, {{"DISPLAY", display.c_str()}, {"SDL_VIDEODRIVER", nullptr}}, std::chrono::seconds(30));
    ASSERT_TRUE(ending.ended) << "still running after 30 s";
    EXPECT_EQ(ending.status, 2);
    const std::vector<std::string> lines = test::Lines(ending.err);
    ASSERT_EQ(lines.size(), 1u) << ending.err;
    EXPECT_EQ(lines[0].rfind("lumivard-dosbox: DOSBox gave up: Can't init SDL", 0), 0u) << lines[0];
}

// A D: that DOSBox could not mount is said, not run on as an empty drive: here a DOSBox whose
// card image is spoilt before it starts.
TEST(DosboxRunner, SaysWhenDosboxDidNotMountTheCard)
{
    SKIP_WITHOUT_DOSBOX();
    test::TempFolder folder("lumivard-dosbox-spoil");
    const fs::path spoiler = folder.Write("spoil.sh", "#!/bin/sh\n: > card.img\nexec dosbox \"$@\"\n");
    fs::permissions(spoiler, fs::perms::owner_all);
    const Ending ending =
        RunRunner({"--keys", "disp,up", "--trace", (folder.Path() / "trace").string()},
                  {{"LUMIVARD_DOSBOX", spoiler.c_str()}}, std::chrono::seconds(30));
    ASSERT_TRUE(ending.ended);
    EXPECT_EQ(ending.status, 2);
    EXPECT_EQ(ending.err, "lumivard-dosbox: DOSBox did not mount drive D:, the card's image: Can't create drive from file.\n");
}

// --trace-limit reaches the firmware stand-in: a run that would trace for hours ends within
// seconds as the stand-in ends a program that passes its trace's limit, which the runner says as
// every runner does (status 3, the trace no longer than the limit).
TEST(DosboxRunner, ATraceLimitEndsARunawayRunInSeconds)
{
    SKIP_WITHOUT_DOSBOX();
    test::TempFolder folder("lumivard-dosbox-limit");
    const fs::path trace = folder.Path() / "trace.txt";
    std::vector<std::string> arguments = Runaway;
    arguments.insert(arguments.end(), {"--trace-limit", "65536", "--trace", trace.string()});
    const auto start = std::chrono::steady_clock::now();
    const Ending ending = RunRunner(arguments, {{"LUMIVARD_DOSBOX_TIMEOUT", "60"}}, std::chrono::seconds(60));
    ASSERT_TRUE(ending.ended);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20)) << ending.err;
    EXPECT_EQ(ending.status, 3);
    EXPECT_EQ(ending.err, "lumivard-dosbox: program fault: the trace would pass its limit of 65536 bytes\n");
    ASSERT_TRUE(fs::exists(trace)) << ending.err;
    EXPECT_LE(fs::file_size(trace), 65536u);
    EXPECT_GT(fs::file_size(trace), 60000u);
}

// The limit counts the trace the user gets: a run whose trace is N bytes passes with a limit of
// N and faults with N - 1, said in lumivard's words, with the trace up to that call kept.
TEST(DosboxRunner, ATraceLimitCountsTheTraceTheUserGets)
{
    SKIP_WITHOUT_DOSBOX();
    test::TempFolder folder("lumivard-dosbox-limit-edge");
    const fs::path trace = folder.Path() / "trace.txt";
    const Ending whole = RunRunner({"--keys", "disp", "--trace", trace.string()}, {}, std::chrono::seconds(60));
    ASSERT_EQ(whole.status, 0) << whole.err;
    const std::uintmax_t size = fs::file_size(trace);
    for (const std::uintmax_t limit : {size, size - 1}) {
        const Ending ending = RunRunner({"--keys", "disp", "--trace", trace.string(), "--trace-limit", std::to_string(limit)},
                                        {}, std::chrono::seconds(60));
        ASSERT_TRUE(ending.ended);
        if (limit == size) {
            EXPECT_EQ(ending.status, 0) << ending.err;
            EXPECT_EQ(fs::file_size(trace), size);
        } else {
            EXPECT_EQ(ending.status, 3);
            EXPECT_EQ(ending.err, "lumivard-dosbox: program fault: the trace would pass its limit of " +
                                      std::to_string(limit) + " bytes\n");
            EXPECT_LT(fs::file_size(trace), size);
        }
    }
}

namespace {

// A DOSBox of the test's own (LUMIVARD_DOSBOX) that leaves on C: what the stand-in would after a
// run: D: mounted, status 0, the trace file copied from `trace`, and then `after` (shell).
fs::path FakeDosbox(const test::TempFolder& folder, const fs::path& trace, const std::string& after = "")
{
    const fs::path script = folder.Write("dosbox.sh", "#!/bin/sh\n"
                                                      "echo 'Drive D is mounted as card.img' > c/MOUNT.TXT\n"
                                                      "cp " + test::ShellWord(trace.string()) + " c/TRACE.TXT\n"
                                                      "echo 0 > c/STATUS.TXT\n" + after);
    fs::permissions(script, fs::perms::owner_all);
    return script;
}

}  // namespace

// A signal that comes once DOSBox has ended, while the runner reads what the stand-in wrote:
// the run either stops before anything is replaced, and says so, or comes to its end and the
// signal changes nothing; never an output replaced by a run that then ends by the signal.
TEST(DosboxRunner, ASignalAfterDosboxHasEndedStopsBeforeAnythingIsReplacedOrChangesNothing)
{
    test::TempFolder folder("lumivard-dosbox-late-signal");
    // A long trace, so that reading it takes the runner a while after DOSBox has ended.
    std::string lines;
    for (int line = 0; line < 400000; ++line) {
        lines += "HostFillRect 120 100 595 370 0 14 and a long tail for the trace's line\n";
    }
    const fs::path longTrace = folder.Write("long.trace", lines);
    for (const char* delay : {"0.05", "0.2", "0.5"}) {
        SCOPED_TRACE(delay);
        const fs::path trace = folder.Write("trace.txt", std::string("an older trace"));
        // Sent to the runner from a process that outlives DOSBox's.
        const fs::path dosbox = FakeDosbox(folder, longTrace, std::string("(sleep ") + delay + "; kill -INT $PPID) &\n");
        const fs::path err = folder.Path() / "err";
        // The trace is long on purpose: its limit is its own length, within the file limit.
        test::ChildProcess runner = StartRunner({"--keys", "none", "--trace", trace.string(), "--trace-limit",
                                                 std::to_string(lines.size())},
                                                {{"LUMIVARD_DOSBOX", dosbox.c_str()}}, err);
        const Ending ending = WaitForRunner(runner, std::chrono::seconds(30), err);
        ASSERT_TRUE(ending.ended);
        if (ending.signal != 0) {
            EXPECT_EQ(ending.signal, SIGINT);
            EXPECT_EQ(ending.err, "lumivard-dosbox: stopped by SIGINT\n");
            EXPECT_EQ(test::ReadText(trace), "an older trace");
        } else {
            EXPECT_EQ(ending.status, 0) << ending.err;
            EXPECT_EQ(ending.err, "");
            EXPECT_EQ(fs::file_size(trace), lines.size());
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(600));
    }
}

// TMPDIR set but empty is the default folder, as for the shell's tools.
TEST(DosboxRunner, AnEmptyTmpdirIsTheDefaultFolder)
{
    test::TempFolder folder("lumivard-dosbox-empty-tmpdir");
    const fs::path shortTrace = folder.Write("short.trace", std::string("HostInitScreen 0 0\n"));
    const fs::path trace = folder.Path() / "trace.txt";
    const Ending ending = RunRunner({"--keys", "none", "--trace", trace.string()},
                                    {{"TMPDIR", ""}, {"LUMIVARD_DOSBOX", FakeDosbox(folder, shortTrace).c_str()}},
                                    std::chrono::seconds(30));
    EXPECT_EQ(ending.status, 0) << ending.err;
    EXPECT_EQ(test::ReadText(trace), "HostInitScreen 0 0\n");
}

// A TMPDIR without room for the run: one line that says so and how much the run needs there,
// before DOSBox starts where what it needs is known (drive D:, the frame file), and when the
// folder fills up while DOSBox runs (a trace without a limit). The folder is a small file
// system of the test's own, in a mount namespace where the machine lets the test make one.
TEST(DosboxRunner, AFullTemporaryFolderIsSaidWithWhatTheRunNeeds)
{
    if (std::system("unshare -rm true 2>/dev/null") != 0) {
        GTEST_SKIP() << "no mount namespace can be made here (unshare -rm)";
    }
    test::TempFolder folder("lumivard-dosbox-full");
    const fs::path small = folder.Path() / "small";
    fs::create_directory(small);
    const fs::path out = folder.Path() / "out";
    fs::create_directory(out);
    const auto run = [&](const std::string& arguments) {
        const std::string command = "unshare -rm sh -c " +
                                    test::ShellWord("mount -t tmpfs -o size=300k tmpfs " + test::ShellWord(small.string()) +
                                                    " && TMPDIR=" + test::ShellWord(small.string()) + " exec " +
                                                    test::ShellWord(LUMIVARD_DOSBOX_RUNNER) + " " + arguments);
        return test::RunCommand("sh", {"-c", command});
    };
    const std::string shot = test::ShellWord((out / "shot.png").string());
    const test::CommandOutcome before = run("--keys disp --screenshot " + shot);
    EXPECT_EQ(before.status, 2);
    EXPECT_EQ(before.err.rfind("lumivard-dosbox: the temporary folder '" + small.string() +
                                   "' is full: the run needs ",
                               0),
              0u)
        << before.err;
    EXPECT_NE(before.err.find("(drive D:'s image, the frame file)"), std::string::npos) << before.err;
    EXPECT_EQ(std::count(before.err.begin(), before.err.end(), '\n'), 1) << before.err;
    if (!test::OnPath("dosbox")) {
        GTEST_SKIP() << "DOSBox is not installed (scripts/setup.sh installs the dosbox package)";
    }
    const test::CommandOutcome during = run("--keys 'up*200' --trace " + test::ShellWord((out / "trace.txt").string()));
    EXPECT_EQ(during.status, 2);
    EXPECT_NE(during.err.find("lumivard-dosbox: the temporary folder '" + small.string() +
                              "' is full: the run had written "),
              std::string::npos)
        << during.err;
    EXPECT_FALSE(fs::exists(out / "trace.txt"));
}

// A session replays on DOSBox as on the native runner, drawing for drawing: the script's
// language switches reach LUMIFIRM in its key file, and each refresh's frame file becomes a
// drawing.
TEST(DosboxRunner, ReplaysASessionDrawingForDrawingAsTheNativeRunnerDoes)
{
    SKIP_WITHOUT_DOSBOX();
    test::TempFolder folder("lumivard-dosbox");
    const fs::path session = folder.Write("walk.session", test::CompareSessionText());
    const test::TracedOutcome native = test::RunTraced(
        LUMIVARD_NATIVE_RUNNER,
        {"--session", session.string(), "--screenshots", (folder.Path() / "native").string(), "--contact-sheet",
         (folder.Path() / "native.png").string()},
        folder.Path(), "native");
    ASSERT_EQ(native.status, 0) << native.errors;
    const test::CommandOutcome dosbox = test::RunCommand(
        LUMIVARD_DOSBOX_RUNNER, {"--session", session.string(), "--screenshots", (folder.Path() / "dosbox").string(),
                                 "--contact-sheet", (folder.Path() / "dosbox.png").string(), "--screenshot",
                                 (folder.Path() / "last.png").string(), "--trace", "-"});
    ASSERT_EQ(dosbox.status, 0) << dosbox.err;
    EXPECT_EQ(dosbox.err, "");
    test::ExpectSameLines(Comparable(native.trace), Comparable(test::Lines(dosbox.out)), "native", "dosbox");
    test::ExpectSameDrawings(folder.Path() / "native", folder.Path() / "dosbox");
    EXPECT_EQ(test::ReadText(folder.Path() / "native.png"), test::ReadText(folder.Path() / "dosbox.png"));
    // The last drawing is the display as last presented.
    const std::vector<std::string> drawings = test::Names(folder.Path() / "dosbox");
    test::ExpectSamePicture(folder.Path() / "dosbox" / drawings.back(), folder.Path() / "last.png");
}
