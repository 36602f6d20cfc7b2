// LUMIFIRM.COM, the firmware stand-in for DOS PCs, on a real DOS (DOSBox, headless), given what a
// user or a runaway program may give it: bad switches and files, programs that are no programs,
// two switches that name one file, a command line longer than DOS passes on, key scripts of
// every line end and of random bytes, and programs that call DOS or the firmware without end.
// Whatever it is given, it ends with one line and its own exit status, the interrupt vectors as
// they were, the files it was given as they were, and the current drive and folder as it found
// them.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <initializer_list>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "firmware/keyboard.h"
#include "firmware/lumifirm_protocol.h"
#include "firmware/settings.h"
#include "platform/buttons.h"
#include "platform/dos.h"
#include "platform/service_tables.h"
#include "sim/dosbox/dosbox_files.h"
#include "testkit/run_command.h"
#include "testkit/runner_compare.h"
#include "testkit/temp_folder.h"

namespace fs = std::filesystem;

namespace {

std::string Bytes(std::initializer_list<int> bytes)
{
    std::string text;
    for (const int b : bytes) {
        text += static_cast<char>(b);
    }
    return text;
}

// VECTORS.COM: writes the far addresses in the vectors of interrupts 21h and FFh, 8 bytes, to
// C:\VEC.BIN.
std::string VectorsProgram()
{
    std::string code;
    std::vector<std::pair<std::size_t, int>> fixups;  // where, which address: 0 name, 1..4 vectors
    auto emit = [&](std::initializer_list<int> bytes) { code += Bytes(bytes); };
    auto address = [&](int which) {
        fixups.emplace_back(code.size(), which);
        emit({0, 0});
    };
    emit({0xB8, 0x21, 0x35, 0xCD, 0x21});  // mov ax, 3521h; int 21h
    emit({0x89, 0x1E}), address(1);        // mov [v], bx
    emit({0x8C, 0x06}), address(2);        // mov [v+2], es
    emit({0xB8, 0xFF, 0x35, 0xCD, 0x21});  // mov ax, 35FFh; int 21h
    emit({0x89, 0x1E}), address(3);
    emit({0x8C, 0x06}), address(4);
    emit({0xB4, 0x3C, 0x31, 0xC9, 0xBA}), address(0);            // create C:\VEC.BIN
    emit({0xCD, 0x21, 0x89, 0xC3, 0xB4, 0x40, 0xB9, 0x08, 0x00, 0xBA}), address(1);  // write 8 bytes
    emit({0xCD, 0x21, 0xB4, 0x3E, 0xCD, 0x21, 0xB8, 0x00, 0x4C, 0xCD, 0x21});       // close, end
    const std::size_t name = 0x100 + code.size();
    code += std::string("C:\\VEC.BIN") + '\0';
    const std::size_t vectors = 0x100 + code.size();
    code += std::string(8, '\0');
    for (const auto& [at, which] : fixups) {
        const std::size_t value = which == 0 ? name : vectors + 2 * static_cast<std::size_t>(which - 1);
        code[at] = static_cast<char>(value & 0xFF);
        code[at + 1] = static_cast<char>(value >> 8);
    }
    return code;
}

// Calls DOS without end: function 30h, DOS's version, which the trace shows as "DosFunction 48".
std::string DosLoopProgram()
{
    return Bytes({0xB4, 0x30, 0xCD, 0x21,  // mov ah, 30h; int 21h
                  0xEB, 0xFA});            // jmp back to the mov
}

// Asks interrupt FFh for the input table and calls HostGetModelCode from it without end.
std::string FirmwareLoopProgram()
{
    const std::uint16_t entry = EntryOffsetOf(HostGetModelCodeOperation);
    return Bytes({0xB4, InputTable, 0xCD, 0xFF,                   // mov ah, table; int FFh: DS:DX
                  0x89, 0xD6,                                     // mov si, dx
                  0xFF, 0x9C, entry & 0xFF, entry >> 8,           // call far [si + entry]
                  0xEB, 0xFA});                                   // jmp back to the call
}

struct Outcome {
    int status = -1;                // LUMIFIRM's exit status (9 for anything above), -1: see error
    std::string error;              // why DOSBox did not finish
    std::vector<std::string> said;  // LUMIFIRM's standard output, a line each
    bool vectorsKept = false;       // interrupts 21h and FFh as they were before LUMIFIRM ran
    double seconds = 0;             // DOSBox's whole run
};

// LUMIFIRM's command line with the trace limit every runner a test starts has (testkit/bounds.h),
// when it asks for a trace and gives no limit of its own: a program that loops while it calls
// then ends in seconds, not when DOSBox is given up.
std::string WithTraceSwitch(const std::string& options)
{
    const bool traced = options.find("/T:") != std::string::npos || options.find("/t:") != std::string::npos;
    const bool limited = options.find("/X:") != std::string::npos || options.find("/x:") != std::string::npos;
    return traced && !limited ? options + " /X:" + std::to_string(test::TraceLimitBytes) : options;
}

// A DOS PC in DOSBox. C: holds LUMIFIRM.COM, LUMIVARD.COM, VECTORS.COM and the files a case
// writes, D: the real camera photos as a card.
class DosPc {
public:
    DosPc() : folder_("lumifirm")
    {
        fs::create_directories(folder_.Path() / "c");
        fs::copy_file(LUMIVARD_DOS_FIRMWARE, folder_.Path() / "c" / "LUMIFIRM.COM");
        fs::copy_file(LUMIVARD_DOS_PROGRAM, folder_.Path() / "c" / "LUMIVARD.COM");
        folder_.Write("c/VECTORS.COM", VectorsProgram());
        fs::create_directories(folder_.Path() / "d");
    }

