#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sim/runner/key_script.h"
#include "sim/runner/options.h"
#include "sim/runner/png_writer.h"
#include "testkit/child_process.h"
#include "testkit/harness.h"
#include "testkit/run_command.h"
#include "testkit/runner_compare.h"
#include "testkit/temp_folder.h"

namespace {

struct ScriptCase {
    const char* script;
    std::vector<sim::ScriptPass> passes;
};

TEST(KeyScript, PassesKeysWordsAndRepeats)
{
    // Keys joined by + are or-ed into one word: down+up is 0x40000 | 0x20000 = 0x60000, and
    // disp+set+menu is 0x40 | 0x08 | 0x10 = 0x58. The parser keeps a repeat as a count and does
    // not expand it, even a count of 0. An empty script or an empty item between commas is one
    // pass with no key, so two commas make three passes. Words may be decimal or hexadecimal, and
    // blanks around names and signs are ignored.
    const ScriptCase cases[] = {
        {"up*3,right,down+up,set,none", {{0x20000, 3}, {0x400, 1}, {0x60000, 1}, {0x08, 1}, {0, 1}}},
        {"", {{0, 1}}},
        {",,", {{0, 1}, {0, 1}, {0, 1}}},
        {"disp+set+menu", {{0x58, 1}}},
        {"0x40,1024,none*0", {{0x40, 1}, {1024, 1}, {0, 0}}},
        {" left + right * 2 ", {{0xC00, 2}}},
        {"0xFFFFFFFF", {{0xFFFFFFFFu, 1}}},
        // Names in any case, as on the camera's labels.
        {"Disp,UP,Set+Menu,NONE*2", {{0x40, 1}, {0x20000, 1}, {0x18, 1}, {0, 2}}},
    };
    for (const ScriptCase& c : cases) {
        std::vector<sim::ScriptPass> passes;
        std::string error;
        ASSERT_TRUE(sim::ParseKeyScript(c.script, &passes, &error)) << c.script << ": " << error;
        // The loop below indexes the expected passes by the parsed count, so unequal lengths must
        // end the test here.
        ASSERT_EQ(passes.size(), c.passes.size()) << c.script;
        for (std::size_t i = 0; i < passes.size(); ++i) {
            EXPECT_EQ(passes[i].eventWord, c.passes[i].eventWord) << c.script << " pass " << i;
            EXPECT_EQ(passes[i].repeat, c.passes[i].repeat) << c.script << " pass " << i;
        }
    }
}

TEST(KeyScript, BadScriptsNameTheirProblem)
{
    const struct {
        const char* script;
        const char* named;
    } cases[] = {
        {"enter", "unknown key name 'enter'"},  {"up+", "unknown key name ''"},
        {"up*x", "bad repeat count 'x'"},       {"up*-1", "bad repeat count '-1'"},
        {"0x1FFFFFFFF", "bad event word"},      {"12ab", "bad event word '12ab'"},
        {"Upp", "unknown key name 'Upp'"},
    };
    // The message must quote the part that is wrong and not the whole script: "up+" fails for the
    // empty name after the plus, and 0x1FFFFFFFF because it needs 33 bits where an event word has
    // 32.
    for (const auto& c : cases) {
        std::vector<sim::ScriptPass> passes;
        std::string error;
        EXPECT_FALSE(sim::ParseKeyScript(c.script, &passes, &error)) << c.script;
        EXPECT_NE(error.find(c.named), std::string::npos) << c.script << ": " << error;
    }
}

// Every number a runner takes, at both sides of each bound: the largest it takes and the next,
// the smallest and the one below, in decimal and in hex of either case.
TEST(Options, EveryNumberIsTakenUpToItsBoundAndNotPastIt)
{
    struct Case {
        std::vector<const char*> arguments;
        bool taken;
        std::uint64_t value;  // what the option holds when taken
    };
    const auto model = [](const sim::Options& options) -> std::uint64_t { return options.modelCode; };
    const auto language = [](const sim::Options& options) -> std::uint64_t { return options.language; };
    const auto scale = [](const sim::Options& options) -> std::uint64_t { return options.scale; };
    const auto traceLimit = [](const sim::Options& options) -> std::uint64_t { return options.traceLimit; };
    const struct {
        const char* option;
        std::uint64_t (*held)(const sim::Options&);
        std::vector<std::pair<const char*, std::optional<std::uint64_t>>> values;  // nullopt: refused
    } options[] = {
        {"--model", model,
         {{"0", 0}, {"65535", 65535}, {"0xFFFF", 65535}, {"0xffff", 65535}, {"0X30b3", 0x30B3}, {"65536", {}},
          {"0x10000", {}}, {"-1", {}}, {"", {}}, {"0x", {}}, {"0xg", {}}}},
        {"--language", language, {{"0", 0}, {"65535", 65535}, {"0xb", 11}, {"65536", {}}, {"-1", {}}}},
        {"--scale", scale, {{"1", 1}, {"16", 16}, {"0x10", 16}, {"0", {}}, {"17", {}}, {"0x11", {}}}},
        {"--trace-limit", traceLimit,
         {{"1", 1}, {"18446744073709551615", SIZE_MAX}, {"0xffffffffffffffff", SIZE_MAX}, {"0", {}},
          {"18446744073709551616", {}}, {"0x10000000000000000", {}}}},
    };
    for (const auto& option : options) {
        for (const auto& [value, expected] : option.values) {
            SCOPED_TRACE(std::string(option.option) + " '" + value + "'");
            const char* const argv[] = {"lumivard", option.option, value};
            sim::Options parsed;
            std::string error;
            EXPECT_EQ(sim::ParseOptions(3, argv, nullptr, &parsed, &error), expected.has_value()) << error;
            if (expected) {
                EXPECT_EQ(option.held(parsed), *expected);
            } else {
                EXPECT_EQ(error.rfind(std::string(option.option) + ": bad ", 0), 0u) << error;
            }
        }
    }

    // In a key script: a repeat count of up to 100,000,000 and an event word of 32 bits.
    const struct {
        const char* script;
        std::optional<sim::ScriptPass> pass;
    } scripts[] = {
        {"up*100000000", sim::ScriptPass{0x20000, 100000000}}, {"up*0x5F5E100", sim::ScriptPass{0x20000, 100000000}},
        {"up*100000001", {}},
        {"4294967295", sim::ScriptPass{0xFFFFFFFFu, 1}},      {"0xffffffff", sim::ScriptPass{0xFFFFFFFFu, 1}},
        {"4294967296", {}},                                   {"0x100000000", {}},
        {"0", sim::ScriptPass{0, 1}},                         {"0xf", sim::ScriptPass{0xF, 1}},
        {"0xaBc*0x1f", sim::ScriptPass{0xABC, 31}},
    };
    for (const auto& c : scripts) {
        std::vector<sim::ScriptPass> passes;
        std::string error;
        EXPECT_EQ(sim::ParseKeyScript(c.script, &passes, &error), c.pass.has_value()) << c.script << ": " << error;
        if (c.pass) {
            ASSERT_EQ(passes.size(), 1u) << c.script;
            EXPECT_EQ(passes[0].eventWord, c.pass->eventWord) << c.script;
            EXPECT_EQ(passes[0].repeat, c.pass->repeat) << c.script;
        }
    }
}

// The script is delivered pass by pass, repeats expanded, then one [menu].
TEST(KeyScript, InputDeliversEachPassThenMenu)
{
    // A count of 0 delivers nothing, so the word after the two ups is 0x40 and not 0. The closing
    // 0x10 is the menu key, which the script itself does not contain.
    sim::ScriptInput input(test::Keys("up*2,none*0,0x40"));
    const std::uint32_t expected[] = {0x20000, 0x20000, 0x40, 0x10};
    for (std::uint32_t word : expected) {
        EXPECT_EQ(input.NextEventWord(), word);
    }
}

// Runs the simulator with `arguments`, words separated by blanks.
test::CommandOutcome RunSimulator(const std::string& arguments)
{
    // Splitting at whitespace leaves no way to quote, so an argument that holds a blank would
    // arrive as two words. Tests with such arguments have to give their word list to RunCommand
    // directly.
    std::vector<std::string> words;
    std::istringstream text(arguments);
    for (std::string word; text >> word;) {
        words.push_back(word);
    }
    return test::RunCommand(LUMIVARD_BINARY, words);
}

TEST(Runner, BadArgumentsGetOneLineAndStatusTwo)
{
    std::vector<test::BadArguments> cases = test::SharedBadArguments();
    cases.push_back({{"--keys", "none", "--scale", "0"}, "--scale: bad scale"});
    test::ExpectEachRefusedInOneLine(LUMIVARD_BINARY, "lumivard", cases);
}

TEST(Runner, HelpListsEveryOption)
{
    const test::CommandOutcome outcome = RunSimulator("--help");
    EXPECT_EQ(outcome.status, 0);
    for (const char* option : {"--keys", "--trace", "--trace-limit", "--screenshot", "--card", "--model", "--language",
                               "--scale", "--help"}) {
        EXPECT_NE(outcome.out.find(option), std::string::npos) << option;
    }
}

TEST(Runner, TraceOnStandardOutputIsTheTraceAloneAndTheScreenshotIsThePresentedDisplay)
{
    test::TempFolder folder("lumivard-runner-shot");
    const std::string shot = (folder.Path() / "shot.png").string();
    const std::string card = test::EmptyCardFolder().string();
    // The card is given explicitly because without --card the runner uses the sample card. The
    // string is split at blanks, so neither path may contain one.
    const test::CommandOutcome outcome = RunSimulator("--keys right,up --language 11 --model 0x30B1 --trace - --card " + card +
                                " --screenshot " + shot);
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_TRUE(outcome.err.empty()) << outcome.err;

    sim::FirmwareSettings settings;
    settings.language = 11;
    settings.modelCode = 0x30B1;
    // The same keys, language and model run inside this process give the expected trace and
    // picture, so the test need not change when the program's drawing does.
    test::Harness camera(settings);
    ASSERT_EQ(camera.RunProgram("right,up"), 0);
    std::string expected;
    for (const std::string& line : camera.Lines()) {
        expected += line + "\n";
    }
    // Comparing the whole output also proves that no note or progress text is mixed into a trace
    // on standard output.
    EXPECT_EQ(outcome.out, expected);

    sim::Frame frame;
    std::string error;
    ASSERT_TRUE(sim::ReadPng(shot, &frame, &error)) << error;
    EXPECT_TRUE(frame.pixels == camera.firmware().Presented().pixels);
}

TEST(Runner, ATraceThatWouldPassItsLimitEndsTheRunAsAFaultAndKeepsItsWholeLines)
{
    const test::TempFolder folder("lumivard-runner-trace-limit");
    const std::string trace = (folder.Path() / "trace.txt").string();
    // A run without --trace-limit gives the reference from which the limits and the expected
    // remains below are computed.
    const test::CommandOutcome whole = test::RunCommand(LUMIVARD_BINARY, {"--keys", "up*3", "--trace", trace});
    ASSERT_EQ(whole.status, 0) << whole.err;
    const std::string full = test::ReadText(trace);
    const std::vector<std::string> lines = test::Lines(full);
    // The cases use the first line and the line count; a trace this long keeps them clearly apart
    // from one another.
    ASSERT_GT(lines.size(), 100u);

    struct Case {
        std::size_t limit;
        int status;
        std::size_t linesKept;
    };
    // The limit counts bytes with the line ends, and a line is kept whole or not at all. If the
    // first line is "HostInitScreen 0 0", it has 18 characters: a limit of 18 keeps nothing, and
    // 19 keeps that line.
    const Case cases[] = {
        {full.size(), 0, lines.size()},           // exactly the trace: it fits
        {full.size() - 1, 3, lines.size() - 1},   // the last line would pass
        {lines[0].size(), 3, 0},                  // the first line without its line end
        {lines[0].size() + 1, 3, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("limit " + std::to_string(c.limit));
        // The file is the one the reference run wrote, and each run replaces it. Even a run that
        // ends with status 3 must put its shortened trace there, otherwise the longer one from
        // before would be read back.
        for (const std::string& target : {trace, std::string("-")}) {
            const test::CommandOutcome outcome = test::RunCommand(
                LUMIVARD_BINARY, {"--keys", "up*3", "--trace", target, "--trace-limit", std::to_string(c.limit)});
            EXPECT_EQ(outcome.status, c.status) << outcome.err;
            const std::string kept = target == "-" ? outcome.out : test::ReadText(trace);
            std::string expected;
            for (std::size_t i = 0; i < c.linesKept; ++i) {
                expected += lines[i] + '\n';
            }
            EXPECT_TRUE(kept == expected) << target << ": " << kept.size() << " bytes kept, " << expected.size()
                                          << " expected";
            if (c.status == 0) {
                EXPECT_EQ(outcome.err, "");
            } else {
                EXPECT_EQ(outcome.err, "lumivard: program fault: the trace would pass its limit of " +
                                           std::to_string(c.limit) + " bytes\n");
            }
        }
    }
}

TEST(Runner, DefaultCardIsTheSampleCard)
{
    // The disp key opens the browser, which scans the card and reads the highlighted photo. A
    // folder match and an opened file in the trace therefore show that a card with photos was
    // there without --card.
    const test::CommandOutcome outcome = RunSimulator("--keys disp --trace -");
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_NE(outcome.out.find("DosFindFirst \"???CANON\" 16 -> \"100CANON\""), std::string::npos);
    EXPECT_NE(outcome.out.find("DosOpen \"d:\\DCIM\\"), std::string::npos);
}

namespace fs = std::filesystem;

// A device node of the test's own that fails every write as a full disk does (the kernel's
// "full" device), so that no shared device is written to; none where nodes cannot be made.
std::optional<fs::path> FullDevice(const test::TempFolder& folder)
{
    const fs::path node = folder.Path() / "full";
    // A write to this device fails with ENOSPC, which is the "No space left on device" that the
    // messages are compared with. Making the node needs a privilege that ordinary users lack, so
    // failure here is a reason to skip and not an error.
    if (::mknod(node.c_str(), S_IFCHR | 0666, makedev(1, 7)) != 0) {
        return std::nullopt;
    }
    return node;
}

// A folder nobody can write in: read-only for a user, a read-only file system for root (whom
// permissions do not stop). Unmounted when it goes.
class ReadOnlyFolder {
public:
    // The folder has to exist first, as it is the mount point for root and the object of the
    // permissions for others. A mount that is refused, as in many containers, is not an error
    // here: it leaves mounted_ false, and Holds then tells the test to drop the case.
    explicit ReadOnlyFolder(const test::TempFolder& folder) : path_(folder.Path() / "read-only")
    {
        fs::create_directory(path_);
        if (::geteuid() == 0) {
            mounted_ = ::mount("none", path_.c_str(), "tmpfs", MS_RDONLY, "size=64k") == 0;
        } else {
            // Reading and entering stay allowed, because the test lists the folder afterwards to
            // see that it is empty.
            fs::permissions(path_, fs::perms::owner_read | fs::perms::owner_exec);
        }
    }
    ~ReadOnlyFolder()
    {
        // The unmount comes before the permissions: while the read-only file system covers the
        // folder, changing its mode would fail, and this form of fs::permissions throws. Giving
        // the owner all rights back lets the surrounding temporary folder be deleted.
        if (mounted_) {
            ::umount(path_.c_str());
        }
        fs::permissions(path_, fs::perms::owner_all);
    }
    // Whether writing into it fails, as it must for the test to mean anything.
    bool Holds() const { return ::access(path_.c_str(), W_OK) != 0 || mounted_; }
    const fs::path& Path() const { return path_; }

private:
    fs::path path_;
    // Stays false for an ordinary user and after a refused mount, so the destructor unmounts only
    // what this object mounted.
    bool mounted_ = false;
};

// Runs lumivard with `arguments`, which must fail on an output file: status 2 and one line,
// "lumivard: " and `said` first.
void ExpectOutputRefused(const std::vector<std::string>& arguments, const std::string& said)
{
    const test::CommandOutcome outcome = test::RunCommand(LUMIVARD_BINARY, arguments);
    EXPECT_EQ(outcome.status, 2) << said;
    EXPECT_EQ(outcome.err.rfind("lumivard: " + said, 0), 0u) << outcome.err;
    EXPECT_EQ(std::count(outcome.err.begin(), outcome.err.end(), '\n'), 1) << outcome.err;
}

TEST(Runner, OutputThatCannotBeWrittenIsAFailureThatNamesTheFileAndTheReason)
{
    const test::TempFolder folder("lumivard-runner-outputs");
    const auto full = FullDevice(folder);
    if (!full) {
        GTEST_SKIP() << "device nodes cannot be made here (needs root)";
    }
    const std::string node = full->string();
    ExpectOutputRefused({"--keys", "none", "--trace", node},
                        "cannot write the trace to '" + node + "': No space left on device");
    ExpectOutputRefused({"--keys", "none", "--screenshot", node},
                        "cannot write the screenshot to '" + node + "': No space left on device");
    // The trace on standard output, which is the full device.
    const std::string command = "timeout -k 5 " + std::to_string(test::CommandTimeoutSeconds) + ' ' +
                                test::ShellWord(LUMIVARD_BINARY) + " --keys none --trace - >" +
                                test::ShellWord(node) + " 2>" + test::ShellWord((folder.Path() / "err").string());
    const int raw = std::system(command.c_str());
    EXPECT_EQ(WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, 2);
    EXPECT_EQ(test::ReadText(folder.Path() / "err"),
              "lumivard: cannot write the trace to standard output: No space left on device\n");

    // A device is written to, never replaced or removed.
    struct stat info {};
    ASSERT_EQ(::stat(node.c_str(), &info), 0);
    EXPECT_TRUE(S_ISCHR(info.st_mode));
}

TEST(Runner, AScreenshotInAFolderThatCannotBeWrittenIsAFailureAndLeavesNothingThere)
{
    const test::TempFolder folder("lumivard-runner-read-only");
    const ReadOnlyFolder readOnly(folder);
    if (!readOnly.Holds()) {
        GTEST_SKIP() << "no folder can be made read-only here: root is not held by permissions, and "
                        "mounting a read-only file system needs CAP_SYS_ADMIN";
    }
    const std::string locked = (readOnly.Path() / "shot.png").string();
    ExpectOutputRefused({"--keys", "none", "--screenshot", locked}, "cannot write the screenshot to '" + locked + "': ");
    EXPECT_TRUE(fs::is_empty(readOnly.Path()));
}

TEST(Runner, OutputFilesAreWrittenWholeAndReplaceWhatWasThereOnlyWhenDone)
{
    const test::TempFolder folder("lumivard-runner-whole");
    const fs::path shot = folder.Write("shot.png", std::string("an older picture"));
    const fs::path trace = folder.Write("trace.txt", std::string("an older trace"));
    // The same file for both outputs, however it is spelt, is refused before anything is written.
    for (const std::string& other : {shot.string(), (folder.Path() / "." / "shot.png").string()}) {
        // The second spelling has an extra "." in its path, so comparing the two strings would not
        // find that they are one file.
        const test::CommandOutcome outcome =
            test::RunCommand(LUMIVARD_BINARY, {"--keys", "none", "--trace", other, "--screenshot", shot.string()});
        EXPECT_EQ(outcome.status, 2);
        EXPECT_NE(outcome.err.find("--trace and --screenshot name the same file"), std::string::npos) << outcome.err;
    }
    // The old content must have outlived both refused runs.
    EXPECT_EQ(test::ReadText(shot), "an older picture");

    const test::CommandOutcome outcome = test::RunCommand(
        LUMIVARD_BINARY, {"--keys", "up", "--trace", trace.string(), "--screenshot", shot.string()});
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    sim::Frame frame;
    std::string error;
    EXPECT_TRUE(sim::ReadPng(shot.string(), &frame, &error)) << error;
    // The trace starts with the first call of the new run, so nothing of the older text is left in
    // front of it.
    EXPECT_EQ(test::ReadText(trace).rfind("HostInitScreen 0 0\n", 0), 0u);
    // Only the two files: no temporary one is left beside them.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.Path()), fs::directory_iterator()), 2);
}

TEST(Runner, ACardFolderThatLooksLikeTheWrongOneRunsWithANote)
{
    const test::TempFolder folder("lumivard-runner-card-note");
    fs::create_directories(folder.Path() / "card" / "DCIM" / "100CANON");
    folder.Write("loose/IMG_0001.JPG", std::string("a photo"));
    fs::create_directories(folder.Path() / "empty");
    // Photos that another camera named, or that were renamed: the camera lists none of them.
    folder.Write("nikon/DCIM/100NIKON/DSC_0001.JPG", std::string("a photo"));
    folder.Write("renamed/DCIM/100CANON/holiday.jpg", std::string("a photo"));
    folder.Write("loose-nikon/DSC_0001.JPG", std::string("a photo"));
    // One photo the camera lists is enough; files that are no photos are no reason for a note.
    // The photos it lists are in its layout, of which it would say otherwise.
    const std::string photo = test::ReadText(fs::path(LUMIVARD_SAMPLES_DIR) / "canon-ixus.jpg");
    folder.Write("mixed/DCIM/100CANON/img_0001.jpg", photo);
    folder.Write("mixed/DCIM/100NIKON/DSC_0001.JPG", std::string("a photo"));
    folder.Write("documents/DCIM/100CANON/NOTES.TXT", std::string("a note"));
    // The card as the camera sees it: a photo reached through a link inside the card is one it
    // lists, one whose link leads out of the card is none, and a long name is seen by its alias.
    folder.Write("linked/store/photo.jpg", photo);
    folder.Write("linked/DCIM/100CANON/other.jpg", std::string("a photo"));
    fs::create_symlink("../../store/photo.jpg", folder.Path() / "linked" / "DCIM" / "100CANON" / "IMG_0001.JPG");
    folder.Write("linked-out/DCIM/100CANON/other.jpg", std::string("a photo"));
    fs::create_symlink(folder.Path() / "linked" / "store" / "photo.jpg",
                       folder.Path() / "linked-out" / "DCIM" / "100CANON" / "IMG_0001.JPG");
    folder.Write("long/DCIM/100CANON/img_0002_at_the_lake.jpg", std::string("a photo"));
    const std::string dcim = (folder.Path() / "card" / "DCIM").string();
    const auto unlisted = [&](const std::string& card, const std::string& name) {
        return "lumivard: card folder '" + (folder.Path() / card).string() + "' holds photos the camera does not list ('" +
               name + "'); it lists DCIM\\???CANON\\IMG_nnnn.JPG, ??? and nnnn digits\n";
    };
    struct Case {
        std::string card;
        std::string note;
    };
    const Case cases[] = {
        {dcim, "lumivard: card folder '" + dcim +
                   "' holds no DCIM; the card folder is the one that holds DCIM (here: --card '" +
                   (folder.Path() / "card").string() + "')\n"},
        {(folder.Path() / "loose").string(), "holds no DCIM; the card folder is the one that holds DCIM\n"},
        {(folder.Path() / "card").string(), ""},
        {(folder.Path() / "empty").string(), ""},
        {(folder.Path() / "nikon").string(), unlisted("nikon", "DCIM\\100NIKON\\DSC_0001.JPG")},
        {(folder.Path() / "renamed").string(), unlisted("renamed", "DCIM\\100CANON\\HOLIDAY.JPG")},
        {(folder.Path() / "linked").string(), ""},
        {(folder.Path() / "linked-out").string(), unlisted("linked-out", "DCIM\\100CANON\\OTHER.JPG")},
        {(folder.Path() / "long").string(), unlisted("long", "DCIM\\100CANON\\IMG_00~1.JPG")},
        {(folder.Path() / "loose-nikon").string(), "holds no DCIM; the card folder is the one that holds DCIM\n"},
        {(folder.Path() / "mixed").string(), ""},
        {(folder.Path() / "documents").string(), ""},
    };
    for (const Case& c : cases) {
        const test::CommandOutcome outcome = test::RunCommand(LUMIVARD_BINARY, {"--keys", "disp", "--card", c.card});
        EXPECT_EQ(outcome.status, 0) << c.card;
        if (c.note.empty()) {
            EXPECT_EQ(outcome.err, "") << c.card;
        } else {
            EXPECT_NE(outcome.err.find(c.note), std::string::npos) << outcome.err;
            EXPECT_EQ(std::count(outcome.err.begin(), outcome.err.end(), '\n'), 1) << outcome.err;
        }
    }
}

// A card of the user's that the camera does not show whole is told of at the start, a line for
// each thing to know: the photo folders and the photos past those it lists, by their names, and
// the photos it lists that are not in its layout, for which it shows the previous photo's
// values, with what each lacks. A card it shows whole, and the built-in sample card (which
// holds such a photo on purpose), get no line.
TEST(Runner, ACardTheCameraDoesNotShowWholeIsToldOfAtTheStart)
{
    const test::TempFolder folder("lumivard-runner-card-limits");
    const std::string photo = test::ReadText(fs::path(LUMIVARD_SAMPLES_DIR) / "canon-ixus.jpg");
    const std::string resaved = test::ReadText(fs::path(LUMIVARD_SAMPLES_DIR) / "canon-s40-resaved.jpg");
    const std::string noMakerNote = test::ReadText(fs::path(LUMIVARD_SAMPLES_DIR) / "fujifilm-mx1700.jpg");
    const auto name = [](int folderNumber, int imageNumber) {
        char text[32];
        std::snprintf(text, sizeof text, "DCIM\\%03dCANON\\IMG_%04d.JPG", folderNumber, imageNumber);
        return std::string(text);
    };
    const auto write = [&](const std::string& card, int folderNumber, int imageNumber, const std::string& bytes) {
        char path[64];
        std::snprintf(path, sizeof path, "/DCIM/%03dCANON/IMG_%04d.JPG", folderNumber, imageNumber);
        folder.Write(card + path, bytes);
    };
    for (int i = 1; i <= 250; ++i) {
        write("full", 100 + (i - 1) % 8, i, photo);
        write("over", 100, i, photo);
    }
    write("over", 100, 251, photo);
    write("over", 101, 1, photo);
    for (int f = 0; f < 10; ++f) {
        write("folders", 100 + f, f + 1, photo);
    }
    write("folders", 109, 11, photo);
    for (int i = 1; i <= 7; ++i) {
        write("layout", 100, i, i == 1 ? photo : i == 2 ? noMakerNote : i == 3 ? resaved : std::string("not a photo"));
    }
    // Past the listed photos, a photo out of the layout is read by no camera: nothing is said of it.
    write("over-layout", 100, 1, photo);
    write("over-layout", 108, 2, resaved);

    const auto card = [&](const std::string& named) { return "lumivard: card folder '" + (folder.Path() / named).string() + "' "; };
    const std::string previous = "holds photos not in the camera's layout, for which the camera shows the previous photo's values: ";
    const std::string none = " (no focal length, F-number or subject distance)";
    struct Case {
        std::string card;  // "" for the sample card
        std::string said;
    };
    const Case cases[] = {
        {"full", ""},
        {"", ""},
        {"over", card("over") + "holds 252 photos: the camera lists the first 250 it finds, folder by folder, and not '" +
                     name(100, 251) + "' and '" + name(101, 1) + "'\n"},
        {"folders", card("folders") + "holds 10 photo folders: the camera lists the photos of the first 8 it finds, and "
                                      "not those of 'DCIM\\108CANON' and 'DCIM\\109CANON' (3 photos)\n"},
        {"layout", card("layout") + previous + "'" + name(100, 2) + "' (no subject distance), '" + name(100, 3) + "'" +
                       none + ", '" + name(100, 4) + "'" + none + ", '" + name(100, 5) + "'" + none + " and 2 more\n"},
        {"over-layout", card("over-layout") + "holds 9 photo folders: the camera lists the photos of the first 8 it "
                                              "finds, and not those of 'DCIM\\108CANON' (1 photo)\n"},
    };
    for (int f = 1; f < 8; ++f) {
        fs::create_directories(folder.Path() / "over-layout" / "DCIM" / (std::to_string(100 + f) + "CANON"));
    }
    for (const Case& c : cases) {
        std::vector<std::string> arguments = {"--keys", "disp"};
        if (!c.card.empty()) {
            arguments.insert(arguments.end(), {"--card", (folder.Path() / c.card).string()});
        }
        const test::CommandOutcome outcome = test::RunCommand(LUMIVARD_BINARY, arguments);
        EXPECT_EQ(outcome.status, 0) << c.card;
        EXPECT_EQ(outcome.err, c.said) << c.card;
    }
}

TEST(Runner, ADisplayWithNoXServerIsOneLineOfOurOwn)
{
    // Without --keys the runner opens a window. The variables are removed so that neither a chosen
    // SDL driver nor a Wayland session can supply a display, which leaves the X display number
    // given here, where no server is expected to run.
    const test::CommandOutcome outcome = test::RunCommand(
        "env", {"-u", "SDL_VIDEODRIVER", "-u", "WAYLAND_DISPLAY", "-u", "XDG_RUNTIME_DIR", "DISPLAY=:987", LUMIVARD_BINARY});
    EXPECT_EQ(outcome.status, 2);
    EXPECT_EQ(outcome.err.rfind("lumivard: no display to open a window on: no X server answers at DISPLAY ':987'", 0), 0u)
        << outcome.err;
    EXPECT_EQ(std::count(outcome.err.begin(), outcome.err.end(), '\n'), 1) << outcome.err;
}

// Runs `command` with the shell, as a user would type it; its exit status.
int RunShell(const std::string& command)
{
    const int raw = std::system(command.c_str());
    // std::system returns a wait status, not an exit status. WEXITSTATUS has a meaning only after
    // a normal exit; a shell ended by a signal, or one that could not be started, gives -1, which
    // matches no status expected here.
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

using test::Names;

// How many temporary files (".NAME.XXXXXX") a folder holds.
std::size_t Temporaries(const fs::path& folder)
{
    const std::vector<std::string> names = Names(folder);
    // A leading dot is enough to be counted; the random ending is not checked. The iterator
    // already leaves out "." and "..", so an ordinary hidden file would be the only thing counted
    // wrongly.
    return static_cast<std::size_t>(std::count_if(names.begin(), names.end(), [](const std::string& name) {
        return name.size() > 1 && name[0] == '.';
    }));
}

// However standard output is named, and whether it is a file or a pipe, two outputs that reach it
// are refused: their bytes would be mixed, or one would replace the other.
TEST(Runner, TwoOutputsThatReachStandardOutputAreRefused)
{
    const test::TempFolder folder("lumivard-runner-stdout");
    const struct {
        const char* outputs;
        const char* said;
    } cases[] = {
        {"--trace - --screenshot -", "--trace and --screenshot cannot both write to standard output"},
        {"--trace - --screenshot /dev/stdout",
         "--trace and --screenshot name the same file: standard output and '/dev/stdout'"},
        {"--trace /proc/self/fd/1 --screenshot -",
         "--trace and --screenshot name the same file: '/proc/self/fd/1' and standard output"},
    };
    const std::string lumivard = test::ShellWord(LUMIVARD_BINARY);
    const std::string out = test::ShellWord((folder.Path() / "out").string());
    const std::string err = test::ShellWord((folder.Path() / "err").string());
    const std::string status = test::ShellWord((folder.Path() / "status").string());
    for (const auto& c : cases) {
        const std::string run = lumivard + " --keys none " + c.outputs;
        // The first way makes standard output a file, the second a pipe. A pipeline ends with the
        // status of its last command, here cat, so the runner's status is written to a file from
        // inside the braces.
        const std::string ways[] = {
            run + " >" + out + " 2>" + err + "; echo $? >" + status,
            "{ " + run + " 2>" + err + "; echo $? >" + status + "; } | cat >" + out,
        };
        for (const std::string& way : ways) {
            // The result is that of echo or cat and says nothing about the runner, so it is not
            // looked at. The shell waits for cat, and the output file is complete when it is read
            // below.
            RunShell(way);
            EXPECT_EQ(test::ReadText(folder.Path() / "status"), "2\n") << way;
            EXPECT_EQ(test::ReadText(folder.Path() / "err"), std::string("lumivard: ") + c.said + "\n") << way;
            // The refusal must come before the first byte of either output.
            EXPECT_EQ(test::ReadText(folder.Path() / "out"), "") << way;
        }
    }
}

// A standard descriptor closed when the runner starts is not the number of an output file: what
// is written to standard output or standard error does not land in the trace or the screenshot.
TEST(Runner, AClosedStandardDescriptorIsNeverTakenByAnOutputFile)
{
    const test::TempFolder folder("lumivard-runner-closed");
    // A card folder that gets a note, so that standard error is written to during the run.
    fs::create_directories(folder.Path() / "card" / "DCIM");
    const std::string lumivard = test::ShellWord(LUMIVARD_BINARY);
    const std::string card = test::ShellWord((folder.Path() / "card" / "DCIM").string());
    const fs::path reference = folder.Path() / "reference";
    fs::create_directory(reference);
    // The reference run has its standard descriptors open. Its note about the card goes to
    // /dev/null, so what the files hold here is the trace and the picture alone.
    ASSERT_EQ(RunShell(lumivard + " --keys disp,up --card " + card + " --trace " +
                       test::ShellWord((reference / "trace.txt").string()) + " --screenshot " +
                       test::ShellWord((reference / "shot.png").string()) + " 2>/dev/null"),
              0);
    sim::Frame expected;
    std::string error;
    ASSERT_TRUE(sim::ReadPng((reference / "shot.png").string(), &expected, &error)) << error;

    // A newly opened file gets the lowest free descriptor number. With standard output closed, the
    // first output file could become number 1, and with standard error closed the card note could
    // end up inside a file as number 2. The last case frees 0, 1 and 2 together.
    for (const char* closed : {">&-", "2>&-", ">&- 2>&-", "<&- >&- 2>&-"}) {
        const fs::path run = folder.Path() / "run";
        // The folder is made afresh for each case, so files from the case before cannot pass for
        // the results of this one.
        fs::remove_all(run);
        fs::create_directory(run);
        const std::string trace = test::ShellWord((run / "trace.txt").string());
        const std::string shot = test::ShellWord((run / "shot.png").string());
        EXPECT_EQ(RunShell(lumivard + " --keys disp,up --card " + card + " --trace " + trace + " --screenshot " + shot +
                           " " + closed),
                  0)
            << closed;
        EXPECT_TRUE(test::ReadText(run / "trace.txt") == test::ReadText(reference / "trace.txt")) << closed;
        sim::Frame frame;
        EXPECT_TRUE(sim::ReadPng((run / "shot.png").string(), &frame, &error)) << closed << ": " << error;
        EXPECT_TRUE(frame.pixels == expected.pixels) << closed;
        // An exact list of names: both outputs are there, and no temporary file is left.
        EXPECT_EQ(Names(run), (std::vector<std::string>{"shot.png", "trace.txt"})) << closed;
    }

    // The trace to a closed standard output: one line, and nothing else is written.
    const fs::path run = folder.Path() / "trace-to-closed";
    fs::create_directory(run);
    // Kept outside the run's folder, which must be empty at the end: the screenshot is not written
    // either when the trace has nowhere to go.
    const fs::path err = folder.Path() / "err";
    EXPECT_EQ(RunShell(lumivard + " --keys none --trace - --screenshot " +
                       test::ShellWord((run / "shot.png").string()) + " >&- 2>" + test::ShellWord(err.string())),
              2);
    EXPECT_EQ(test::ReadText(err), "lumivard: cannot write the trace to standard output: it is closed\n");
    EXPECT_TRUE(fs::is_empty(run));
}

// A run stopped by Ctrl-C, kill or a closed terminal leaves the outputs' paths as they were, with
// no temporary file beside them, and ends by that signal, as the shell expects.
TEST(Runner, ASignalLeavesNoTemporaryFileBesideTheOutputs)
{
    test::ExpectEachSignalLeavesTheOutputsAsTheyWere(LUMIVARD_BINARY,
                                                     {{"--trace", "trace.txt"}, {"--screenshot", "shot.png"}});
}

// The folder of the trace renamed while the trace is written: the trace cannot be put where it was
// asked for, which is said, and its temporary file does not stay in the folder under its new name.
TEST(Runner, ATraceWhoseFolderIsMovedAwayLeavesNoTemporaryFileBehind)
{
    // The run is stopped while its temporary file is there; a run too short to be caught so is
    // tried again, longer.
    for (unsigned passes = 1000000; passes <= 64000000; passes *= 4) {
        const test::TempFolder folder("lumivard-runner-moved");
        const fs::path outputs = folder.Path() / "outputs";
        fs::create_directory(outputs);
        const fs::path trace = outputs / "trace.txt";
        test::ChildProcess child(LUMIVARD_BINARY,
                                 {"--keys", "none*" + std::to_string(passes), "--trace", trace.string(), "--trace-limit",
                                  test::LongRunTraceLimit},
                                 {folder.Path() / "out", folder.Path() / "err"});
        ASSERT_TRUE(child.Started());
        test::Eventually([&] { return Temporaries(outputs) == 1; }, 20);
        if (!child.Stop()) {
            continue;
        }
        if (Temporaries(outputs) != 1) {
            child.Signal(SIGCONT);
            child.WaitFor(60);
            continue;
        }
        const fs::path moved = folder.Path() / "moved";
        fs::rename(outputs, moved);
        child.Signal(SIGCONT);
        ASSERT_TRUE(child.WaitFor(60));
        EXPECT_TRUE(WIFEXITED(child.status()) && WEXITSTATUS(child.status()) == 2) << child.status();
        EXPECT_EQ(test::ReadText(folder.Path() / "err"),
                  "lumivard: cannot write the trace to '" + trace.string() + "': No such file or directory\n");
        EXPECT_TRUE(fs::is_empty(moved)) << Names(moved).front();
        EXPECT_FALSE(fs::exists(outputs));
        return;
    }
    FAIL() << "no run lasted long enough to be stopped while it wrote its trace";
}

// A font named for a run that cannot be used: the file in quotes and why, at once for a FIFO.
TEST(Runner, AFontThatCannotBeUsedIsNamedWithTheReason)
{
    const test::TempFolder folder("lumivard-runner-font");
    const fs::path fifo = folder.Path() / "font.fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::string notes;
    for (int line = 0; line < 100; ++line) {
        notes += "plain text, no glyphs\n";
    }
    const fs::path text = folder.Write("notes.ttf", notes);
    const struct {
        std::string path;
        const char* why;
    } cases[] = {
        {"/nonexistent/lumivard/font.ttf", "No such file or directory"},
        {folder.Path().string(), "it is a folder"},
        {fifo.string(), "it is a FIFO, not a file"},
        {text.string(), "unknown file format"},
    };
    for (const auto& c : cases) {
        const test::CommandOutcome outcome =
            test::RunCommand("timeout", {"20", "env", "LUMIVARD_FONT=" + c.path, LUMIVARD_BINARY, "--keys", "none"});
        EXPECT_EQ(outcome.status, 2) << c.path;
        EXPECT_EQ(outcome.err, "lumivard: cannot use the font '" + c.path + "': " + c.why + "\n");
    }
}

}  // namespace
