// The real-mode program on a real DOS against the native program: lumivard-dosbox runs
// lumivard.com in DOSBox with the firmware stand-in lumifirm.com, and for the same keys, card,
// model and language it must make the same firmware calls, line for line, the same DOS calls as
// far as a real DOS lets them be the same, and leave the same picture as lumivard.
//
// What a real DOS may answer otherwise than the simulated card, and how the traces are compared
// there (both traces alike):
// - Handle numbers: DOS gives the lowest free handle of the process, which depends on what the
//   process inherited. Each handle is named by the order of its first open instead (h1, h2, ...).
// - The order of directory entries: FAT returns them in the order they were written, DOSBox's
//   mounted folder in the host's order, the simulated card in name order. What one search finds
//   is compared as a set: its names sorted, then its end.
// - The numeric tail of a long name's 8.3 alias: a FAT card numbers aliases in the order the
//   names were written, DOSBox in the order it met them. "IMG_00~2.JPG" is compared as
//   "IMG_00~N.JPG".
// The native trace's heap lines have no counterpart: the heap is inside the program, where the
// firmware stand-in cannot see.
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sim/dosbox/dosbox_files.h"
#include "testkit/run_command.h"
#include "testkit/runner_compare.h"
#include "testkit/temp_folder.h"

namespace fs = std::filesystem;

namespace {

bool DosboxInstalled()
{
    const char* path = std::getenv("PATH");
    std::stringstream folders(path != nullptr ? path : "");
    for (std::string folder; std::getline(folders, folder, ':');) {
        if (!folder.empty() && access((fs::path(folder) / "dosbox").c_str(), X_OK) == 0) {
            return true;
        }
    }
    return false;
}

bool StartsWith(const std::string& line, const char* prefix)
{
    return line.rfind(prefix, 0) == 0;
}

bool AllDigits(const std::string& text)
{
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// "~" and the digits after it as "~N".
std::string MaskAliasTails(const std::string& text)
{
    std::string masked;
    for (std::size_t i = 0; i < text.size(); ++i) {
        masked += text[i];
        if (text[i] == '~' && i + 1 < text.size() && text[i + 1] >= '0' && text[i + 1] <= '9') {
            masked += 'N';
            while (i + 1 < text.size() && text[i + 1] >= '0' && text[i + 1] <= '9') {
                ++i;
            }
        }
    }
    return masked;
}

// The trace with the parts that a real DOS may answer otherwise masked, as the file's comment
// says.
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
    for (std::size_t i = 0; i < trace.size(); ++i) {
        const std::string& line = trace[i];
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
        } else if (StartsWith(line, "DosFindFirst ") && arrow != std::string::npos) {
            // The search's first line keeps its pattern; its finds follow, sorted.
            std::vector<std::string> found{MaskAliasTails(line.substr(arrow + 4))};
            std::size_t next = i + 1;
            while (next < trace.size() && StartsWith(trace[next], "DosFindNext -> ")) {
                found.push_back(MaskAliasTails(trace[next].substr(15)));
                ++next;
            }
            const auto quoted = [](const std::string& result) { return !result.empty() && result[0] == '"'; };
            const auto end = std::stable_partition(found.begin(), found.end(), quoted);
            std::sort(found.begin(), end);
            lines.push_back(line.substr(0, arrow) + " -> " + found[0]);
            for (std::size_t k = 1; k < found.size(); ++k) {
                lines.push_back("DosFindNext -> " + found[k]);
            }
            i = next - 1;
        } else {
            lines.push_back(line);
        }
    }
    return lines;
}

using test::CardKind;

struct Script {
    const char* name;
    std::vector<std::string> arguments;
    CardKind card;
    bool readsCard;  // the trace must then show DOS calls
};

// The scripts both other runners are held to, and DOSBox's own: a step into the browser, and
// names that DOS sees as 8.3 aliases.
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
    scripts.push_back({"BrowserOnLongNames", {"--keys", "disp,up,up,up"}, CardKind::LongNames, true});
    return scripts;
}

void PrintTo(const Script& script, std::ostream* out)
{
    *out << script.name;
}

// Photos under names that DOS sees as 8.3 aliases, beside two that fit: a long photo name
// whose alias still matches IMG_????.JPG, a four-letter extension, a name with a blank, a
// lower-case name, and a folder whose alias no longer matches ???CANON.
void WriteLongNamesCard(const fs::path& card)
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