    void WriteCard() { test::WriteRealSamplesCard(folder_.Path() / "d"); }

    // A file of C: holding `bytes`, which Changed() then watches.
    void Write(const std::string& name, const std::string& bytes)
    {
        folder_.Write("c/" + name, bytes);
        written_.emplace_back(name, bytes);
    }
    std::string Read(const std::string& name) const { return test::ReadText(folder_.Path() / "c" / name); }
    std::uintmax_t Size(const std::string& name) const { return fs::file_size(folder_.Path() / "c" / name); }
    fs::path Path(const std::string& name) const { return folder_.Path() / "c" / name; }

    // The files of Write that are no longer what was written.
    std::vector<std::string> Changed() const
    {
        std::vector<std::string> changed;
        for (const auto& [name, bytes] : written_) {
            if (!fs::exists(folder_.Path() / "c" / name) || Read(name) != bytes) {
                changed.push_back(name);
            }
        }
        return changed;
    }

    // Runs `C:\LUMIFIRM options` from a batch file, the batch lines `before` and `after` around
    // it, at most `timeout` seconds.
    Outcome Run(const std::string& options, const std::string& before = "", const std::string& after = "",
                int timeout = 60) const
    {
        // The vectors' files by whole paths: `before` may make another drive current.
        folder_.Write("c/RUN.BAT", "@ECHO OFF\r\nC:\\VECTORS\r\nCOPY C:\\VEC.BIN C:\\BEFORE.BIN > NUL\r\n" +
                                       before + LumifirmLine(options) + after +
                                       "C:\\VECTORS\r\nCOPY C:\\VEC.BIN C:\\AFTER.BIN > NUL\r\n");
        Outcome outcome;
        const auto start = std::chrono::steady_clock::now();
        const bool ran = RunDosbox(timeout, &outcome.error);
        outcome.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (ran) {
            ReadOutcome("", &outcome);
        }
        return outcome;
    }

    // Runs LUMIFIRM once for each of `options` in turn, all in one DOSBox: case n in its own
    // folder of C:, Folder(n), which is current while it runs and holds what Write(Folder(n) +
    // "\\NAME", ...) put there; the outcomes in the same order. One DOSBox for a table of cases,
    // as DOSBox takes some tenths of a second of processor time to start.
    std::vector<Outcome> RunEach(const std::vector<std::string>& options, int timeout = 120) const
    {
        std::string batch = "@ECHO OFF\r\n";
        for (std::size_t n = 0; n < options.size(); ++n) {
            const std::string folder = Folder(n);
            const std::string caseBatch = "CASE" + folder.substr(1) + ".BAT";
            folder_.Write("c/" + caseBatch,
                          "@ECHO OFF\r\nCD \\" + folder + "\r\nC:\\VECTORS\r\nCOPY C:\\VEC.BIN BEFORE.BIN > NUL\r\n" +
                              LumifirmLine(options[n]) +
                              "COPY C:\\MESSAGE.TXT MESSAGE.TXT > NUL\r\nCOPY C:\\STATUS.TXT STATUS.TXT > NUL\r\n"
                              "C:\\VECTORS\r\nCOPY C:\\VEC.BIN AFTER.BIN > NUL\r\nCD \\\r\n");
            batch += "CALL C:\\" + caseBatch + "\r\n";
        }
        folder_.Write("c/RUN.BAT", batch);
        std::string error;
        const bool ran = RunDosbox(timeout, &error);
        std::vector<Outcome> outcomes(options.size());
        for (std::size_t n = 0; n < options.size(); ++n) {
            outcomes[n].error = ran ? "" : error;
            if (ran) {
                ReadOutcome(Folder(n) + "/", &outcomes[n]);
            }
        }
        return outcomes;
    }

    // Case n's folder of C: for RunEach.
    static std::string Folder(std::size_t n) { return "C" + std::to_string(100 + n).substr(1); }

    std::string videoCard = "svga_s3";  // DOSBox's machine setting

private:
    // The batch lines that run LUMIFIRM with `options` and keep its status and message.
    static std::string LumifirmLine(const std::string& options)
    {
        return sim::StatusBatchText("C:\\LUMIFIRM " + WithTraceSwitch(options));
    }

    // DOSBox on C: and D: with RUN.BAT, for at most `timeout` seconds; false with why in `error`.
    bool RunDosbox(int timeout, std::string* error) const
    {
        sim::DosboxRun run;
        run.drive = folder_.Path() / "c";
        run.card = folder_.Path() / "d";
        run.videoCard = videoCard;
        folder_.Write("dosbox.conf", sim::ConfigurationText(run));
        return sim::RunDosbox("dosbox", folder_.Path() / "dosbox.conf", folder_.Path(), true, timeout, error) >= 0;
    }

    // What a run left in the folder `at` of C: ("" for its root, "C07/" for a case's): LUMIFIRM's
    // status and lines, and whether the vectors after it are those before.
    void ReadOutcome(const std::string& at, Outcome* outcome) const
    {
        const std::string status = Read(at + "STATUS.TXT");
        outcome->status = status.size() == 3 ? status[0] - '0' : -1;
        for (std::string line : test::Lines(Read(at + "MESSAGE.TXT"))) {
            if (!line.empty() && line.back() == '\r') {
                line.pop_back();
            }
            outcome->said.push_back(line);
        }
        const std::string vectors = Read(at + "BEFORE.BIN");
        outcome->vectorsKept = vectors.size() == 8 && Read(at + "AFTER.BIN") == vectors;
    }

