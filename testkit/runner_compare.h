// What the tests that hold another runner against the native one share: a traced run of a
// runner, the real camera files as a card, and pictures compared pixel for pixel.
#pragma once

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <signal.h>
#include <string.h>
#include <sys/wait.h>

#include "sim/runner/png_writer.h"
#include "testkit/child_process.h"
#include "testkit/compare_cards.h"
#include "testkit/run_command.h"
#include "testkit/temp_folder.h"

namespace test {

struct TracedOutcome {
    int status = -1;
    std::vector<std::string> trace;
    std::string errors;
};

// Runs `binary` with `arguments`, the trace going to a file of `folder` named after `name`,
// within the trace limit and the command's timeout.
inline TracedOutcome RunTraced(const std::string& binary, std::vector<std::string> arguments,
                               const std::filesystem::path& folder, const std::string& name)
{
    const std::filesystem::path trace = folder / (name + ".trace");
    arguments = WithTraceLimit(std::move(arguments));
    arguments.push_back("--trace");
    arguments.push_back(trace.string());
    const CommandOutcome run = RunCommand(binary, arguments);
    TracedOutcome outcome;
    outcome.status = run.status;
    outcome.trace = Lines(ReadText(trace));
    outcome.errors = run.err;
    return outcome;
}

// What one runner said (its lines on standard error, each led by its name `from`) as another,
// named `to`, says the same: every runner tells of a card alike (sim/runner/run_setup.h).
inline std::string SaidBy(const std::string& errors, const std::string& from, const std::string& to)
{
    std::string said;
    for (const std::string& line : Lines(errors)) {
        said += (line.rfind(from + ": ", 0) == 0 ? to + line.substr(from.size()) : line) + "\n";
    }
    return said;
}

// The five real camera files as IMG_0001.JPG to IMG_0005.JPG in DCIM\100CANON.
inline void WriteRealSamplesCard(const std::filesystem::path& card)
{
    std::vector<std::filesystem::path> samples;
    for (const auto& entry : std::filesystem::directory_iterator(LUMIVARD_SAMPLES_DIR)) {
        if (entry.path().extension() == ".jpg") {
            samples.push_back(entry.path());
        }
    }
    ASSERT_EQ(samples.size(), 5u) << "the real samples in " << LUMIVARD_SAMPLES_DIR;
    std::sort(samples.begin(), samples.end());
    std::filesystem::create_directories(card / "DCIM" / "100CANON");
    for (std::size_t i = 0; i < samples.size(); ++i) {
        std::filesystem::copy_file(samples[i], card / "DCIM" / "100CANON" / ("IMG_000" + std::to_string(i + 1) + ".JPG"));
    }
}

// The first line where two traces part, or that one is longer.
inline void ExpectSameLines(const std::vector<std::string>& expected, const std::vector<std::string>& actual,
                            const char* expectedName, const char* actualName)
{
    const std::size_t common = std::min(expected.size(), actual.size());
    const auto differs = std::mismatch(expected.begin(), expected.begin() + static_cast<long>(common), actual.begin());
    if (differs.first != expected.begin() + static_cast<long>(common)) {
        ADD_FAILURE() << "the traces part at line " << (differs.first - expected.begin()) + 1 << ":\n  "
                      << expectedName << ": " << *differs.first << "\n  " << actualName << ": " << *differs.second;
    }
    EXPECT_EQ(expected.size(), actual.size()) << "lines in the traces";
}

// Two PNG files, pixel for pixel.
inline void ExpectSamePicture(const std::filesystem::path& expected, const std::filesystem::path& actual)
{
    sim::Frame expectedPicture;
    sim::Frame actualPicture;
    std::string error;
    ASSERT_TRUE(sim::ReadPng(expected.string(), &expectedPicture, &error)) << error;
    ASSERT_TRUE(sim::ReadPng(actual.string(), &actualPicture, &error)) << error;
    ASSERT_EQ(expectedPicture.pixels.size(), actualPicture.pixels.size());
    const auto pixel = std::mismatch(expectedPicture.pixels.begin(), expectedPicture.pixels.end(),
                                     actualPicture.pixels.begin());
    if (pixel.first != expectedPicture.pixels.end()) {
        const long index = pixel.first - expectedPicture.pixels.begin();
        ADD_FAILURE() << "the pictures part at (" << index % DisplayWidth << ", " << index / DisplayWidth << ")";
    }
}

// Two folders of drawings (--screenshots): the same files, picture for picture.
inline void ExpectSameDrawings(const std::filesystem::path& expected, const std::filesystem::path& actual)
{
    const std::vector<std::string> names = Names(expected);
    ASSERT_FALSE(names.empty()) << "no drawings in " << expected;
    ASSERT_EQ(names, Names(actual));
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        ExpectSamePicture(expected / name, actual / name);
    }
}

