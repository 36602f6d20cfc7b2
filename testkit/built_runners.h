// The three runners as the parameter of a test that holds each to the same behaviour: their
// paths from the test program's build (tests/CMakeLists.txt, lumivard_runners_of), "" for one
// that the build leaves out, which the test skips.
#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace test {

inline std::vector<const char*> BuiltRunners()
{
    return {LUMIVARD_BINARY, LUMIVARD_X86_RUNNER, LUMIVARD_DOSBOX_RUNNER};
}

// A case's name after its runner: lumivard, lumivard_x86, lumivard_dosbox.
inline std::string RunnerCaseName(const ::testing::TestParamInfo<const char*>& runner)
{
    static const char* const names[] = {"lumivard", "lumivard_x86", "lumivard_dosbox"};
    return names[runner.index];
}

// In a test of the runners: skips the case of a runner that the build leaves out.
#define SKIP_UNBUILT_RUNNER(path)                                                  \
    if (std::string(path).empty()) {                                               \
        GTEST_SKIP() << "the runner is not built (LUMIVARD_X86, LUMIVARD_DOSBOX)"; \
    }

}  // namespace test