    test::TempFolder folder_;
    std::vector<std::pair<std::string, std::string>> written_;
};

bool StartsWith(const std::string& text, const std::string& prefix)
{
    return text.rfind(prefix, 0) == 0;
}

// The lines of a trace that say what a poll gave the program.
std::vector<std::string> Polls(const std::string& trace)
{
    std::vector<std::string> polls;
    for (const std::string& line : test::Lines(trace)) {
        if (StartsWith(line, "HostPollInput -> ")) {
            polls.push_back(line.substr(17));
        }
    }
    return polls;
}

struct BadInput {
    const char* name;
    std::string options;  // LUMIFIRM's command line
    const char* says;     // a part of its one line, which starts "lumifirm: "
    const char* videoCard = "svga_s3";
};

std::vector<BadInput> BadInputs()
{
    return {
        {"NoProgramFile", "/P:C:\\NONE.COM", "lumifirm: cannot read the program 'C:\\NONE.COM'"},
        {"AnUnreadableKeyScript", "/P:C:\\LUMIVARD.COM /K:C:\\NONE.TXT",
         "lumifirm: cannot read the key script 'C:\\NONE.TXT'"},
        {"AProgramThatDoesNotStart", "/P:C:\\BAD.EXE", "lumifirm: the program 'C:\\BAD.EXE' did not start (DOS error 8)"},
        {"NoVesaModes", "/P:C:\\LUMIVARD.COM", "lumifirm: the video card offers no VESA modes", "vgaonly"},
        {"ABadOption", "/P:C:\\LUMIVARD.COM /Q:1", "lumifirm: bad option '/Q:1'"},
        {"ABadNumber", "/M:0x10000", "lumifirm: bad option '/M:0x10000'"},
        {"ALanguagePast16Bits", "/L:65536", "lumifirm: bad option '/L:65536'"},
        // The program: a file of 1 to 65,278 bytes that is not all text, and no device.
        {"AProgramTooLongForACom", "/P:C:\\BIG.COM",
         "lumifirm: the program 'C:\\BIG.COM' holds 70000 bytes, and a program holds 1 to 65278"},
        {"AnEmptyProgram", "/P:C:\\EMPTY.COM",
         "lumifirm: the program 'C:\\EMPTY.COM' holds 0 bytes, and a program holds 1 to 65278"},
        {"ATextFileAsTheProgram", "/P:C:\\README.TXT", "lumifirm: the program 'C:\\README.TXT' is a text file"},
        {"NulAsTheProgram", "/P:NUL", "NUL' is a device, not a file"},
        {"ConAsTheProgram", "/P:con", "CON' is a device, not a file"},
        {"AuxAsTheProgram", "/P:AUX", "AUX' is a device, not a file"},
        {"PrnAsTheProgram", "/P:PRN", "PRN' is a device, not a file"},
        {"Com1AsTheProgram", "/P:COM1", "COM1' is a device, not a file"},
        {"Lpt1AsTheProgram", "/P:LPT1", "LPT1' is a device, not a file"},
        {"ADeviceInAFolder", "/P:C:\\NUL.COM", "the program 'C:\\NUL.COM' is a device, not a file"},
        {"ConAsTheKeyScript", "/P:C:\\LUMIVARD.COM /K:CON", "the key script 'C:\\CON' is a device, not a file"},
        {"ADeviceInAFolderAsTheKeyScript", "/P:C:\\LUMIVARD.COM /K:C:\\AUX.TXT",
         "the key script 'C:\\AUX.TXT' is a device, not a file"},
        // Two switches that name one file, however they spell it: nothing is opened for writing.
        {"ProgramAndTraceInOneFile", "/P:C:\\LUMIVARD.COM /T:C:\\LUMIVARD.COM",
         "lumifirm: /P and /T name one file, 'C:\\LUMIVARD.COM'"},
        {"KeysAndTraceInOneFile", "/P:C:\\LUMIVARD.COM /K:C:\\KEYS.TXT /T:keys.txt",
         "lumifirm: /K and /T name one file, 'C:\\KEYS.TXT'"},
        {"ProgramAndFrameInOneFile", "/P:lumivard.com /F:C:\\.\\LUMIVARD.COM",
         "lumifirm: /P and /F name one file, 'C:\\LUMIVARD.COM'"},
        {"TraceAndFrameInOneFile", "/P:C:\\LUMIVARD.COM /K:C:\\KEYS.TXT /T:C:\\TRACE.TXT /F:C:TRACE.TXT",
         "lumifirm: /T and /F name one file, 'C:\\TRACE.TXT'"},
        // DOS takes a trailing dot for no extension at all; its full name keeps it.
        {"TraceAndFrameInOneFileByATrailingDot", "/P:C:\\LUMIVARD.COM /K:C:\\KEYS.TXT /T:C:\\KEEPI /F:C:\\KEEPI.",
         "lumifirm: /T and /F name one file, 'C:\\KEEPI'"},
        // A name that is a device on some PCs and a file on this one (DOSBox has no LPT3).
        {"TraceAndFrameInOneFileNamedLikeADevice", "/P:C:\\LUMIVARD.COM /K:C:\\KEYS.TXT /T:LPT3 /F:lpt3",
         "lumifirm: /T and /F name one file, 'C:\\LPT3'"},
        // DOS passes on 126 characters of a command line: what it cut is said, not dropped.
        {"ACommandLineDosCuts", "/P:C:\\LUMIVARD.COM /K:C:\\KEYS.TXT" + std::string(100, ' ') + "/T:C:\\TRACE.TXT",
         "lumifirm: the command line reaches the 126 characters DOS passes on"},
        {"ATraceLimitOfNothing", "/P:C:\\LUMIVARD.COM /X:0", "lumifirm: bad option '/X:0'"},
        {"ATraceLimitPast32Bits", "/P:C:\\LUMIVARD.COM /X:4294967296", "lumifirm: bad option '/X:4294967296'"},
        {"ATraceLimitNotANumber", "/P:C:\\LUMIVARD.COM /X:64K", "lumifirm: bad option '/X:64K'"},
        {"ARegisterSwitchWithAValue", "/P:C:\\LUMIVARD.COM /R:1", "lumifirm: bad option '/R:1'"},
    };
}

// `text` with every path of C: moved into `folder`: "C:\\X" is "C:\\C07\\X".
std::string InFolder(std::string text, const std::string& folder)
{
    const std::string root = "C:\\";
    for (std::size_t at = text.find(root); at != std::string::npos; at = text.find(root, at + root.size() + folder.size() + 1)) {
        text.insert(at + root.size(), folder + "\\");
    }
    return text;
}

// The files of C: that `changed` names in `folder`.
std::vector<std::string> In(const std::vector<std::string>& changed, const std::string& folder)
{
    std::vector<std::string> in;
    for (const std::string& name : changed) {
        if (StartsWith(name, folder + "/")) {
            in.push_back(name.substr(folder.size() + 1));
        }
    }
    return in;
}

// What the stand-in cannot work with: one line, status 2, the interrupt vectors as they were
// before it ran, and every file it was given as it was. Each case has files of its own in a
// folder of its own, current while it runs, and the cases of one video card share a DOSBox.
TEST(LumifirmBadInput, IsOneLineAndStatusTwoWithVectorsAndFilesKept)
{
    SKIP_WITHOUT_DOSBOX();
    const std::vector<BadInput> cases = BadInputs();
    for (const char* videoCard : {"svga_s3", "vgaonly"}) {
        DosPc pc;
        pc.videoCard = videoCard;
        std::vector<const BadInput*> run;
        std::vector<std::string> options;
        for (const BadInput& item : cases) {
            if (std::string(item.videoCard) != videoCard) {
                continue;
            }
            const std::string folder = DosPc::Folder(run.size());
            pc.Write(folder + "/LUMIVARD.COM", test::ReadText(LUMIVARD_DOS_PROGRAM));
            pc.Write(folder + "/BAD.EXE", "MZ" + std::string(60, '\xFF'));  // an EXE header asking for more than there is
            pc.Write(folder + "/BIG.COM", std::string(70000, '\x90'));
            pc.Write(folder + "/EMPTY.COM", "");
            pc.Write(folder + "/README.TXT",
                     "LUMIVARD.COM is the program; LUMIFIRM.COM starts it.\r\n\tSee docs/dos.md.\r\n\x1A");
            pc.Write(folder + "/KEYS.TXT", "");  // no passes: [menu] at the first poll
            pc.Write(folder + "/TRACE.TXT", "a trace of an earlier run\n");
            run.push_back(&item);
            options.push_back(InFolder(item.options, folder));
        }
        const std::vector<Outcome> outcomes = pc.RunEach(options);
        const std::vector<std::string> changed = pc.Changed();
        for (std::size_t n = 0; n < run.size(); ++n) {
            const BadInput& item = *run[n];
            const Outcome& outcome = outcomes[n];
            SCOPED_TRACE(item.name);
            ASSERT_EQ(outcome.error, "");
            EXPECT_EQ(outcome.status, 2);
            ASSERT_EQ(outcome.said.size(), 1u);
            EXPECT_TRUE(StartsWith(outcome.said[0], "lumifirm: ")) << outcome.said[0];
            EXPECT_NE(outcome.said[0].find(InFolder(item.says, DosPc::Folder(n))), std::string::npos) << outcome.said[0];
            EXPECT_TRUE(outcome.vectorsKept);
            EXPECT_EQ(In(changed, DosPc::Folder(n)), std::vector<std::string>{});
        }
    }
}

// Two switches may both name a device: NUL takes the trace and the frame alike, and the run
// goes to its end.
TEST(LumifirmSwitchFiles, NulTakesTheTraceAndTheFrameAlike)
{
    SKIP_WITHOUT_DOSBOX();
    DosPc pc;
    pc.Write("KEYS.TXT", "");
    const Outcome outcome = pc.Run("/P:C:\\LUMIVARD.COM /K:C:\\KEYS.TXT /T:NUL /F:nul.bin");
    ASSERT_EQ(outcome.error, "");
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.said, std::vector<std::string>{});
}