class SameOnDosbox : public ::testing::TestWithParam<Script> {};

TEST_P(SameOnDosbox, TraceAndPicture)
{
    if (!DosboxInstalled()) {
        GTEST_SKIP() << "DOSBox is not installed (scripts/setup.sh installs the dosbox package)";
    }
    const Script& script = GetParam();
    test::TempFolder folder("lumivard-dosbox");
    std::vector<std::string> arguments = script.arguments;
    if (script.card == CardKind::LongNames) {
        ASSERT_NO_FATAL_FAILURE(WriteLongNamesCard(folder.Path() / "card"));
    }
    ASSERT_NO_FATAL_FAILURE(test::UseCard(script.card, folder.Path() / "card", &arguments));
    std::vector<std::string> nativeArguments = arguments;
    nativeArguments.insert(nativeArguments.end(), {"--screenshot", (folder.Path() / "native.png").string()});
    std::vector<std::string> dosboxArguments = arguments;
    dosboxArguments.insert(dosboxArguments.end(),
                           {"--trace", "-", "--screenshot", (folder.Path() / "dosbox.png").string()});

    const test::TracedOutcome native = test::RunTraced(LUMIVARD_NATIVE_RUNNER, nativeArguments, folder.Path(), "native");
    const test::CommandOutcome dosbox = test::RunCommand(LUMIVARD_DOSBOX_RUNNER, dosboxArguments);
    ASSERT_EQ(native.status, 0) << native.errors;
    ASSERT_EQ(dosbox.status, 0) << dosbox.err;
    EXPECT_EQ(dosbox.err, "");

    // Both drew and presented a screen, and read the card when the script goes to the browser,
    // so that equal traces say something.
    const std::vector<std::string> dosboxTrace = test::Lines(dosbox.out);
    ASSERT_NE(std::find(native.trace.begin(), native.trace.end(), "HostRefresh 0"), native.trace.end());
    const bool dosCalls = std::any_of(dosboxTrace.begin(), dosboxTrace.end(),
                                      [](const std::string& line) { return StartsWith(line, "Dos"); });
    EXPECT_EQ(dosCalls, script.readsCard);

    test::ExpectSameLines(Comparable(native.trace), Comparable(dosboxTrace), "native", "dosbox");
    test::ExpectSamePicture(folder.Path() / "native.png", folder.Path() / "dosbox.png");
}

INSTANTIATE_TEST_SUITE_P(Scripts, SameOnDosbox, ::testing::ValuesIn(Scripts()),
                         [](const ::testing::TestParamInfo<Script>& script) { return std::string(script.param.name); });