// A session that every runner replays as the native one does: the calculator, a language
// switched as L does and to a code, help, the browser and back.
inline std::string CompareSessionText()
{
    return "lumivard session 1\n"
           "model 0x30B1\n"
           "language 0\n"
           "card built-in\n"
           "keys none,right,up*3,language,set,set,disp,up*2,language=0x10B,down,disp,language,set\n";
}

// The cards a run held against the native one may be given.
enum class CardKind {
    Sample,       // the built-in sample card: no --card
    RealSamples,  // the real camera files, as the camera would have named them
    Empty,        // a card with no DCIM folder
    HeapLimits,   // photos whose IFDs fill the heap exactly, and by a byte more
    LongNames,    // photos and folders whose host names do not fit 8.3
    Shuffled,     // 63 photos in nine folders, numbers scrambled and shared (testkit/compare_cards.h)
    Broken,       // a good photo and photos broken each in its own way (testkit/compare_cards.h)
    NumbersAndNames,  // four-digit numbers, names the camera passes over (testkit/compare_cards.h)
    EdgeShots,    // wide angles and a long Exif IFD (testkit/compare_cards.h)
    Crowded,      // one photo more than the browser lists (testkit/compare_cards.h)
};

// A run of the program: its name in the tests, its keys, model and language, and its card.
struct CompareScript {
    const char* name;
    std::vector<std::string> arguments;
    CardKind card;
};

// Names the card a script asks for, `card`, in `arguments`, writing the real samples or a card
// of testkit/compare_cards.h there or making it an empty folder; the sample card needs neither.
// A test writes its own kinds first. The arguments get the trace limit too, so that every run
// of a compared script is bounded, the ones a test starts without RunTraced as well.
inline void UseCard(CardKind kind, const std::filesystem::path& card, std::vector<std::string>* arguments)
{
    *arguments = WithTraceLimit(std::move(*arguments));
    if (kind == CardKind::Sample) {
        return;
    }
    if (kind == CardKind::RealSamples) {
        ASSERT_NO_FATAL_FAILURE(WriteRealSamplesCard(card));
    } else if (kind == CardKind::Shuffled) {
        WriteShuffledCard(card);
    } else if (kind == CardKind::Broken) {
        WriteBrokenPhotosCard(card);
    } else if (kind == CardKind::NumbersAndNames) {
        WriteNumbersAndNamesCard(card);
    } else if (kind == CardKind::EdgeShots) {
        WriteEdgeShotsCard(card);
    } else if (kind == CardKind::Crowded) {
        WriteCrowdedCard(card);
    }
    std::filesystem::create_directories(card);
    arguments->push_back("--card");
    arguments->push_back(card.string());
}

// The calculator's worked examples, its help and every model, on the sample card: they never
// read it.
inline std::vector<CompareScript> CalculatorScripts()
{
    std::vector<CompareScript> scripts = {
        {"StartUp", {"--keys", "none"}, CardKind::Sample},
        {"ZoomApertureAndDistance", {"--keys", "up*3,right,up*2,right,down*5,left,down"}, CardKind::Sample},
        {"LongEndAtFifteenMetres", {"--keys", "up*8,left,up*17"}, CardKind::Sample},
        {"DistanceToItsTopAndBack", {"--keys", "left,up*60,down*3"}, CardKind::Sample},
        {"DistanceToZero", {"--keys", "left,down*45,up*2"}, CardKind::Sample},
        {"RestrictedModel", {"--model", "0x30B1", "--keys", "right,up*6,down,left,up*8,right,down*9"},
         CardKind::Sample},
        {"DemoModel", {"--model", "0x1234", "--keys", "up*2,right,up"}, CardKind::Sample},
        {"HelpInEnglish", {"--keys", "set"}, CardKind::Sample},
        {"HelpInRussian", {"--language", "11", "--keys", "set"}, CardKind::Sample},
        {"CalculatorInRussian", {"--language", "0x10B", "--keys", "up,set,set"}, CardKind::Sample},
    };
    // Every model of the table and two codes between them, each walked past every bound of the
    // zoom and the aperture: the zoom up past the long end, the apertures there up past the
    // smallest and down past the widest, the zoom down past the wide end, and there the
    // apertures down and up again through F/5.3.
    const char* const walk = "up*9,right,up*11,down*11,left,down*9,right,down*7,up*7";
    const struct {
        const char* name;
        const char* code;
    } models[] = {
        {"Model306C", "0x306C"}, {"Model306D", "0x306D"}, {"Model306E", "0x306E"}, {"Model306F", "0x306F"},
        {"Model3070", "0x3070"}, {"Model3075", "0x3075"}, {"Model3076", "0x3076"}, {"Model3077", "0x3077"},
        {"Model3085", "0x3085"}, {"Model309A", "0x309A"}, {"Model30B1", "0x30B1"}, {"Model30B2", "0x30B2"},
        {"Model30B3", "0x30B3"}, {"Model30BB", "0x30BB"},
    };
    for (const auto& model : models) {
        scripts.push_back({model.name, {"--model", model.code, "--keys", walk}, CardKind::Sample});
    }
    return scripts;
}

