#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sim/key_script.h"
#include "sim/options.h"
#include "sim/png_writer.h"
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
        {"--keys none --trace /nonexistent-folder/trace.txt", "cannot write the trace"},
        {"--keys none --screenshot /nonexistent-folder/shot.png", "cannot write the screenshot"},
        {"--keys none --card /nonexistent-card", "card folder /nonexistent-card does not exist"},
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

}  // namespace
