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
#include "testkit/harness.h"
#include "testkit/run_command.h"
#include "testkit/temp_folder.h"

namespace {

struct ScriptCase {
    const char* script;
    std::vector<sim::ScriptPass> passes;
};

TEST(KeyScript, PassesKeysWordsAndRepeats)
{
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
    for (const auto& c : cases) {
        std::vector<sim::ScriptPass> passes;
        std::string error;
        EXPECT_FALSE(sim::ParseKeyScript(c.script, &passes, &error)) << c.script;
        EXPECT_NE(error.find(c.named), std::string::npos) << c.script << ": " << error;
    }
}

// The script is delivered pass by pass, repeats expanded, then one [menu].
TEST(KeyScript, InputDeliversEachPassThenMenu)
{
    sim::ScriptInput input(test::Keys("up*2,none*0,0x40"));
    const std::uint32_t expected[] = {0x20000, 0x20000, 0x40, 0x10};
    for (std::uint32_t word : expected) {
        EXPECT_EQ(input.NextEventWord(), word);
    }
}

// Runs the simulator with `arguments`, words separated by blanks.
test::CommandOutcome RunSimulator(const std::string& arguments)
{
    std::vector<std::string> words;
    std::istringstream text(arguments);
    for (std::string word; text >> word;) {
        words.push_back(word);
    }
    return test::RunCommand(LUMIVARD_BINARY, words);
}

TEST(Runner, BadArgumentsGetOneLineAndStatusTwo)
{
    const struct {
        const char* arguments;
        const char* named;
    } cases[] = {
        {"--keys enter", "unknown key name 'enter'"},
        {"--keys none --model 70000", "--model: bad number '70000'"},
        {"--keys none --language eleven", "--language: bad number 'eleven'"},
        {"--keys none --trace /nonexistent-folder/trace.txt",
         "cannot write the trace to '/nonexistent-folder/trace.txt': No such file or directory"},
        {"--keys none --screenshot /nonexistent-folder/shot.png",
         "cannot write the screenshot to '/nonexistent-folder/shot.png': No such file or directory"},
        {"--keys none --card /nonexistent-card", "card folder '/nonexistent-card' does not exist"},
        {"--keys none --card /etc/hostname", "is not a folder"},
        {"--colour", "unknown option '--colour'"},
        {"--keys", "--keys needs a value"},
        {"--keys none --scale 0", "--scale: bad scale"},
    };
    for (const auto& c : cases) {
        const test::CommandOutcome outcome = RunSimulator(c.arguments);
        EXPECT_EQ(outcome.status, 2) << c.arguments;
        EXPECT_TRUE(outcome.out.empty()) << c.arguments;
        EXPECT_NE(outcome.err.find(c.named), std::string::npos) << c.arguments << ": " << outcome.err;
        EXPECT_EQ(std::count(outcome.err.begin(), outcome.err.end(), '\n'), 1) << c.arguments << ": " << outcome.err;
    }
}

TEST(Runner, HelpListsEveryOption)
{
    const test::CommandOutcome outcome = RunSimulator("--help");
    EXPECT_EQ(outcome.status, 0);
    for (const char* option : {"--keys", "--trace", "--screenshot", "--card", "--model", "--language", "--scale", "--help"}) {
        EXPECT_NE(outcome.out.find(option), std::string::npos) << option;
    }
}

TEST(Runner, TraceOnStandardOutputIsTheTraceAloneAndTheScreenshotIsThePresentedDisplay)
{
    test::TempFolder folder("lumivard-runner-shot");
    const std::string shot = (folder.Path() / "shot.png").string();
    const std::string card = test::EmptyCardFolder().string();
    const test::CommandOutcome outcome = RunSimulator("--keys right,up --language 11 --model 0x30B1 --trace - --card " + card +
                                " --screenshot " + shot);
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_TRUE(outcome.err.empty()) << outcome.err;

    sim::FirmwareSettings settings;
    settings.language = 11;
    settings.modelCode = 0x30B1;
    test::Harness camera(settings);
    ASSERT_EQ(camera.RunProgram("right,up"), 0);
    std::string expected;
    for (const std::string& line : camera.Lines()) {
        expected += line + "\n";
    }
    EXPECT_EQ(outcome.out, expected);

    sim::Frame frame;
    std::string error;
    ASSERT_TRUE(sim::ReadPng(shot, &frame, &error)) << error;
    EXPECT_TRUE(frame.pixels == camera.firmware().Presented().pixels);
}

TEST(Runner, DefaultCardIsTheSampleCard)
{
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
    if (::mknod(node.c_str(), S_IFCHR | 0666, makedev(1, 7)) != 0) {
        return std::nullopt;
    }
    return node;
}

// A folder nobody can write in: read-only for a user, a read-only file system for root (whom
// permissions do not stop). Unmounted when it goes.
class ReadOnlyFolder {
public:
    explicit ReadOnlyFolder(const test::TempFolder& folder) : path_(folder.Path() / "read-only")
    {
        fs::create_directory(path_);
        if (::geteuid() == 0) {
            mounted_ = ::mount("none", path_.c_str(), "tmpfs", MS_RDONLY, "size=64k") == 0;
        } else {
            fs::permissions(path_, fs::perms::owner_read | fs::perms::owner_exec);
        }
    }
    ~ReadOnlyFolder()
    {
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
    bool mounted_ = false;
};

TEST(Runner, OutputThatCannotBeWrittenIsAFailureThatNamesTheFileAndTheReason)
{
    const test::TempFolder folder("lumivard-runner-outputs");
    const auto full = FullDevice(folder);
    if (!full) {
        GTEST_SKIP() << "device nodes cannot be made here (needs root)";
    }
    const ReadOnlyFolder readOnly(folder);
    const std::string node = full->string();
    const std::string locked = (readOnly.Path() / "shot.png").string();
    struct Case {
        std::vector<std::string> arguments;
        std::string said;
    };
    std::vector<Case> cases = {
        {{"--keys", "none", "--trace", node}, "cannot write the trace to '" + node + "': No space left on device"},
        {{"--keys", "none", "--screenshot", node},
         "cannot write the screenshot to '" + node + "': No space left on device"},
    };
    if (readOnly.Holds()) {
        cases.push_back({{"--keys", "none", "--screenshot", locked}, "cannot write the screenshot to '" + locked + "': "});
    }
    for (const Case& c : cases) {
        const test::CommandOutcome outcome = test::RunCommand(LUMIVARD_BINARY, c.arguments);
        EXPECT_EQ(outcome.status, 2) << c.said;
        EXPECT_EQ(outcome.err.rfind("lumivard: " + c.said, 0), 0u) << outcome.err;
        EXPECT_EQ(std::count(outcome.err.begin(), outcome.err.end(), '\n'), 1) << outcome.err;
    }
    // The trace on standard output, which is the full device.
    const std::string command = test::ShellWord(LUMIVARD_BINARY) + " --keys none --trace - >" +
                                test::ShellWord(node) + " 2>" + test::ShellWord((folder.Path() / "err").string());
    const int raw = std::system(command.c_str());
    EXPECT_EQ(WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, 2);
    EXPECT_EQ(test::ReadText(folder.Path() / "err"),
              "lumivard: cannot write the trace to standard output: No space left on device\n");

    // A device is written to, never replaced or removed; nothing is left in the read-only folder.
    struct stat info {};
    ASSERT_EQ(::stat(node.c_str(), &info), 0);
    EXPECT_TRUE(S_ISCHR(info.st_mode));
    EXPECT_TRUE(fs::is_empty(readOnly.Path()));
}

TEST(Runner, OutputFilesAreWrittenWholeAndReplaceWhatWasThereOnlyWhenDone)
{
    const test::TempFolder folder("lumivard-runner-whole");
    const fs::path shot = folder.Write("shot.png", std::string("an older picture"));
    const fs::path trace = folder.Write("trace.txt", std::string("an older trace"));
    // The same file for both outputs, however it is spelt, is refused before anything is written.
    for (const std::string& other : {shot.string(), (folder.Path() / "." / "shot.png").string()}) {
        const test::CommandOutcome outcome =
            test::RunCommand(LUMIVARD_BINARY, {"--keys", "none", "--trace", other, "--screenshot", shot.string()});
        EXPECT_EQ(outcome.status, 2);
        EXPECT_NE(outcome.err.find("--trace and --screenshot name the same file"), std::string::npos) << outcome.err;
    }
    EXPECT_EQ(test::ReadText(shot), "an older picture");

    const test::CommandOutcome outcome = test::RunCommand(
        LUMIVARD_BINARY, {"--keys", "up", "--trace", trace.string(), "--screenshot", shot.string()});
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    sim::Frame frame;
    std::string error;
    EXPECT_TRUE(sim::ReadPng(shot.string(), &frame, &error)) << error;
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
    const std::string dcim = (folder.Path() / "card" / "DCIM").string();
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

TEST(Runner, ADisplayWithNoXServerIsOneLineOfOurOwn)
{
    const test::CommandOutcome outcome = test::RunCommand(
        "env", {"-u", "SDL_VIDEODRIVER", "-u", "WAYLAND_DISPLAY", "-u", "XDG_RUNTIME_DIR", "DISPLAY=:987", LUMIVARD_BINARY});
    EXPECT_EQ(outcome.status, 2);
    EXPECT_EQ(outcome.err.rfind("lumivard: no display to open a window on: no X server answers at DISPLAY ':987'", 0), 0u)
        << outcome.err;
    EXPECT_EQ(std::count(outcome.err.begin(), outcome.err.end(), '\n'), 1) << outcome.err;
}

}  // namespace
