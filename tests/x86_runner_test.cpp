// The real-mode program in the emulated processor against the native program: for the same keys,
// card, model and language, lumivard-x86 running lumivard.com must make the same calls, line for
// line of the trace, and leave the same picture as lumivard. And a program that faults or runs
// away ends with status 3 and one line that says where.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "sim/runner/png_writer.h"
#include "testkit/child_process.h"
#include "testkit/run_command.h"
#include "testkit/runner_compare.h"
#include "testkit/temp_folder.h"

namespace fs = std::filesystem;

namespace {

using test::CardKind;

struct Script {
    const char* name;
    std::vector<std::string> arguments;
    CardKind card;
    bool readsPhotos;  // the trace must then show the reader's heap blocks
    std::vector<std::string> shows = {};  // lines the trace must hold
    // Writes the card of a kind only this test knows into the test's folder, before UseCard.
    void (*write)(const test::TempFolder& folder) = nullptr;
};

void WriteHeapLimitsCard(const test::TempFolder& folder);

// The real samples, and beside their folder a plain file named like a photo folder, which the
// folder search finds and the browser passes over. (DOSBox's own FAT code names such a file with
// a trailing dot, so the comparison is lumivard-x86's alone.)
void WriteFolderFileCard(const test::TempFolder& folder)
{
    test::WriteRealSamplesCard(folder.Path() / "card");
    folder.Write("card/DCIM/105CANON", "a file, not a folder");
}

// The scripts both other runners are held to, and the emulator's own: the browser's heap at its
// limit. An empty card holds no photo to read.
std::vector<Script> Scripts()
{
    std::vector<Script> scripts;
    for (const test::CompareScript& run : test::CalculatorScripts()) {
        scripts.push_back({run.name, run.arguments, run.card, false});
    }
    scripts.push_back({"BrowserOnTheSampleCard", {"--keys", "disp,down,down,up,disp"}, CardKind::Sample, true});
    for (const test::CompareScript& run : test::BrowserScripts()) {
        scripts.push_back({run.name, run.arguments, run.card, run.card != CardKind::Empty});
    }
    scripts.push_back({"BrowserAtTheHeapsCapacity", {"--keys", "disp,up,up"}, CardKind::HeapLimits, true,
                       {"HeapAlloc 16370 -> ok", "HeapAlloc 16382 -> none"}, WriteHeapLimitsCard});
    scripts.push_back({"BrowserPassesOverAFileNamedLikeAPhotoFolder", {"--keys", "disp,up,set,disp"}, CardKind::Empty,
                       true, {"DosFindNext -> \"105CANON\""}, WriteFolderFileCard});
    return scripts;
}

// Test names say which script; the rest of a case needs no printing.
void PrintTo(const Script& script, std::ostream* out)
{
    *out << script.name;
}

class SameAsNative : public ::testing::TestWithParam<Script> {};

// A photo in the camera's layout whose IFD0 holds only the Exif IFD's pointer (14 bytes on the
// heap), and whose Exif IFD holds `exifEntries` empty entries (2 + 12 x exifEntries bytes).
std::string PhotoWithExifEntries(unsigned exifEntries)
{
    auto word = [](unsigned value) { return std::string{char(value & 0xFF), char(value >> 8 & 0xFF)}; };
    auto longWord = [&](unsigned value) { return word(value & 0xFFFF) + word(value >> 16); };
    std::string photo = "\xFF\xD8\xFF\xE1" + word(0) + std::string("Exif\0\0", 6);
    photo += "II" + word(42) + longWord(8);                             // TIFF header, file offset 12
    photo += word(1) + word(0x8769) + word(4) + longWord(1) + longWord(26) + longWord(0);  // IFD0
    photo += word(exifEntries) + std::string(12 * exifEntries, '\0');   // the Exif IFD, TIFF offset 26
    return photo + "\xFF\xD9";
}

// Blocks alive at once may add up to the heap's 16384 bytes, not one more: IMG_0001 asks for
// 14 + 16370 bytes, IMG_0002 for 14 + 16382.
void WriteHeapLimitsCard(const test::TempFolder& folder)
{
    folder.Write("card/DCIM/100CANON/IMG_0001.JPG", PhotoWithExifEntries(1364));
    folder.Write("card/DCIM/100CANON/IMG_0002.JPG", PhotoWithExifEntries(1365));
}

// The native run of `arguments` in `folder`, its picture native.png; it must end well.
test::TracedOutcome RunNative(const fs::path& folder, std::vector<std::string> arguments)
{
    arguments.insert(arguments.end(), {"--screenshot", (folder / "native.png").string()});
    return test::RunTraced(LUMIVARD_NATIVE_RUNNER, arguments, folder, "native");
}

// lumivard-x86 on `arguments` with the firmware `variant`: the same trace as `native`, line for
// line, the same picture, and what the native run said, said by lumivard-x86.
void ExpectSameAsNative(const fs::path& folder, std::vector<std::string> arguments,
                        const test::TracedOutcome& native, const std::string& variant)
{
    SCOPED_TRACE("--firmware " + variant);
    const fs::path picture = folder / ("x86-" + variant + ".png");
    arguments.insert(arguments.end(), {"--firmware", variant, "--screenshot", picture.string()});
    const test::TracedOutcome x86 = test::RunTraced(LUMIVARD_X86_RUNNER, arguments, folder, "x86-" + variant);
    ASSERT_EQ(x86.status, 0) << x86.errors;
    EXPECT_EQ(x86.errors, test::SaidBy(native.errors, "lumivard", "lumivard-x86"));
    test::ExpectSameLines(native.trace, x86.trace, "native", "x86");
    test::ExpectSamePicture(folder / "native.png", picture);
}

TEST_P(SameAsNative, TraceAndPicture)
{
    const Script& script = GetParam();
    test::TempFolder folder("lumivard-x86");
    std::vector<std::string> arguments = script.arguments;
    if (script.write != nullptr) {
        ASSERT_NO_FATAL_FAILURE(script.write(folder));
    }
    ASSERT_NO_FATAL_FAILURE(test::UseCard(script.card, folder.Path() / "card", &arguments));
    const test::TracedOutcome native = RunNative(folder.Path(), arguments);
    ASSERT_EQ(native.status, 0) << native.errors;

    // The native run drew and presented a screen, so that equal traces say something.
    ASSERT_NE(std::find(native.trace.begin(), native.trace.end(), "HostRefresh 0"), native.trace.end());
    const bool heapTraced = std::any_of(native.trace.begin(), native.trace.end(), [](const std::string& line) {
        return line.rfind("HeapAlloc ", 0) == 0;
    });
    EXPECT_EQ(heapTraced, script.readsPhotos);
    for (const std::string& line : script.shows) {
        EXPECT_NE(std::find(native.trace.begin(), native.trace.end(), line), native.trace.end()) << line;
    }

    // On the usual firmware, and on one that changes every register and flag that a far routine
    // need not keep, whenever it may.
    for (const char* variant : {"usual", "changes-registers"}) {
        ExpectSameAsNative(folder.Path(), arguments, native, variant);
    }
}

INSTANTIATE_TEST_SUITE_P(Scripts, SameAsNative, ::testing::ValuesIn(Scripts()),
                         [](const ::testing::TestParamInfo<Script>& script) { return std::string(script.param.name); });

// What a firmware may do that the usual stand-in does not, and the program copes with: it is
// called as on the usual firmware, trace for trace and picture for picture. (The firmware that
// changes the registers runs every script above.)
struct VariantCase {
    const char* variant;
    const char* keys;
    bool folderIsAFile;  // DCIM's only ???CANON entry is a file: every scan searches one block
};

TEST(X86Runner, CopesWithAFirmwareThatMovesWhatItMayMove)
{
    const VariantCase cases[] = {
        // The entry point moves before the first fill: every fill goes through the table.
        {"moves-fill-entry", "none,up,disp,down,set", false},
        // Each drawing ends with the firmware's own transfer area set: each scan must set its own.
        {"own-transfer-area", "none,disp,disp,disp", true},
        {"own-transfer-area", "none,disp,up,disp,disp", false},
    };
    for (const VariantCase& c : cases) {
        SCOPED_TRACE(std::string(c.variant) + " with " + c.keys);
        test::TempFolder folder("lumivard-x86-variant");
        std::vector<std::string> arguments = {"--keys", c.keys};
        if (c.folderIsAFile) {
            folder.Write("card/DCIM/100CANON", "a file, not a folder");
            arguments.insert(arguments.end(), {"--card", (folder.Path() / "card").string()});
        } else {
            ASSERT_NO_FATAL_FAILURE(test::UseCard(CardKind::Sample, folder.Path() / "card", &arguments));
        }
        const test::TracedOutcome native = RunNative(folder.Path(), arguments);
        ASSERT_EQ(native.status, 0) << native.errors;
        ASSERT_GT(std::count(native.trace.begin(), native.trace.end(), "HostRefresh 0"), 1);
        ExpectSameAsNative(folder.Path(), arguments, native, c.variant);
    }
}

TEST(X86Runner, WithoutInterruptFFTheProgramSaysItNeedsTheFirmwareAndEnds)
{
    test::TempFolder folder("lumivard-x86-no-firmware");
    const test::TracedOutcome outcome = test::RunTraced(
        LUMIVARD_X86_RUNNER, {"--keys", "none,disp", "--firmware", "no-interrupt-ff"}, folder.Path(), "run");
    EXPECT_EQ(outcome.status, 1) << outcome.errors;
    EXPECT_EQ(outcome.errors, "lumivard: needs the camera's firmware (interrupt FFh), which this machine lacks\n");
    EXPECT_TRUE(outcome.trace.empty()) << "the program called the firmware or DOS: " << outcome.trace.front();
}

struct Program {
    const char* name;
    std::vector<unsigned char> bytes;  // the .COM, loaded at 1000:0100
    std::vector<std::string> extraArguments;
    int status;
    std::vector<std::string> said;  // what its one line of standard error holds
};

const Program Programs[] = {
    {"InvalidOpcode", {0x0F, 0x0B}, {}, 3, {"program fault at 1000:0100", "invalid opcode"}},
    {"DivisionByZero", {0x31, 0xC0, 0xF7, 0xF0}, {}, 3, {"program fault at 1000:0102", "divide error"}},
    {"JumpToItself", {0xEB, 0xFE}, {}, 3, {"program fault at 1000:0100", "forever"}},
    {"LoopWithoutCalls", {0x40, 0xEB, 0xFD}, {"--instruction-limit", "100000"}, 3,
     {"program fault at 1000:010", "100000 instructions without calling the firmware or DOS"}},
    {"JumpIntoNowhere", {0xEA, 0x00, 0x00, 0x00, 0x20}, {}, 3,
     {"program fault at 2000:0000", "memory that holds no code"}},
    {"FarCallToAnEmptySlot", {0x9A, 0x00, 0x00, 0x00, 0xF1}, {}, 3,
     {"program fault at F100:0000 (a far call that returns to 1000:0105)", "table 0 slot 0, which offers no service"}},
    {"UnansweredInterrupt", {0xCD, 0x10}, {}, 3, {"program fault at 1000:0100", "interrupt 10h"}},
    {"UnansweredDosFunction", {0xB4, 0x09, 0xCD, 0x21}, {}, 3,
     {"program fault at 1000:0102", "interrupt 21h function 09h"}},
    {"FarReturnNobodyWaitsFor", {0x68, 0x00, 0xF3, 0x68, 0x00, 0x0F, 0xCB}, {}, 3,
     {"program fault at F300:0F00", "had not called it"}},
    {"ExitWithStatusFive", {0xB8, 0x05, 0x4C, 0xCD, 0x21}, {}, 5, {}},
    // mov dx, 010Dh; mov ax, 3D00h; int 21h; mov ax, 4C00h; int 21h; then the path at 010Dh.
    {"EndsHoldingAFile",
     {0xBA, 0x0D, 0x01, 0xB8, 0x00, 0x3D, 0xCD, 0x21, 0xB8, 0x00, 0x4C, 0xCD, 0x21,
      'D', ':', '\\', 'D', 'C', 'I', 'M', '\\', '1', '0', '0', 'C', 'A', 'N', 'O', 'N', '\\',
      'I', 'M', 'G', '_', '0', '1', '0', '1', '.', 'J', 'P', 'G', 0},
     {}, 3, {"program fault: it ended with 1 files open"}},
    {"NearReturnToTheProgramSegmentPrefix", {0xC3}, {}, 0, {}},
};

// Map lines as ld.lld writes them (VMA, LMA, size, alignment, name) for the heap functions, at
// offsets that a hand-made program never runs.
const char HeapAllocateLine[] = "    ff00     ff00       10     1                 HeapAllocate\n";
const char HeapReleaseLine[] = "    ff10     ff10       10     1                 HeapRelease\n";

void PrintTo(const Program& program, std::ostream* out)
{
    *out << program.name;
}

class HandMadeProgram : public ::testing::TestWithParam<Program> {};

TEST_P(HandMadeProgram, EndsWithItsStatusAndSaysWhere)
{
    const Program& program = GetParam();
    test::TempFolder folder("lumivard-x86-com");
    const fs::path com = folder.Write("PROGRAM.COM", std::string(program.bytes.begin(), program.bytes.end()));
    folder.Write("PROGRAM.map", std::string(HeapAllocateLine) + HeapReleaseLine);
    std::vector<std::string> arguments = {"--program", com.string(), "--keys", "none"};
    arguments.insert(arguments.end(), program.extraArguments.begin(), program.extraArguments.end());

    const test::TracedOutcome outcome = test::RunTraced(LUMIVARD_X86_RUNNER, arguments, folder.Path(), "run");
    EXPECT_EQ(outcome.status, program.status) << outcome.errors;
    if (program.said.empty()) {
        EXPECT_EQ(outcome.errors, "");
        return;
    }
    EXPECT_EQ(std::count(outcome.errors.begin(), outcome.errors.end(), '\n'), 1) << outcome.errors;
    for (const std::string& part : program.said) {
        EXPECT_NE(outcome.errors.find(part), std::string::npos) << "'" << part << "' in: " << outcome.errors;
    }
}

INSTANTIATE_TEST_SUITE_P(Programs, HandMadeProgram, ::testing::ValuesIn(Programs),
                         [](const ::testing::TestParamInfo<Program>& program) { return std::string(program.param.name); });

// A program that loops while it calls the firmware: the instruction limit never ends it, the
// trace limit must. mov ah, 1; int 0FFh; mov bx, dx; call far [bx + 4 x 20] (HostGetLanguage);
// jmp back to the start.
TEST(X86Runner, AProgramThatLoopsCallingTheFirmwareEndsAtTheTraceLimit)
{
    test::TempFolder folder("lumivard-x86-loop");
    const fs::path com =
        folder.Write("LOOP.COM", std::string("\xB4\x01\xCD\xFF\x89\xD3\xFF\x5F\x50\xEB\xF5"));
    const test::TracedOutcome outcome = test::RunTraced(
        LUMIVARD_X86_RUNNER, {"--program", com.string(), "--keys", "none", "--trace-limit", "100000"}, folder.Path(),
        "run");
    EXPECT_EQ(outcome.status, 3) << outcome.errors;
    EXPECT_EQ(std::count(outcome.errors.begin(), outcome.errors.end(), '\n'), 1) << outcome.errors;
    EXPECT_NE(outcome.errors.find("the trace would pass its limit of 100000 bytes"), std::string::npos)
        << outcome.errors;
    // Whole lines up to the limit, and not one more.
    const std::string line = "HostGetLanguage -> 0";
    EXPECT_EQ(outcome.trace.size(), 100000 / (line.size() + 1));
    EXPECT_EQ(std::count(outcome.trace.begin(), outcome.trace.end(), line),
              static_cast<long>(outcome.trace.size()));
}

// The instruction limit starts again at every firmware call, far calls alone included: a
// program that runs 53 instructions between its calls runs on under a limit of 1000 until its
// trace is full. mov ah, 1; int 0FFh; mov si, dx (the table, in a register the firmware keeps);
// then, the interrupt behind it, for ever: call far [si + 4 x 20] (HostGetLanguage); mov cx, 50;
// loop $; jmp back to the call.
TEST(X86Runner, TheInstructionLimitStartsAgainAtEveryFarCall)
{
    test::TempFolder folder("lumivard-x86-far-loop");
    const fs::path com = folder.Write(
        "LOOP.COM", std::string("\xB4\x01\xCD\xFF\x89\xD6\xFF\x5C\x50\xB9\x32\x00\xE2\xFE\xEB\xF6", 16));
    const test::TracedOutcome outcome = test::RunTraced(
        LUMIVARD_X86_RUNNER,
        {"--program", com.string(), "--keys", "none", "--instruction-limit", "1000", "--trace-limit", "20000"},
        folder.Path(), "run");
    EXPECT_EQ(outcome.status, 3) << outcome.errors;
    EXPECT_NE(outcome.errors.find("the trace would pass its limit of 20000 bytes"), std::string::npos)
        << outcome.errors;
    EXPECT_GT(outcome.trace.size(), 900u);
}

// The instruction limit takes every number from 1 to the largest of 64 bits: 1 ends the program
// within its first instructions, the largest lets it run to its end. (0 and the numbers past 64 bits
// are refused in BadArgumentsGetOneLineAndStatusTwo.)
TEST(X86Runner, TheInstructionLimitTakesOneToTheLargest64BitNumber)
{
    test::TempFolder folder("lumivard-x86-limit-bounds");
    const struct {
        const char* limit;
        int status;
        const char* said;
    } cases[] = {
        {"1", 3, "program fault at 1000:01"},
        {"0x1", 3, "the program ran 1 instructions without calling the firmware or DOS"},
        {"18446744073709551615", 0, ""},
        {"0xffffffffffffffff", 0, ""},
    };
    for (const auto& c : cases) {
        const test::TracedOutcome outcome = test::RunTraced(
            LUMIVARD_X86_RUNNER, {"--keys", "none", "--instruction-limit", c.limit}, folder.Path(), "run");
        EXPECT_EQ(outcome.status, c.status) << c.limit << ": " << outcome.errors;
        if (c.status == 0) {
            EXPECT_EQ(outcome.errors, "") << c.limit;
        } else {
            EXPECT_NE(outcome.errors.find(c.said), std::string::npos) << c.limit << ": " << outcome.errors;
        }
    }
}

TEST(X86Runner, RefusesAMapThatLacksAHeapFunction)
{
    struct MapCase {
        std::string map;
        const char* missing;
    };
    const MapCase cases[] = {
        {"", "lists no HeapAllocate"},
        {HeapReleaseLine, "lists no HeapAllocate"},
        {HeapAllocateLine, "lists no HeapRelease"},
        // The names a C++ compiler would give them without C linkage.
        {"    ff00     ff00       10     1                 _Z12HeapAllocatej\n"
         "    ff10     ff10       10     1                 _Z11HeapReleasePv\n",
         "lists no HeapAllocate"},
    };
    test::TempFolder folder("lumivard-x86-map");
    const fs::path com = folder.Write("PROGRAM.COM", std::string(1, '\xC3'));
    for (const MapCase& c : cases) {
        folder.Write("PROGRAM.map", c.map);
        const test::TracedOutcome outcome =
            test::RunTraced(LUMIVARD_X86_RUNNER, {"--program", com.string(), "--keys", "none"}, folder.Path(), "run");
        EXPECT_EQ(outcome.status, 2) << c.map;
        EXPECT_EQ(outcome.errors.rfind("lumivard-x86: " + (folder.Path() / "PROGRAM.map").string(), 0), 0u)
            << outcome.errors;
        EXPECT_EQ(std::count(outcome.errors.begin(), outcome.errors.end(), '\n'), 1) << outcome.errors;
        EXPECT_NE(outcome.errors.find(c.missing), std::string::npos) << c.missing << " in: " << outcome.errors;
        EXPECT_TRUE(outcome.trace.empty()) << "the program ran with a map it cannot trace the heap by";
    }
}

TEST(X86Runner, DescribesTheOptionsItSharesWithLumivardAsLumivardDoes)
{
    test::ExpectSharedOptionsDescribedAsLumivardDoes(LUMIVARD_NATIVE_RUNNER, LUMIVARD_X86_RUNNER, "  --program");
}

TEST(X86Runner, BadArgumentsGetOneLineAndStatusTwo)
{
    test::TempFolder folder("lumivard-x86-arguments");
    const fs::path fifo = folder.Path() / "FIFO.COM";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string empty = folder.Write("EMPTY.COM", std::string()).string();
    const std::string large = folder.Write("LARGE.COM", std::string(65279, '\x90')).string();
    const std::string trace = (folder.Path() / "run.trace").string();
    std::vector<test::BadArguments> cases = {
        {{"--keys", "none", "--program", "/nonexistent/LUMIVARD.COM"},
         "cannot read the program '/nonexistent/LUMIVARD.COM': No such file or directory"},
        {{"--keys", "none", "--instruction-limit", "0"}, "--instruction-limit: bad number '0'"},
        {{"--keys", "none", "--instruction-limit", "18446744073709551616"},
         "--instruction-limit: bad number '18446744073709551616'"},
        {{"--keys", "none", "--instruction-limit", "0x10000000000000000"},
         "--instruction-limit: bad number '0x10000000000000000'"},
        // A regular file of 1 to 65,278 bytes, and nothing else: a device, a folder or a FIFO is
        // refused as what it is, without reading it or waiting for it.
        {{"--keys", "none", "--program", empty}, "holds 1 to 65278 bytes, not 0"},
        {{"--keys", "none", "--program", large}, "holds 1 to 65278 bytes, not 65279"},
        {{"--keys", "none", "--program", "/dev/null"}, "cannot read the program '/dev/null': it is a device, not a file"},
        {{"--keys", "none", "--program", "/dev/zero"}, "cannot read the program '/dev/zero': it is a device, not a file"},
        {{"--keys", "none", "--program", folder.Path().string()}, "': it is a folder"},
        {{"--keys", "none", "--program", fifo.string()}, "': it is a FIFO, not a file"},
        {{"--keys", "none", "--scale", "2"}, "lumivard-x86 has none"},
        {{"--trace", "-"}, "give --keys"},
        {{"--keys", "none", "--firmware", "kind"}, "--firmware: unknown variant 'kind'"},
        // The profile goes where no other output goes, however that is named.
        {{"--keys", "none", "--profile", trace, "--trace", trace}, "--trace and --profile name the same file"},
        {{"--keys", "none", "--profile", "-", "--screenshot", "-"},
         "--screenshot and --profile cannot both write to standard output"},
        {{"--keys", "none", "--profile", "-", "--screenshot", "/dev/stdout"},
         "--screenshot and --profile name the same file: '/dev/stdout' and standard output"},
        {{"--keys", "none", "--profile", "/proc/self/fd/1", "--screenshot", "-"},
         "--screenshot and --profile name the same file: standard output and '/proc/self/fd/1'"},
    };
    // The rows every runner shares, then its own; a runner that waits for a FIFO's writer is
    // ended by RunCommand's time limit and fails, not hangs, the test.
    const std::vector<test::BadArguments> shared = test::SharedBadArguments();
    cases.insert(cases.begin(), shared.begin(), shared.end());
    test::ExpectEachRefusedInOneLine(LUMIVARD_X86_RUNNER, "lumivard-x86", cases);
}

// A signal that ends a run leaves no temporary file beside any output, the profile's included.
TEST(X86Runner, ASignalLeavesNoTemporaryFileBesideTheOutputs)
{
    test::ExpectEachSignalLeavesTheOutputsAsTheyWere(
        LUMIVARD_X86_RUNNER, {{"--trace", "trace.txt"}, {"--screenshot", "shot.png"}, {"--profile", "profile.txt"}});
}

TEST(X86Runner, AFileThatIsNoProgramGetsOneLine)
{
    test::TempFolder folder("lumivard-x86-no-program");
    const fs::path text = folder.Write("NOTES.COM", std::string("a note, not a program\n"));
    const test::CommandOutcome outcome =
        test::RunCommand(LUMIVARD_X86_RUNNER, {"--program", text.string(), "--keys", "none"});
    EXPECT_EQ(outcome.status, 3);
    EXPECT_EQ(std::count(outcome.err.begin(), outcome.err.end(), '\n'), 1) << outcome.err;
    EXPECT_NE(outcome.err.find("program fault at 1000:"), std::string::npos) << outcome.err;
}

TEST(X86Runner, AFaultLeavesTheScreenshotsPathAsItWasAndKeepsTheTrace)
{
    test::TempFolder folder("lumivard-x86-fault-outputs");
    const fs::path program = folder.Write("FOREVER.COM", std::string("\xEB\xFE"));  // jmp $
    const fs::path old = folder.Write("old.png", std::string("an older picture"));
    for (const fs::path& shot : {folder.Path() / "new.png", old}) {
        const fs::path trace = folder.Path() / "trace.txt";
        fs::remove(trace);
        const test::CommandOutcome outcome = test::RunCommand(
            LUMIVARD_X86_RUNNER, {"--program", program.string(), "--keys", "disp", "--screenshot", shot.string(),
                                  "--trace", trace.string()});
        EXPECT_EQ(outcome.status, 3) << outcome.err;
        EXPECT_NE(outcome.err.find("forever"), std::string::npos) << outcome.err;
        // What the run traced before the fault is kept; the screenshot was never taken.
        EXPECT_TRUE(fs::exists(trace));
        EXPECT_EQ(fs::exists(shot), shot == old) << shot;
    }
    EXPECT_TRUE(test::ReadText(old) == "an older picture");
    // The program, the old picture and the trace: no temporary file is left behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.Path()), fs::directory_iterator()), 3);
}

// A writer that waits on a FIFO for a reader to open it, in a process of its own: whether it is
// still waiting tells whether anything opened the FIFO.
class WaitingWriter {
public:
    explicit WaitingWriter(const fs::path& fifo) : fifo_(fifo), pid_(::fork())
    {
        if (pid_ == 0) {
            ::close(::open(fifo.c_str(), O_WRONLY));
            ::_exit(0);
        }
    }
    ~WaitingWriter()
    {
        // Released now, if it waits still.
        ::close(::open(fifo_.c_str(), O_RDONLY | O_NONBLOCK));
        ::waitpid(pid_, nullptr, 0);
    }
    WaitingWriter(const WaitingWriter&) = delete;
    WaitingWriter& operator=(const WaitingWriter&) = delete;

