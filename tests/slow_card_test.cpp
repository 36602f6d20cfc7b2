// A card that takes seconds to list (links that each walk 4,000 bytes of a/../): a runner that
// a signal stops while the program waits on the card ends by that signal at once, however long
// the listing would have taken, with no output replaced: lumivard and lumivard-x86 while the
// program lists the card, lumivard-dosbox while it lists the card to make drive D: of it (before
// DOSBox starts). The window's close is window_test's.

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "testkit/card_folder.h"
#include "testkit/built_runners.h"
#include "testkit/child_process.h"
#include "testkit/run_command.h"
#include "testkit/temp_folder.h"

namespace fs = std::filesystem;

namespace {

// lumivard's lookups of the card and the program's scan take well over a second here; the
// signal comes in the middle of them.
constexpr double SignalAfterSeconds = 0.8;
constexpr double AnswerSeconds = 0.2;

class SlowCard : public ::testing::TestWithParam<const char*> {};

TEST_P(SlowCard, ASignalWhileTheProgramWaitsOnTheCardEndsTheRunAtOnce)
{
    SKIP_UNBUILT_RUNNER(GetParam());
    const test::TempFolder folder("lumivard-slow-card");
    test::WriteSlowToListCard(folder.Path() / "card");
    const fs::path trace = folder.Write("trace.txt", std::string("an older trace"));
    test::ChildProcess child(GetParam(),
                             test::WithTraceLimit({"--keys", "disp,up,disp,up", "--card", (folder.Path() / "card").string(),
                                                   "--trace", trace.string()}),
                             {folder.Path() / "out", folder.Path() / "err"});
    ASSERT_TRUE(child.Started());
    std::this_thread::sleep_for(std::chrono::duration<double>(SignalAfterSeconds));
    ASSERT_EQ(child.ExitStatus(), -1);
    const auto signalled = std::chrono::steady_clock::now();
    child.Signal(SIGINT);
    ASSERT_TRUE(child.WaitFor(20));
    const double answered = std::chrono::duration<double>(std::chrono::steady_clock::now() - signalled).count();
    EXPECT_TRUE(WIFSIGNALED(child.status()) && WTERMSIG(child.status()) == SIGINT)
        << "status " << child.ExitStatus() << ": " << test::ReadText(folder.Path() / "err");
    EXPECT_LT(answered, AnswerSeconds);
    EXPECT_EQ(test::ReadText(trace), "an older trace");
}

INSTANTIATE_TEST_SUITE_P(Runners, SlowCard, ::testing::ValuesIn(test::BuiltRunners()), test::RunnerCaseName);

}  // namespace