// VECTORS.COM: writes the far addresses in the vectors of interrupts 21h and FFh, 8 bytes, to
// C:\VEC.BIN.
std::string VectorsProgram()
{
    std::string code;
    std::vector<std::pair<std::size_t, int>> fixups;  // where, which address: 0 name, 1..4 vectors
    auto emit = [&](std::initializer_list<int> bytes) {
        for (const int b : bytes) {
            code += static_cast<char>(b);
        }
    };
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

struct BadInput {
    const char* name;
    const char* options;    // LUMIFIRM's command line
    const char* machine;    // DOSBox's video card
    const char* says;       // what its one line holds
};

// What the firmware stand-in cannot work with: one line on the screen, status 2, and the
// interrupt vectors as they were before it ran.
TEST(DosboxFirmware, BadInputIsOneLineAndStatusTwoWithTheVectorsRestored)
{
    if (!DosboxInstalled()) {
        GTEST_SKIP() << "DOSBox is not installed (scripts/setup.sh installs the dosbox package)";
    }
    const BadInput cases[] = {
        {"no program file", "/P:C:\\NONE.COM", "svga_s3", "lumifirm: cannot read the program 'C:\\NONE.COM'"},
        {"an unreadable key script", "/P:C:\\LUMIVARD.COM /K:C:\\NONE.TXT", "svga_s3",
         "lumifirm: cannot read the key script 'C:\\NONE.TXT'"},
        {"a program that does not start", "/P:C:\\BAD.EXE", "svga_s3",
         "lumifirm: the program 'C:\\BAD.EXE' did not start (DOS error 8)"},
        {"no VESA modes", "/P:C:\\LUMIVARD.COM", "vgaonly", "lumifirm: the video card offers no VESA modes"},
        {"a bad option", "/P:C:\\LUMIVARD.COM /Q:1", "svga_s3", "lumifirm: bad option '/Q:1'"},
        {"a bad number", "/M:0x10000", "svga_s3", "lumifirm: bad option '/M:0x10000'"},
    };
    for (const BadInput& item : cases) {
        test::TempFolder folder("lumivard-dosbox-bad");
        folder.Write("c/VECTORS.COM", VectorsProgram());
        folder.Write("c/BAD.EXE", "MZ" + std::string(60, '\xFF'));  // an EXE header asking for more than there is
        fs::create_directories(folder.Path() / "d");
        fs::copy_file(LUMIVARD_DOS_FIRMWARE, folder.Path() / "c" / "LUMIFIRM.COM");
        fs::copy_file(LUMIVARD_DOS_PROGRAM, folder.Path() / "c" / "LUMIVARD.COM");
        sim::DosboxRun run;
        run.drive = folder.Path() / "c";
        run.card = folder.Path() / "d";
        run.machine = item.machine;
        folder.Write("c/RUN.BAT", "@ECHO OFF\r\nVECTORS\r\nREN VEC.BIN BEFORE.BIN\r\n" +
                                      sim::StatusBatchText(std::string("LUMIFIRM ") + item.options) + "VECTORS\r\n");
        folder.Write("dosbox.conf", sim::ConfigurationText(run));
        std::string error;
        ASSERT_GE(sim::RunDosbox("dosbox", folder.Path() / "dosbox.conf", folder.Path(), true, 60, &error), 0) << error;

        EXPECT_EQ(test::ReadText(folder.Path() / "c" / "STATUS.TXT"), "2\r\n") << item.name;
        const std::vector<std::string> said = test::Lines(test::ReadText(folder.Path() / "c" / "MESSAGE.TXT"));
        ASSERT_EQ(said.size(), 1u) << item.name;
        EXPECT_EQ(said[0].rfind(item.says, 0), 0u) << item.name << ": " << said[0];
        const std::string before = test::ReadText(folder.Path() / "c" / "BEFORE.BIN");
        EXPECT_EQ(before.size(), 8u) << item.name;
        EXPECT_EQ(test::ReadText(folder.Path() / "c" / "VEC.BIN"), before) << item.name;
    }
}

// The frame file as the stand-in writes it: every index where it belongs, the palette words
// little-endian after them; a file of another size is refused.
TEST(DosboxFrameFile, ReadsBackAsThePictureItPresents)
{
    test::TempFolder folder("lumivard-frame");
    const std::uint16_t palette[16] = {0x3F00, 0xC003, 0xC007, 0xC080, 0xC088, 0xC010, 0xC020, 0xC070,
                                       0xE070, 0xC022, 0xC044, 0xCA00, 0xD000, 0xDC00, 0xFF00, 0xC000};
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

// The masking itself: what it lets differ, and what it does not.
TEST(ComparableTrace, MasksOnlyWhatARealDosMayAnswerOtherwise)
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
        "DosFindFirst \"img_????.jpg\" 0 -> \"IMG_00~2.JPG\"",
        "DosFindNext -> \"IMG_0005.JPG\"",
        "DosFindNext -> \"IMG_0001.JPG\"",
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
        {"an alias's name", 0, "DosFindFirst \"img_????.jpg\" 0 -> \"IMG_01~2.JPG\""},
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

}  // namespace

TEST(DosboxRunner, DescribesTheOptionsItSharesWithLumivardInTheSameWords)
{
    const test::CommandOutcome native = test::RunCommand(LUMIVARD_NATIVE_RUNNER, {"--help"});
    const test::CommandOutcome dosbox = test::RunCommand(LUMIVARD_DOSBOX_RUNNER, {"--help"});
    ASSERT_EQ(native.status, 0);
    ASSERT_EQ(dosbox.status, 0);
    const test::OptionsBlock nativeOptions = test::ReadOptionsBlock(native.out, "  --scale");
    // Its own option, --trace-limit, follows the shared ones.
    const test::OptionsBlock dosboxOptions = test::ReadOptionsBlock(dosbox.out, "  --trace-limit");
    EXPECT_GT(nativeOptions.shared.size(), 6u);
    EXPECT_EQ(nativeOptions.shared, dosboxOptions.shared);
    EXPECT_EQ(nativeOptions.column, dosboxOptions.column);
}
