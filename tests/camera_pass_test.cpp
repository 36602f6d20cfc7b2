// The camera run a pass at a time, as a front end that owns the loop runs it (the web page),
// against the same script run from start to end: the same calls, the same picture, one pass of
// the program's loop for each call.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testkit/harness.h"
#include "sim/native/native_camera.h"
#include "sim/runner/script_input.h"

namespace {

struct Outcome {
    std::vector<std::string> trace;
    sim::Frame presented;
    int status = -1;
};

sim::CameraSettings SampleCard()
{
    return sim::CameraSettings{{}, LUMIVARD_SAMPLE_CARD_DIR};
}

Outcome RunWhole(const std::string& keys)
{
    test::BoundedTrace trace;
    sim::ScriptInput input(test::Keys(keys));
    sim::NativeCamera camera(SampleCard(), input, test::TestGlyphs(), &trace);
    Outcome outcome;
    outcome.status = camera.Run();
    outcome.trace = trace.Lines();
    outcome.presented = camera.firmware().Presented();
    return outcome;
}

// Runs pass by pass until the program ends; `passes` gets the passes before the ending one.
Outcome RunByPasses(const std::string& keys, std::uint64_t* passes)
{
    test::BoundedTrace trace;
    sim::ScriptInput input(test::Keys(keys));
    sim::NativeCamera camera(SampleCard(), input, test::TestGlyphs(), &trace);
    camera.Start();
    *passes = 0;
    while (!camera.Pass()) {
        ++*passes;
    }
    Outcome outcome;
    outcome.status = camera.EndStatus();
    outcome.trace = trace.Lines();
    outcome.presented = camera.firmware().Presented();
    return outcome;
}

TEST(CameraPasses, PassByPassIsTheWholeRun)
{
    struct Case {
        const char* keys;
        std::uint64_t passes;  // before the [menu] that the script's end sends
    };
    const Case cases[] = {
        {"none", 1},
        {"up*8,right,up*3,right,up*26", 39},
        {"disp,up*5", 6},
        {"set,disp,down,disp", 4},
        {"disp+up,set", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        const Outcome whole = RunWhole(c.keys);
        std::uint64_t passes = 0;
        const Outcome stepped = RunByPasses(c.keys, &passes);
        EXPECT_EQ(passes, c.passes);
        EXPECT_EQ(stepped.status, 0);
        EXPECT_EQ(stepped.status, whole.status);
        EXPECT_EQ(stepped.trace, whole.trace);
        EXPECT_TRUE(stepped.presented.pixels == whole.presented.pixels);
    }
}

TEST(CameraPasses, MenuEndsTheProgramInItsOwnPass)
{
    for (const char* keys : {"menu", "menu+up", "disp+menu"}) {
        SCOPED_TRACE(keys);
        std::uint64_t passes = 0;
        const Outcome stepped = RunByPasses(keys, &passes);
        EXPECT_EQ(passes, 0u);
        EXPECT_EQ(stepped.status, 0);
        EXPECT_EQ(stepped.trace, RunWhole(keys).trace);
    }
}

}  // namespace