// The key script's passes reach the program whatever ends its lines: LF, CRLF, CR, blank lines
// and blanks around the fields; DOS's end-of-file mark (1Ah), after which nothing counts, ends
// it as its end does; after the last pass comes [menu], and the program ends.
TEST(LumifirmKeyScript, EveryLineEndEndsALine)
{
    SKIP_WITHOUT_DOSBOX();
    const std::vector<std::string> expected = {"00000000", "00000000", "00000040", "00020000",
                                               "00020000", "00020000", "00000010"};
    const std::pair<const char*, std::string> scripts[] = {
        {"LF", "00000000 2\n00000040 1\n00020000 3\n"},
        {"CRLF", "00000000 2\r\n00000040 1\r\n00020000 3\r\n"},
        {"CR", "00000000 2\r00000040 1\r00020000 3\r"},
        {"mixed, blank lines, no last end", "\r\n  0 2\t\n\n\r40\t 1 \r\n\r00020000  0003"},
        {"an end-of-file mark", "00000000 2\r\n00000040 1\r\n00020000 3\r\n\x1A"},
        {"an end-of-file mark in a line, and bytes after it", "00000000 2\r\n00000040 1\r\n00020000 3\x1Anot a pass\n"},
    };
    static_assert(ButtonDisp == 0x40 && KeyUp == 0x20000 && ButtonMenu == 0x10, "the words above");
    for (const auto& [name, text] : scripts) {
        DosPc pc;
        pc.WriteCard();
        pc.Write("KEYS.TXT", text);
        const Outcome outcome = pc.Run("/P:C:\\LUMIVARD.COM /K:C:\\KEYS.TXT /T:C:\\TRACE.TXT");
        ASSERT_EQ(outcome.error, "") << name;
        EXPECT_EQ(outcome.status, 0) << name;
        EXPECT_EQ(outcome.said, std::vector<std::string>{}) << name;
        EXPECT_EQ(Polls(pc.Read("TRACE.TXT")), expected) << name;
    }
}

