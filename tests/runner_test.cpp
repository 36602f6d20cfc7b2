#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "harness.h"
#include "sim/key_script.h"
#include "sim/options.h"
#include "sim/png_writer.h"
#include "temp_folder.h"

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
        {"Up", "unknown key name 'Up'"},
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

struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
};

// Runs the simulator binary with `arguments` (a shell word list).
Outcome RunSimulator(const std::string& arguments)
{
    test::TempFolder folder("lumivard-runner");
    const std::string out = (folder.Path() / "out").string();
    const std::string err = (folder.Path() / "err").string();
    const std::string command = std::string(LUMIVARD_BINARY) + " " + arguments + " >" + out + " 2>" + err;
    Outcome outcome;
    const int raw = std::system(command.c_str());
    outcome.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    std::ifstream outFile(out);
    std::ifstream errFile(err);
    std::stringstream outText;
    std::stringstream errText;
    outText << outFile.rdbuf();
    errText << errFile.rdbuf();
    outcome.out = outText.str();
    outcome.err = errText.str();
    return outcome;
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
        {"--keys none --trace /nonexistent-folder/trace.txt", "cannot write the trace"},
        {"--keys none --screenshot /nonexistent-folder/shot.png", "cannot write the screenshot"},
        {"--keys none --card /nonexistent-card", "card folder /nonexistent-card does not exist"},
        {"--keys none --card /etc/hostname", "is not a folder"},
        {"--colour", "unknown option '--colour'"},
        {"--keys", "--keys needs a value"},
        {"--keys none --scale 0", "--scale: bad scale"},
    };
    for (const auto& c : cases) {
        const Outcome outcome = RunSimulator(c.arguments);
        EXPECT_EQ(outcome.status, 2) << c.arguments;
        EXPECT_TRUE(outcome.out.empty()) << c.arguments;
        EXPECT_NE(outcome.err.find(c.named), std::string::npos) << c.arguments << ": " << outcome.err;
        EXPECT_EQ(std::count(outcome.err.begin(), outcome.err.end(), '\n'), 1) << c.arguments << ": " << outcome.err;
    }
}

TEST(Runner, HelpListsEveryOption)
{
    const Outcome outcome = RunSimulator("--help");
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
    const Outcome outcome = RunSimulator("--keys right,up --language 11 --model 0x30B1 --trace - --card " + card +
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
    const Outcome outcome = RunSimulator("--keys disp --trace -");
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_NE(outcome.out.find("DosFindFirst \"???CANON\" 16 -> \"100CANON\""), std::string::npos);
    EXPECT_NE(outcome.out.find("DosOpen \"d:\\DCIM\\"), std::string::npos);
}

}  // namespace
