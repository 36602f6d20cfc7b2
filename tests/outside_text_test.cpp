// Outside text in the runners' messages: a card's names, arguments, key scripts and the lines
// that DOSBox's side writes reach a terminal with every control byte escaped, each message one
// line, in all three runners. A name with ESC sequences clears no screen and sets no colour or
// title, and a line end in it starts no line of its own.

#include <sys/wait.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sim/camera/fault.h"
#include "testkit/built_runners.h"
#include "testkit/child_process.h"
#include "testkit/run_command.h"
#include "testkit/temp_folder.h"
#include "tools/camera_exif.h"

namespace fs = std::filesystem;

namespace {

TEST(EscapeControls, ShowsControlBytesAndBrokenUtf8AsHexAndTheRestAsItIs)
{
    const struct {
        std::string text;
        std::string shown;
    } cases[] = {
        {"D:\\DCIM\\100CANON\\IMG_0001.JPG", "D:\\DCIM\\100CANON\\IMG_0001.JPG"},
        {"two\nlines\r", "two\\x0Alines\\x0D"},
        {"\x1b[2J\x1b]0;title\x07", "\\x1B[2J\\x1B]0;title\\x07"},
        {std::string("nul\0tab\tdel\x7f", 12), "nul\\x00tab\\x09del\\x7F"},
        {"caf\xc3\xa9 \xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82 \xf0\x9f\x93\xb7", "caf\xc3\xa9 \xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82 \xf0\x9f\x93\xb7"},
        // A C1 control (U+009B, CSI), bytes that are no UTF-8, an overlong form, a cut sequence
        // and a surrogate.
        {"\xc2\x9b" "2J", "\\xC2\\x9B2J"},
        {"\xff\xfe", "\\xFF\\xFE"},
        {"\xc0\xaf", "\\xC0\\xAF"},
        {"cut \xe2\x82", "cut \\xE2\\x82"},
        {"\xed\xa0\x80", "\\xED\\xA0\\x80"},
    };
    for (const auto& item : cases) {
        EXPECT_EQ(sim::EscapeControls(item.text), item.shown);
    }
}

struct Said {
    int status = -1;
    std::string err;
};

Said RunRunner(const std::string& runner, const std::vector<std::string>& arguments, const test::Environment& environment)
{
    const test::TempFolder folder("lumivard-outside-text");
    test::ChildProcess child(runner, arguments, {"/dev/null", folder.Path() / "err"}, environment);
    Said said;
    if (child.Started() && child.WaitFor(test::CommandTimeoutSeconds)) {
        said.status = child.ExitStatus();
    }
    said.err = test::ReadText(folder.Path() / "err");
    return said;
}

// Whether every line of `err` is one message of `runner` (or of the stand-in it relays), with
// no control byte in it.
::testing::AssertionResult OneLineEach(const std::string& err, const std::string& runner)
{
    for (const std::string& line : test::Lines(err)) {
        if (line.rfind(runner + ": ", 0) != 0 && line.rfind("lumifirm: ", 0) != 0) {
            return ::testing::AssertionFailure() << "a line that is no message of " << runner << ": " << line;
        }
        for (const char c : line) {
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
                return ::testing::AssertionFailure() << "a control byte in: " << sim::EscapeControls(line);
            }
        }
    }
    return ::testing::AssertionSuccess();
}

class OutsideText : public ::testing::TestWithParam<const char*> {};

TEST_P(OutsideText, EveryMessageThatQuotesItIsOneLineWithItsControlBytesEscaped)
{
    const std::string runner = GetParam();
    SKIP_UNBUILT_RUNNER(GetParam());
    const std::string name = fs::path(runner).filename().string();
    const test::TempFolder folder("lumivard-outside");
    // A card folder whose name clears the screen, sets a colour and a title and starts a line,
    // holding another camera's photo, which the note quotes with the folder's name.
    const std::string hostile = "card\x1b[2J\x1b[31m\x1b]0;pwned\x07\nsecond line";
    const fs::path card = folder.Path() / hostile;
    const tools::Bytes photo = tools::BarePhoto(tools::CameraShot{});
    folder.Write(card / "DCIM" / "100NIKON" / "DSC_0001.JPG", std::string(photo.begin(), photo.end()));
    // lumivard-dosbox's DOSBox: one that writes what the stand-in would, a line of its own that
    // quotes a name as DOS gave it among them.
    const fs::path dosbox = folder.Write("dosbox.sh", "#!/bin/sh\n"
                                                      "echo 'Drive D is mounted as ' > c/MOUNT.TXT\n"
                                                      "printf 'lumifirm: cannot read \\033[2J\\rC:\\\\X\\r\\n' > c/MESSAGE.TXT\n"
                                                      "echo 0 > c/STATUS.TXT\n");
    fs::permissions(dosbox, fs::perms::owner_all);
    const test::Environment environment = {{"LUMIVARD_DOSBOX", dosbox.c_str()}};

    const struct {
        std::vector<std::string> arguments;
        std::string escaped;  // what the messages show of the outside text
    } cases[] = {
        {{"--keys", "up\n\x1b[2J"}, "unknown key name 'up\\x0A\\x1B[2J'"},
        {{"--keys", "none", "--card", folder.Path().string() + "/gone\x1b]0;t\x07"}, "gone\\x1B]0;t\\x07' does not exist"},
        {{"--keys", "none", "--trace", folder.Path().string() + "/no/such\rfolder/trace.txt"}, "no/such\\x0Dfolder"},
        {{"--keys", "none", "--card", card.string()}, "card\\x1B[2J\\x1B[31m\\x1B]0;pwned\\x07\\x0Asecond line"},
        {{"--keys", "none", "--screenshot", folder.Path().string() + "/\x1b[1mshot.jpg"}, "\\x1B[1mshot.jpg"},
    };
    for (const auto& item : cases) {
        const Said said = RunRunner(runner, item.arguments, environment);
        SCOPED_TRACE(sim::EscapeControls(item.arguments.back()));
        EXPECT_TRUE(OneLineEach(said.err, name)) << sim::EscapeControls(said.err);
        EXPECT_NE(said.err.find(item.escaped), std::string::npos) << sim::EscapeControls(said.err);
    }
    if (name == "lumivard-dosbox") {
        const Said said = RunRunner(runner, {"--keys", "none"}, environment);
        EXPECT_TRUE(OneLineEach(said.err, name)) << sim::EscapeControls(said.err);
        EXPECT_NE(said.err.find("lumifirm: cannot read \\x1B[2J\\x0DC:\\X\n"), std::string::npos) << sim::EscapeControls(said.err);
    }
}

INSTANTIATE_TEST_SUITE_P(Runners, OutsideText, ::testing::ValuesIn(test::BuiltRunners()), test::RunnerCaseName);

}  // namespace