// A language line (L and a hex code) is no pass: the program reads that language from the next
// pass on, as after a key script's language switch.
TEST(LumifirmKeyScript, LanguageLinesSetTheLanguageFromThereOn)
{
    SKIP_WITHOUT_DOSBOX();
    DosPc pc;
    pc.WriteCard();
    // [set] to help, the calculator and help again, each in the language of the line before it.
    pc.Write("KEYS.TXT", "00000008 1\nL B\n00000008 1\r\n l 10b \n00000008 1\nL0\n");
    const Outcome outcome = pc.Run("/P:C:\\LUMIVARD.COM /K:C:\\KEYS.TXT /T:C:\\TRACE.TXT");
    ASSERT_EQ(outcome.error, "");
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.said, std::vector<std::string>{});
    std::vector<std::string> languages;
    for (const std::string& line : test::Lines(pc.Read("TRACE.TXT"))) {
        if (StartsWith(line, "HostGetLanguage -> ") &&
            (languages.empty() || languages.back() != line.substr(19))) {
            languages.push_back(line.substr(19));
        }
    }
    EXPECT_EQ(languages, (std::vector<std::string>{"0", "11", "267"}));
    EXPECT_EQ(Polls(pc.Read("TRACE.TXT")), (std::vector<std::string>{"00000008", "00000008", "00000008", "00000010"}));
}

struct BadScript {
    std::string name;
    std::string text;
    unsigned line;  // the first bad one, counted from 1
};

// Two good lines, then random bytes that start with one no line may hold.
std::string RandomScript(unsigned seed)
{
    std::mt19937 random(seed);
    std::string text = "00000040 1\n00000000 2\r\n";
    text += static_cast<char>(0x80 | (random() & 0x7F));
    for (int i = 0; i < 4000; ++i) {
        text += static_cast<char>(random() & 0xFF);
    }
    return text;
}

std::vector<BadScript> BadScripts()
{
    return {
        {"ACountPast32Bits", "00000040 1\n00000000 4294967296\n", 2},
        {"TheLargestCountThenAWord", "00000000 4294967295\nmenu\n", 2},
        {"AWordPast32Bits", "100000000 1\n", 1},
        {"TheLargestWordWithLeadingZerosThenALetter", "00FFFFFFFF 1\r\nZ\r\n", 2},
        {"NoCount", "00000040\n", 1},
        {"AThirdField", "00000040 1 2\n", 1},
        {"AHexCount", "00000040 1A\n", 1},
        {"ASignedCount", "00000040 -1\n", 1},
        {"AWordThatIsNotHex", "0000004G 1\n", 1},
        {"AHexPrefix", "0x40 1\n", 1},
        {"CrLinesTheThirdBad", "00000040 1\r00000000 2\rdisp\r", 3},
        {"ANulByte", std::string("00000040 1\n0000\0 1\n", 19), 2},
        {"ALanguageLineWithoutACode", "00000040 1\nL\n", 2},
        {"ALanguageCodePast16Bits", "L 10000\n", 1},
        {"ALanguageLineWithACount", "L B 1\n", 1},
        {"TwoLanguageLetters", "LL 1\n", 1},
        {"ALanguageCodeThatIsNotHex", "L 0G\n", 1},
        {"RandomBytesSeed1", RandomScript(1), 3},
        {"RandomBytesSeed2", RandomScript(2), 3},
        {"RandomBytesSeed3", RandomScript(3), 3},
    };
}

// A line that is no `WORD COUNT` (a hex word and a decimal count, each of 32 bits) is one line
// that names it, status 2, before the program starts: the trace file is not touched. The scripts
// share one DOSBox, each in a folder of its own.
TEST(LumifirmBadKeyScript, IsOneLineNamingTheFirstBadLine)
{
    SKIP_WITHOUT_DOSBOX();
    const std::vector<BadScript> scripts = BadScripts();
    DosPc pc;
    std::vector<std::string> options;
    for (std::size_t n = 0; n < scripts.size(); ++n) {
        const std::string folder = DosPc::Folder(n);
        pc.Write(folder + "/KEYS.TXT", scripts[n].text);
        pc.Write(folder + "/TRACE.TXT", "a trace of an earlier run\n");
        options.push_back("/P:C:\\LUMIVARD.COM /K:C:\\" + folder + "\\KEYS.TXT /T:C:\\" + folder + "\\TRACE.TXT");
    }
    const std::vector<Outcome> outcomes = pc.RunEach(options);
    const std::vector<std::string> changed = pc.Changed();
    for (std::size_t n = 0; n < scripts.size(); ++n) {
        const Outcome& outcome = outcomes[n];
        SCOPED_TRACE(scripts[n].name);
        ASSERT_EQ(outcome.error, "");
        EXPECT_EQ(outcome.status, 2);
        ASSERT_EQ(outcome.said.size(), 1u);
        const std::string says = "lumifirm: line " + std::to_string(scripts[n].line) + " of the key script 'C:\\" +
                                 DosPc::Folder(n) + "\\KEYS.TXT'";
        EXPECT_TRUE(StartsWith(outcome.said[0], says)) << outcome.said[0];
        EXPECT_TRUE(outcome.vectorsKept);
        EXPECT_EQ(In(changed, DosPc::Folder(n)), std::vector<std::string>{});
    }
}