// The browser on the sample card, the real samples, an empty card and the cards of
// testkit/compare_cards.h: it reads each.
inline std::vector<CompareScript> BrowserScripts()
{
    return {
        {"BrowserWrapsRound", {"--keys", "disp,up*12,down*3,set,disp"}, CardKind::Sample},
        {"BrowserOnTheRealSamples", {"--keys", "disp,up,up,up,up,up,disp"}, CardKind::RealSamples},
        {"BrowserOnAnEmptyCard", {"--keys", "disp,down,disp"}, CardKind::Empty},
        // The window at the end, down round to the top, down to row 9 and on, up round to the
        // end again, and the card scanned afresh.
        {"BrowserOnAShuffledCard", {"--keys", "disp,down,down*9,down*3,up*12,up,set,disp"}, CardKind::Shuffled},
        // Every photo read in turn, from the last down to the good one and round again: each
        // broken one shows what the one read before it left.
        {"BrowserOnBrokenPhotos",
         {"--keys", "disp,up*" + std::to_string(BrokenPhotoCount()) + ",down*3"},
         CardKind::Broken},
        // Every photo of four digits read in turn, and the ones in the camera's names only.
        {"BrowserOnFourDigitNumbersAndOtherNames",
         {"--keys", "disp,up*" + std::to_string(NumbersAndNamesPhotos) + ",down"},
         CardKind::NumbersAndNames},
        // Every photo at the edges read in turn, and the first again.
        {"BrowserOnWideAnglesAndALongExifIfd",
         {"--keys", "disp,up*" + std::to_string(EdgeShotsPhotos) + ",down"},
         CardKind::EdgeShots},
        // The list full at 250 photos, the one past them left out: the last listed shown, and
        // the list walked round.
        {"BrowserOnACardOfOnePhotoTooMany", {"--keys", "disp,down,up*2,disp"}, CardKind::Crowded},
        // An unknown model's DEMO mark on the browser's screen too.
        {"BrowserOfAnUnknownModel", {"--model", "0x1234", "--keys", "disp,up,set,disp"}, CardKind::Sample},
    };
}

// Arguments a runner refuses, and what its one line on standard error says of them.
struct BadArguments {
    std::vector<std::string> arguments;
    std::string said;
};

// The arguments every runner refuses alike, as the options and outputs they share are the same
// code: bad keys, numbers and sizes, outputs and cards that cannot be had, unknown options.
inline std::vector<BadArguments> SharedBadArguments()
{
    return {
        {{"--keys", "enter"}, "unknown key name 'enter'"},
        {{"--keys", "none", "--model", "70000"}, "--model: bad number '70000'"},
        {{"--keys", "none", "--language", "eleven"}, "--language: bad number 'eleven'"},
        {{"--keys", "none", "--trace", "/nonexistent-folder/trace.txt"},
         "cannot write the trace to '/nonexistent-folder/trace.txt': No such file or directory"},
        {{"--keys", "none", "--screenshot", "/nonexistent-folder/shot.png"},
         "cannot write the screenshot to '/nonexistent-folder/shot.png': No such file or directory"},
        {{"--keys", "none", "--card", "/nonexistent-card"}, "card folder '/nonexistent-card' does not exist"},
        {{"--keys", "none", "--card", "/etc/hostname"}, "is not a folder"},
        {{"--colour"}, "unknown option '--colour'"},
        {{"--keys"}, "--keys needs a value"},
        {{"--keys", "none", "--trace-limit", "0"}, "--trace-limit: bad size '0'"},
        {{"--keys", "none", "--trace-limit", "4M"}, "--trace-limit: bad size '4M'"},
        {{"--keys", "none", "--trace-limit", "99999999999999999999"}, "--trace-limit: bad size '99999999999999999999'"},
        {{"--keys", "none", "--trace-limit"}, "--trace-limit needs a value"},
        // A screenshot is a PNG, whatever its name says.
        {{"--keys", "none", "--screenshot", "/nonexistent-folder/shot.jpg"}, "--screenshot writes a PNG, not JPEG"},
        {{"--keys", "none", "--screenshot", "/nonexistent-folder/shot.BMP"}, "--screenshot writes a PNG, not BMP"},
    };
}

