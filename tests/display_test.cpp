// The display wrappers: one host call each, and the refresh after it only when asked for. The
// screens clear without a refresh; the refresh they never ask of a wrapper must still come.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/display.h"
#include "testkit/harness.h"

namespace {

const std::string ProgramPaletteLine =
    "HostSetPalette 3F00 C003 C007 C080 C088 C010 C020 C070 E070 C022 C044 CA00 D000 DC00 FF00 C000";

TEST(DisplayWrappers, MakeTheirHostCallThenRefreshOnlyWhenAsked)
{
    struct Case {
        const char* name;
        std::function<void()> call;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"clear", [] { ClearScreen(6, 0); }, {"HostClearScreen 0 6"}},
        {"clear and refresh", [] { ClearScreen(6, 1); }, {"HostClearScreen 0 6", "HostRefresh 0"}},
        {"clear in another colour, any flag set", [] { ClearScreen(2, 0x80); }, {"HostClearScreen 0 2", "HostRefresh 0"}},
        {"init", [] { InitScreen(0, 0); }, {"HostInitScreen 0 0"}},
        {"init and refresh", [] { InitScreen(5, 1); }, {"HostInitScreen 0 5", "HostRefresh 0"}},
        {"init, any flag set", [] { InitScreen(5, 2); }, {"HostInitScreen 0 5", "HostRefresh 0"}},
        {"palette", [] { LoadPalette(FarPointerTo(PaletteTable), 0); }, {ProgramPaletteLine}},
        {"palette and refresh", [] { LoadPalette(FarPointerTo(PaletteTable), 1); },
         {ProgramPaletteLine, "HostRefresh 0"}},
        {"palette, any flag set", [] { LoadPalette(FarPointerTo(PaletteTable), 0x40); },
         {ProgramPaletteLine, "HostRefresh 0"}},
        {"refresh", [] { RefreshScreen(); }, {"HostRefresh 0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::Harness camera;
        camera.StartUp();
        c.call();
        EXPECT_EQ(camera.Lines(), c.lines);
    }
}

}  // namespace