// With /N each refresh writes a frame file of its own, its name's digits counted up from the
// name given; the last is the frame that /F alone leaves. A name with no digits to count is
// said at the first refresh.
TEST(LumifirmFrames, EachRefreshWritesAFileOfItsOwnWithN)
{
    SKIP_WITHOUT_DOSBOX();
    DosPc pc;
    pc.WriteCard();
    pc.Write("KEYS.TXT", "00000000 1\n00020000 2\n00000008 1\n");
    pc.Write("FRAMES/KEEP.TXT", "");
    const Outcome numbered = pc.Run("/P:C:\\LUMIVARD.COM /K:C:\\KEYS.TXT /F:C:\\FRAMES\\00000000.BIN /N");
    ASSERT_EQ(numbered.error, "");
    EXPECT_EQ(numbered.status, 0);
    EXPECT_EQ(test::Names(pc.Path("FRAMES")), (std::vector<std::string>{"00000001.BIN", "00000002.BIN", "00000003.BIN", "00000004.BIN",
                                                "KEEP.TXT"}));
    for (const char* name : {"00000001.BIN", "00000002.BIN", "00000003.BIN", "00000004.BIN"}) {
        EXPECT_EQ(pc.Size("FRAMES/" + std::string(name)), lumifirm::FrameFileBytes) << name;
    }
    EXPECT_NE(pc.Read("FRAMES/00000002.BIN"), pc.Read("FRAMES/00000001.BIN"));
    const Outcome single = pc.Run("/P:C:\\LUMIVARD.COM /K:C:\\KEYS.TXT /F:C:\\FRAME.BIN");
    ASSERT_EQ(single.status, 0);
    EXPECT_EQ(pc.Read("FRAME.BIN"), pc.Read("FRAMES/00000004.BIN"));

    const Outcome nameless = pc.Run("/P:C:\\LUMIVARD.COM /K:C:\\KEYS.TXT /F:C:\\FRAME.BIN /N");
    EXPECT_EQ(nameless.status, 2);
    EXPECT_EQ(nameless.said, std::vector<std::string>{"lumifirm: no number left for the frame file 'C:\\FRAME.BIN'"});
    EXPECT_TRUE(nameless.vectorsKept);
}

// Wherever the stand-in was started, that drive and folder are current again when the program
// has ended, though the program made the card's folders current.
TEST(LumifirmProgramEnd, LeavesTheDriveAndFolderItStartedIn)
{
    SKIP_WITHOUT_DOSBOX();
    struct Start {
        const char* name;
        const char* batch;   // what makes the start current
        const char* folder;  // what CD then says
    };
    const Start starts[] = {
        {"the root of C:", "", "C:\\"},
        {"a folder of C:", "MD C:\\WORK\r\nCD C:\\WORK\r\n", "C:\\WORK"},
        {"a folder of the card", "D:\r\nCD \\DCIM\r\n", "D:\\DCIM"},
    };
    for (const Start& start : starts) {
        DosPc pc;
        pc.WriteCard();
        pc.Write("KEYS.TXT", "00000040 1\n");  // [disp]: the browser reads the card's folders
        const Outcome outcome =
            pc.Run("/P:C:\\LUMIVARD.COM /K:C:\\KEYS.TXT /T:C:\\TRACE.TXT", start.batch, "CD > C:\\CWD.TXT\r\n");
        ASSERT_EQ(outcome.error, "") << start.name;
        EXPECT_EQ(outcome.status, 0) << start.name;
        const std::string trace = pc.Read("TRACE.TXT");
        EXPECT_NE(trace.find("DosChangeDir"), std::string::npos) << start.name << ": the program changed no folder";
        EXPECT_EQ(pc.Read("CWD.TXT"), std::string(start.folder) + "\r\n") << start.name;
    }
}

// LUMIFIRM /? says how to use it on a screen of 80 columns, and starts nothing.
TEST(LumifirmHelp, FitsEightyColumnsAndNamesEverySwitch)
{
    SKIP_WITHOUT_DOSBOX();
    DosPc pc;
    const Outcome outcome = pc.Run("/?");
    ASSERT_EQ(outcome.error, "");
    EXPECT_EQ(outcome.status, 0);
    EXPECT_GE(outcome.said.size(), 5u);
    EXPECT_LE(outcome.said.size(), 24u);
    std::string all;
    for (const std::string& line : outcome.said) {
        EXPECT_LT(line.size(), 80u) << line;
        all += line + '\n';
    }
    for (const char* option : {"/P:", "/M:", "/L:", "/K:", "/T:", "/F:", "/N", "/X:", "/R", "/?"}) {
        EXPECT_NE(all.find(option), std::string::npos) << option;
    }
    // The longest program and the default model are the ones the stand-in goes by.
    char model[16];
    std::snprintf(model, sizeof model, "(0x%04X)", static_cast<unsigned>(DefaultModelCode));
    EXPECT_NE(all.find(model), std::string::npos) << all;
    EXPECT_NE(all.find("1 to " + std::to_string(DosLongestComProgram) + " bytes"), std::string::npos) << all;
    // The keys as every front end's help names them, from the keyboard's one table.
    char keys[128];
    firmware::DescribeKeyboard(keys, sizeof keys);
    EXPECT_NE(all.find(keys), std::string::npos) << all;
    EXPECT_TRUE(outcome.vectorsKept);
}