// `runner` (named `name` in its lines) refuses each of `cases` with status 2 and one line on
// standard error that starts with its name and says what the case says, and writes nothing
// on standard output.
inline void ExpectEachRefusedInOneLine(const std::string& runner, const std::string& name,
                                       const std::vector<BadArguments>& cases)
{
    for (const BadArguments& c : cases) {
        const CommandOutcome outcome = RunCommand(runner, c.arguments);
        EXPECT_EQ(outcome.status, 2) << c.said;
        EXPECT_TRUE(outcome.out.empty()) << c.said;
        EXPECT_EQ(std::count(outcome.err.begin(), outcome.err.end(), '\n'), 1) << outcome.err;
        EXPECT_EQ(outcome.err.rfind(name + ": ", 0), 0u) << outcome.err;
        EXPECT_NE(outcome.err.find(c.said), std::string::npos) << c.said << " in: " << outcome.err;
    }
}

// An output a runner writes: its option and the file's name.
struct OutputFile {
    const char* option;
    const char* name;
};

// A run of `runner` stopped by Ctrl-C, kill or a closed terminal (SIGINT, SIGTERM, SIGHUP) while
// it writes `outputs` into one folder, where an older file of the first output's name lies:
// it ends by that signal, as the shell expects, and leaves the folder as it was, the older file
// whole and no temporary file beside it.
inline void ExpectEachSignalLeavesTheOutputsAsTheyWere(const std::string& runner, const std::vector<OutputFile>& outputs)
{
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal));
        const TempFolder folder("lumivard-signal");
        const std::filesystem::path written = folder.Path() / "outputs";
        const std::filesystem::path older = folder.Write(std::filesystem::path("outputs") / outputs[0].name, "an older file");
        // A run far longer than the test: it is over when the signal comes.
        std::vector<std::string> arguments = {"--keys", "none*100000000", "--trace-limit", LongRunTraceLimit};
        for (const OutputFile& output : outputs) {
            arguments.insert(arguments.end(), {output.option, (written / output.name).string()});
        }
        ChildProcess child(runner, arguments, {folder.Path() / "out", folder.Path() / "err"});
        ASSERT_TRUE(child.Started());
        // Every output's temporary file is there beside the older file.
        const auto entries = [&] {
            return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(written),
                                                           std::filesystem::directory_iterator()));
        };
        EXPECT_TRUE(Eventually([&] { return entries() == outputs.size() + 1; }, 20)) << ReadText(folder.Path() / "err");
        child.Signal(signal);
        ASSERT_TRUE(child.WaitFor(20));
        EXPECT_TRUE(WIFSIGNALED(child.status()) && WTERMSIG(child.status()) == signal) << child.status();
        EXPECT_EQ(entries(), 1u) << "left beside the outputs";
        EXPECT_EQ(ReadText(older), "an older file");
    }
}

// The lines of a --help text from "Options:" up to the first of `stop`, and the column where
// the descriptions of all its option lines start (-1 when they do not agree).
struct OptionsBlock {
    std::vector<std::string> shared;
    int column = -1;
};

inline OptionsBlock ReadOptionsBlock(const std::string& help, const std::string& stop)
{
    OptionsBlock block;
    std::istringstream lines(help);
    bool inside = false, shared = true;
    std::vector<int> columns;
    for (std::string line; std::getline(lines, line);) {
        if (line == "Options:") {
            inside = true;
            continue;
        }
        if (!inside || line.empty()) {
            inside = inside && !line.empty();
            continue;
        }
        shared = shared && line.rfind(stop, 0) != 0;
        if (shared) {
            block.shared.push_back(line);
        }
        if (line.rfind("  --", 0) == 0) {
            const std::size_t gap = line.find("  ", 2);
            columns.push_back(static_cast<int>(line.find_first_not_of(' ', gap)));
        }
    }
    if (!columns.empty() && std::count(columns.begin(), columns.end(), columns[0]) ==
                                static_cast<long>(columns.size())) {
        block.column = columns[0];
    }
    return block;
}

// Holds the --help of `runner` to lumivard's: the options both take are described in the same
// words and columns. `ownFirst` is the first line of what follows the shared options in the
// runner's own text (its own first option, or "  --help").
inline void ExpectSharedOptionsDescribedAsLumivardDoes(const std::string& lumivard, const std::string& runner,
                                                       const std::string& ownFirst)
{
    const CommandOutcome native = RunCommand(lumivard, {"--help"});
    const CommandOutcome other = RunCommand(runner, {"--help"});
    ASSERT_EQ(native.status, 0);
    ASSERT_EQ(other.status, 0);
    const OptionsBlock nativeOptions = ReadOptionsBlock(native.out, "  --scale");
    const OptionsBlock otherOptions = ReadOptionsBlock(other.out, ownFirst);
    EXPECT_GT(nativeOptions.shared.size(), 6u);
    EXPECT_EQ(nativeOptions.shared, otherOptions.shared);
    EXPECT_NE(nativeOptions.column, -1) << "lumivard's descriptions start in different columns";
    EXPECT_EQ(nativeOptions.column, otherOptions.column);
}

}  // namespace test