    bool Waiting() const { return pid_ > 0 && ::waitpid(pid_, nullptr, WNOHANG) == 0; }

private:
    fs::path fifo_;
    pid_t pid_;
};

// What lumivard-x86 reads of the host besides the card: the program, the linker's map beside it
// and a font named for the run. Each is read only when it is a regular file of a size its reader
// takes: a FIFO is refused without being opened (a writer that waits on it is not released), a
// map that is a link to /dev/zero or a file of 1 GiB is not read. A map that cannot be read
// leaves the heap blocks untraced, as one that is not there does.
TEST(X86Runner, ReadsItsProgramMapAndFontOnlyWhenEachIsARegularFileOfItsSize)
{
    test::TempFolder folder("lumivard-x86-host-files");
    const fs::path fifo = folder.Path() / "FIFO.COM";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    fs::copy_file(LUMIVARD_DOS_PROGRAM, folder.Path() / "PIPED.COM");
    ASSERT_EQ(::mkfifo((folder.Path() / "PIPED.map").c_str(), 0600), 0);
    fs::copy_file(LUMIVARD_DOS_PROGRAM, folder.Path() / "ZERO.COM");
    fs::create_symlink("/dev/zero", folder.Path() / "ZERO.map");
    fs::copy_file(LUMIVARD_DOS_PROGRAM, folder.Path() / "HUGE.COM");
    std::ofstream(folder.Path() / "HUGE.map").close();
    fs::resize_file(folder.Path() / "HUGE.map", std::uintmax_t{1} << 30);
    const std::string trace = (folder.Path() / "trace.txt").string();
    const struct {
        std::vector<std::string> arguments;
        const char* font;  // LUMIVARD_FONT
        fs::path waitedOn;  // a FIFO that a writer waits on
        int status;
        std::string said;
    } cases[] = {
        {{"--program", fifo.string()}, nullptr, fifo, 2,
         "lumivard-x86: cannot read the program '" + fifo.string() + "': it is a FIFO, not a file\n"},
        {{}, fifo.c_str(), fifo, 2, "lumivard-x86: cannot use the font '" + fifo.string() + "': it is a FIFO, not a file\n"},
        {{"--program", (folder.Path() / "PIPED.COM").string()}, nullptr, folder.Path() / "PIPED.map", 0,
         "lumivard-x86: cannot read the symbol map '" + (folder.Path() / "PIPED.map").string() +
             "' (it is a FIFO, not a file): heap blocks are not traced\n"},
        {{"--program", (folder.Path() / "ZERO.COM").string()}, nullptr, {}, 0,
         "lumivard-x86: cannot read the symbol map '" + (folder.Path() / "ZERO.map").string() +
             "' (it is a device, not a file): heap blocks are not traced\n"},
        {{"--program", (folder.Path() / "HUGE.COM").string()}, nullptr, {}, 0,
         "lumivard-x86: cannot read the symbol map '" + (folder.Path() / "HUGE.map").string() +
             "' (it holds 1073741824 bytes, more than a program's map): heap blocks are not traced\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.said);
        std::optional<WaitingWriter> writer;
        if (!c.waitedOn.empty()) {
            writer.emplace(c.waitedOn);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        std::vector<std::string> arguments = {"--keys", "none", "--trace", trace};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        test::ChildProcess runner(LUMIVARD_X86_RUNNER, test::WithTraceLimit(arguments),
                                  {"/dev/null", folder.Path() / "err"}, {{"LUMIVARD_FONT", c.font}});
        ASSERT_TRUE(runner.WaitFor(test::CommandTimeoutSeconds));
        EXPECT_EQ(runner.ExitStatus(), c.status);
        EXPECT_EQ(test::ReadText(folder.Path() / "err"), c.said);
        if (writer) {
            EXPECT_TRUE(writer->Waiting()) << "the FIFO was opened";
        }
    }
}

}  // namespace

// A session replays on the real-mode program as on the native one, drawing for drawing, and
// the contact sheets of the two are the same file.
TEST(X86Runner, ReplaysASessionDrawingForDrawingAsTheNativeRunnerDoes)
{
    test::TempFolder folder("lumivard-x86");
    const fs::path session = folder.Write("walk.session", test::CompareSessionText());
    std::vector<test::TracedOutcome> runs;
    for (const char* runner : {LUMIVARD_NATIVE_RUNNER, LUMIVARD_X86_RUNNER}) {
        const std::string name = runner == std::string(LUMIVARD_NATIVE_RUNNER) ? "native" : "x86";
        runs.push_back(test::RunTraced(runner,
                                       {"--session", session.string(), "--screenshots", (folder.Path() / name).string(),
                                        "--contact-sheet", (folder.Path() / (name + ".png")).string()},
                                       folder.Path(), name));
        ASSERT_EQ(runs.back().status, 0) << runs.back().errors;
        EXPECT_EQ(runs.back().errors, "");
    }
    test::ExpectSameLines(runs[0].trace, runs[1].trace, "native", "x86");
    test::ExpectSameDrawings(folder.Path() / "native", folder.Path() / "x86");
    EXPECT_EQ(test::ReadText(folder.Path() / "native.png"), test::ReadText(folder.Path() / "x86.png"));
}