// The numbers a switch takes, up to its bound: the largest model and language codes reach the
// program as they were given, in decimal or hex of either case, and a trace limit of 32 bits is
// no limit to a short run. (One past each bound is refused in BadInputs.)
TEST(LumifirmSwitches, TakeEveryNumberUpToItsBound)
{
    SKIP_WITHOUT_DOSBOX();
    const struct {
        const char* switches;
        const char* model;
        const char* language;
    } cases[] = {
        {"/M:0xFFFF /L:65535 /X:4294967295", "HostGetModelCode -> 65535", "HostGetLanguage -> 65535"},
        {"/M:0xffff /L:0xb /X:0xFFFFFFFF", "HostGetModelCode -> 65535", "HostGetLanguage -> 11"},
        {"/m:0 /l:0 /x:1000000", "HostGetModelCode -> 0", "HostGetLanguage -> 0"},
    };
    DosPc pc;
    std::vector<std::string> options;
    for (std::size_t n = 0; n < std::size(cases); ++n) {
        const std::string folder = DosPc::Folder(n);
        pc.Write(folder + "/KEYS.TXT", "");
        options.push_back("/P:C:\\LUMIVARD.COM /K:C:\\" + folder + "\\KEYS.TXT /T:C:\\" + folder + "\\TRACE.TXT " +
                          cases[n].switches);
    }
    const std::vector<Outcome> outcomes = pc.RunEach(options);
    for (std::size_t n = 0; n < std::size(cases); ++n) {
        SCOPED_TRACE(cases[n].switches);
        ASSERT_EQ(outcomes[n].error, "");
        EXPECT_EQ(outcomes[n].status, 0);
        EXPECT_EQ(outcomes[n].said, std::vector<std::string>{});
        const std::vector<std::string> trace = test::Lines(pc.Read(DosPc::Folder(n) + "/TRACE.TXT"));
        EXPECT_NE(std::find(trace.begin(), trace.end(), cases[n].model), trace.end());
        EXPECT_NE(std::find(trace.begin(), trace.end(), cases[n].language), trace.end());
    }
}

// CLEAR.COM: the display cleared with colour 1, which paints, then with colour 2, which the
// palette makes transparent and so leaves the display as it is; presented, then ended. The
// entry points are read from the screen table (DS:SI); the palette is the program's own.
std::string ClearProgram()
{
    std::string code;
    auto emit = [&](std::initializer_list<int> bytes) { code += Bytes(bytes); };
    auto call = [&](HostOperation operation) {
        const std::uint16_t entry = EntryOffsetOf(operation);
        emit({0xFF, 0x9C, entry & 0xFF, entry >> 8});  // call far [si + entry]
    };
    emit({0xB4, ScreenTable, 0xCD, 0xFF, 0x89, 0xD6});  // mov ah, table; int FFh; mov si, dx
    emit({0x6A, 0x00, 0x6A, 0x00}), call(HostInitScreenOperation);
    const std::size_t palette = code.size() + 2;
    emit({0x0E, 0x68, 0x00, 0x00}), call(HostSetPaletteOperation);  // push cs; push the palette
    emit({0x6A, 0x00, 0x6A, 0x01}), call(HostClearScreenOperation);
    emit({0x6A, 0x00, 0x6A, 0x02}), call(HostClearScreenOperation);
    emit({0x6A, 0x00}), call(HostRefreshOperation);
    emit({0xB8, 0x00, 0x4C, 0xCD, 0x21});  // mov ax, 4C00h; int 21h
    const std::size_t words = 0x100 + code.size();
    code[palette] = static_cast<char>(words & 0xFF);
    code[palette + 1] = static_cast<char>(words >> 8);
    for (int index = 0; index < PaletteSize; ++index) {
        const std::uint16_t word = index == 2 ? 0x3F00 : index == 1 ? 0xFF00 : 0x8000;  // 2: transparent
        emit({word & 0xFF, word >> 8});
    }
    return code;
}

// A clear with a transparent colour paints nothing, as a fill with one does: the display keeps
// the colour it was cleared with before.
TEST(LumifirmScreen, AClearWithATransparentColourLeavesTheDisplay)
{
    SKIP_WITHOUT_DOSBOX();
    DosPc pc;
    pc.Write("CLEAR.COM", ClearProgram());
    const Outcome outcome = pc.Run("/P:C:\\CLEAR.COM /T:C:\\TRACE.TXT /F:C:\\FRAME.BIN");
    ASSERT_EQ(outcome.error, "");
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.said, std::vector<std::string>{});
    const std::vector<std::string> trace = test::Lines(pc.Read("TRACE.TXT"));
    EXPECT_NE(std::find(trace.begin(), trace.end(), "HostClearScreen 0 2"), trace.end());
    const std::string frame = pc.Read("FRAME.BIN");
    const std::size_t pixels = static_cast<std::size_t>(DisplayWidth) * DisplayHeight;
    ASSERT_EQ(frame.size(), pixels + 2 * PaletteSize);
    EXPECT_EQ(static_cast<std::size_t>(std::count(frame.begin(), frame.begin() + static_cast<long>(pixels), '\x01')),
              pixels);
}

struct Runaway {
    const char* name;
    std::string program;
    const char* call;  // the trace line of each of its calls
};

void PrintTo(const Runaway& runaway, std::ostream* out)
{
    *out << runaway.name;
}

class LumifirmRunaway : public ::testing::TestWithParam<Runaway> {};

// A program that calls without end is ended when its trace would pass /X: within seconds, one
// line, status 3, the vectors put back, the trace full to its limit and no further.
TEST_P(LumifirmRunaway, EndsWhenTheTraceWouldPassItsLimit)
{
    SKIP_WITHOUT_DOSBOX();
    const Runaway& runaway = GetParam();
    constexpr std::uintmax_t Limit = 200000;
    DosPc pc;
    pc.Write("LOOP.COM", runaway.program);
    const Outcome outcome = pc.Run("/P:C:\\LOOP.COM /T:C:\\TRACE.TXT /X:" + std::to_string(Limit), "", "", 30);
    ASSERT_EQ(outcome.error, "");
    EXPECT_LT(outcome.seconds, 20.0);
    EXPECT_EQ(outcome.status, 3);
    EXPECT_EQ(outcome.said, std::vector<std::string>{"lumifirm: the trace passed its limit of 200000 bytes (/X)"});
    EXPECT_TRUE(outcome.vectorsKept);
    const std::string trace = pc.Read("TRACE.TXT");
    const std::string line = std::string(runaway.call) + "\n";
    EXPECT_LE(trace.size(), Limit);
    EXPECT_GT(trace.size() + line.size(), Limit);
    EXPECT_EQ(trace.size() % line.size(), 0u);
    EXPECT_EQ(trace.substr(trace.size() - line.size()), line);
}

INSTANTIATE_TEST_SUITE_P(Programs, LumifirmRunaway,
                         ::testing::Values(Runaway{"CallingDos", DosLoopProgram(), "DosFunction 48"},
                                           Runaway{"CallingTheFirmware", FirmwareLoopProgram(),
                                                   "HostGetModelCode -> 12467"}),
                         [](const ::testing::TestParamInfo<Runaway>& runaway) { return std::string(runaway.param.name); });

// A program that calls neither the firmware nor DOS (a file that is no program, started as
// code) is ended within seconds of its last call, as lumivard-x86's instruction limit ends
// one: one line, status 3, the vectors put back. Not one that waits in the firmware for a key.
TEST(LumifirmRunaway, AProgramThatCallsNothingIsEndedWithinSeconds)
{
    SKIP_WITHOUT_DOSBOX();
    DosPc pc;
    pc.Write("SPIN.COM", Bytes({0xEB, 0xFE}));  // jmp $
    pc.Write("LATE.COM", Bytes({0xB4, 0x30, 0xCD, 0x21, 0xEB, 0xFE}));  // one call of DOS, then jmp $
    for (const char* program : {"SPIN.COM", "LATE.COM"}) {
        const Outcome outcome = pc.Run(std::string("/P:C:\\") + program + " /T:C:\\TRACE.TXT", "", "", 30);
        ASSERT_EQ(outcome.error, "") << program;
        EXPECT_LT(outcome.seconds, 20.0) << program;
        EXPECT_EQ(outcome.status, 3) << program;
        EXPECT_EQ(outcome.said,
                  std::vector<std::string>{"lumifirm: the program ran 3 seconds without calling the firmware or DOS"})
            << program;
        EXPECT_TRUE(outcome.vectorsKept) << program;
    }
    // A program that calls the firmware all along, for longer than that, is no runaway:
    // lumivard.com on millions of polls that report nothing. (One that calls DOS without end
    // runs to its trace's limit: LumifirmRunaway.EndsWhenTheTraceWouldPassItsLimit.)
    pc.WriteCard();
    pc.Write("KEYS.TXT", "00000000 4000000\n00000040 1\n");
    const Outcome polling = pc.Run("/P:C:\\LUMIVARD.COM /K:C:\\KEYS.TXT", "", "", 60);
    ASSERT_EQ(polling.error, "");
    EXPECT_GT(polling.seconds, 4.0);
    EXPECT_EQ(polling.status, 0);
    EXPECT_EQ(polling.said, std::vector<std::string>{});
}

// The limit is the most the trace may take: a run whose trace is exactly as long goes to its
// end, one byte less ends it at the call whose line would pass.
TEST(LumifirmTraceLimit, IsTheMostTheTraceMayTake)
{
    SKIP_WITHOUT_DOSBOX();
    DosPc pc;
    pc.WriteCard();
    pc.Write("KEYS.TXT", "00000040 1\n00020000 1\n");
    const std::string options = "/P:C:\\LUMIVARD.COM /K:C:\\KEYS.TXT /T:C:\\TRACE.TXT";
    const Outcome free = pc.Run(options);
    ASSERT_EQ(free.error, "");
    ASSERT_EQ(free.status, 0);
    const std::string whole = pc.Read("TRACE.TXT");
    ASSERT_GT(whole.size(), 4096u) << "a trace longer than the stand-in's buffer";

    const Outcome exact = pc.Run(options + " /X:" + std::to_string(whole.size()));
    ASSERT_EQ(exact.error, "");
    EXPECT_EQ(exact.status, 0);
    EXPECT_EQ(exact.said, std::vector<std::string>{});
    EXPECT_EQ(pc.Read("TRACE.TXT"), whole);

    const Outcome under = pc.Run(options + " /X:" + std::to_string(whole.size() - 1));
    ASSERT_EQ(under.error, "");
    EXPECT_EQ(under.status, 3);
    EXPECT_EQ(under.said, std::vector<std::string>{"lumifirm: the trace passed its limit of " +
                                                   std::to_string(whole.size() - 1) + " bytes (/X)"});
    EXPECT_TRUE(under.vectorsKept);
    std::string allButTheLast = whole.substr(0, whole.size() - 1);
    allButTheLast.erase(allButTheLast.rfind('\n') + 1);
    EXPECT_EQ(pc.Read("TRACE.TXT"), allButTheLast);
}

}  // namespace
