#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "host/shapes.h"
#include "testkit/harness.h"

namespace {

using Point = std::pair<int, int>;

class Shapes : public ::testing::Test {
protected:
    void SetUp() override { camera.StartUp(); }

    // The top-left corners of the dots drawn, from the trace.
    std::vector<Point> Dots() const
    {
        // Keeps the order of the trace, so comparing the result also checks the order in which a
        // line was walked. Lines with another prefix, such as HostRefresh, are skipped, and sscanf
        // stops after x and y, leaving size and colour unchecked here.
        std::vector<Point> dots;
        for (const std::string& line : camera.LinesStartingWith("HostFillRect ")) {
            int x = 0;
            int y = 0;
            std::sscanf(line.c_str(), "HostFillRect %d %d", &x, &y);
            dots.emplace_back(x, y);
        }
        return dots;
    }

    test::Harness camera;
};

TEST_F(Shapes, EmptyBoxDrawsNothingNotEvenTheRefresh)
{
    FillBox(10, 10, 0, 5, 4, 1);
    FillBox(10, 10, 5, 0, 4, 1);
    EXPECT_TRUE(camera.Lines().empty());
    // The trace is not cleared first, so the exact two-line match below also confirms that the
    // empty boxes left nothing behind.
    FillBox(10, 20, 5, 6, 4, 1);
    EXPECT_EQ(camera.Lines(), (std::vector<std::string>{"HostFillRect 10 20 5 6 0 4", "HostRefresh 0"}));
}

TEST_F(Shapes, DotIsDrawnOnlyWhenAllOfItFitsTheScreen)
{
    struct DotCase {
        int x;
        int y;
        // Kept as int so that a failure message prints a number; a std::uint8_t would be streamed
        // as a character.
        int size;
        bool drawn;
    };
    // The cases pin a 720 by 480 screen: at size 3, x 717 fits because 717 + 3 = 720, while 718
    // would end at 721. A dot that only partly fits is dropped, not clipped.
    const DotCase cases[] = {
        {717, 0, 3, true}, {718, 0, 3, false}, {0, 477, 3, true}, {0, 478, 3, false},
        {-1, 10, 3, false}, {10, -1, 3, false}, {10, 10, 0, false}, {719, 479, 1, true},
    };
    for (const DotCase& c : cases) {
        camera.ClearTrace();
        PlotDot(static_cast<std::int16_t>(c.x), static_cast<std::int16_t>(c.y),
                static_cast<std::uint8_t>(c.size), 7);
        EXPECT_EQ(camera.Lines().size(), c.drawn ? 1u : 0u) << c.x << "," << c.y << " size " << c.size;
    }
}

TEST_F(Shapes, LineWalksOneAxisAtATimeStartAndEndIncluded)
{
    struct LineCase {
        int x0, y0, x1, y1;
        std::vector<Point> points;
    };
    // Each step changes x or y, never both, so a line has |dx| + |dy| + 1 points: 5 + 2 + 1 = 8
    // for the first case. The 3,3 diagonal fixes the tie: y moves first.
    const LineCase cases[] = {
        {0, 0, 5, 2, {{0, 0}, {1, 0}, {1, 1}, {2, 1}, {3, 1}, {3, 2}, {4, 2}, {5, 2}}},
        {10, 10, 4, 7,
         {{10, 10}, {10, 9}, {9, 9}, {8, 9}, {8, 8}, {7, 8}, {6, 8}, {6, 7}, {5, 7}, {4, 7}}},
        {0, 0, 3, 3, {{0, 0}, {0, 1}, {1, 1}, {1, 2}, {2, 2}, {2, 3}, {3, 3}}},
        {0, 0, 5, 0, {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}}},
        {7, 9, 7, 9, {{7, 9}}},
    };
    for (const LineCase& c : cases) {
        camera.ClearTrace();
        DrawThickLine(static_cast<std::int16_t>(c.x0), static_cast<std::int16_t>(c.y0),
                      static_cast<std::int16_t>(c.x1), static_cast<std::int16_t>(c.y1), 1, 7);
        EXPECT_EQ(Dots(), c.points) << "(" << c.x0 << "," << c.y0 << ") to (" << c.x1 << "," << c.y1 << ")";
    }
}

TEST_F(Shapes, CalculatorAngleLineIsOneCallPerPoint)
{
    DrawThickLine(360, 378, 150, 40, 3, 7);
    const std::vector<Point> dots = Dots();
    // |150 - 360| + |40 - 378| + 1 = 210 + 338 + 1 = 549. The assertion stops the test on a
    // mismatch, before front() and back() could touch an empty vector.
    ASSERT_EQ(dots.size(), 549u);
    EXPECT_EQ(dots.front(), Point(360, 378));
    EXPECT_EQ(dots.back(), Point(150, 40));
    EXPECT_EQ(camera.Lines().front(), "HostFillRect 360 378 3 3 0 7");
}

TEST_F(Shapes, LineOffTheScreenDrawsOnlyTheDotsThatFit)
{
    DrawThickLine(360, 378, -864, 40, 3, 7);
    const std::vector<Point> dots = Dots();
    ASSERT_FALSE(dots.empty());
    EXPECT_EQ(dots.front(), Point(360, 378));
    // Every column from the start to the left edge is reached, none beyond it, and the walk
    // climbs steadily.
    std::vector<bool> column(361, false);
    for (std::size_t i = 0; i < dots.size(); ++i) {
        // These must be ASSERTs: x indexes the 361-element vector just below.
        ASSERT_GE(dots[i].first, 0);
        ASSERT_LE(dots[i].first, 360);
        column[static_cast<std::size_t>(dots[i].first)] = true;
        if (i > 0) {
            EXPECT_LE(dots[i].second, dots[i - 1].second);
        }
    }
    for (int x = 0; x <= 360; ++x) {
        EXPECT_TRUE(column[static_cast<std::size_t>(x)]) << "column " << x;
    }
}

TEST_F(Shapes, LineAtTheDisplaysEdgesDrawsEveryDotThatFitsAndNoOther)
{
    // Size 3: a dot fits with its corner at x 0..717 and y 0..477.
    struct EdgeCase {
        const char* name;
        int x0, y0, x1, y1;
        std::vector<Point> drawn;
    };
    // The last case starts off the screen, at y 480, and still expects dots, so the walk must go
    // on past points that don't fit instead of stopping at the first.
    const EdgeCase cases[] = {
        {"ends at the right edge", 712, 458, 717, 462,
         {{712, 458}, {712, 459}, {713, 459}, {713, 460}, {714, 460}, {715, 460}, {715, 461}, {716, 461},
          {716, 462}, {717, 462}}},
        {"runs past the right edge", 715, 10, 719, 10, {{715, 10}, {716, 10}, {717, 10}}},
        {"leaves at the top", 5, 2, 7, -2, {{5, 2}, {6, 2}, {6, 1}, {6, 0}, {7, 0}}},
        {"leaves at the bottom", 5, 476, 7, 480, {{5, 476}, {6, 476}, {6, 477}}},
        {"comes in from the bottom", 7, 480, 5, 476, {{5, 477}, {5, 476}}},
    };
    for (const EdgeCase& c : cases) {
        camera.ClearTrace();
        DrawThickLine(static_cast<std::int16_t>(c.x0), static_cast<std::int16_t>(c.y0),
                      static_cast<std::int16_t>(c.x1), static_cast<std::int16_t>(c.y1), 3, 7);
        EXPECT_EQ(Dots(), c.drawn) << c.name;
    }
}

// The walk as the screens' lines are described, written apart from the program's: from the start,
// a step along the major axis (x when the extents are equal) after each run of minor steps that
// the error term asks for, every point a dot, those that do not fit the screen dropped.
std::vector<Point> ReferenceDots(int x0, int y0, int x1, int y1, int size)
{
    const int dx = std::abs(x1 - x0);
    const int dy = std::abs(y1 - y0);
    const int sx = x1 < x0 ? -1 : 1;
    const int sy = y1 < y0 ? -1 : 1;
    const bool steep = dy > dx;
    const int major = steep ? dy : dx;
    const int minor = steep ? dx : dy;
    int x = x0;
    int y = y0;
    std::vector<Point> dots;
    const auto plot = [&]() {
        if (x >= 0 && y >= 0 && x <= 720 - size && y <= 480 - size) {
            dots.emplace_back(x, y);
        }
    };
    plot();
    int err = 2 * minor - major;
    for (int step = 0; step < major; ++step) {
        for (; err >= 0; err -= 2 * major) {
            (steep ? x : y) += steep ? sx : sy;
            plot();
        }
        (steep ? y : x) += steep ? sy : sx;
        plot();
        err += 2 * minor;
    }
    return dots;
}

// Lines in every direction, steep and shallow, each from a start on the screen to an end on it
// (every dot fits) and to one beyond an edge (dots dropped): the same dots, in the same order, as
// the walk above.
TEST_F(Shapes, LinesInEveryDirectionGiveTheWalksDots)
{
    const Point starts[] = {{360, 240}, {3, 5}, {700, 470}};
    const Point directions[] = {{7, 3}, {3, 7}, {-7, 3}, {-3, 7}, {7, -3}, {3, -7}, {-7, -3}, {-3, -7},
                                {5, 5}, {-5, 5}, {5, -5}, {-5, -5}, {9, 0}, {-9, 0}, {0, 9}, {0, -9}};
    for (const Point& start : starts) {
        for (const Point& direction : directions) {
            for (const int reach : {2, 31, 90}) {
                const int x1 = start.first + direction.first * reach;
                const int y1 = start.second + direction.second * reach;
                camera.ClearTrace();
                DrawThickLine(static_cast<std::int16_t>(start.first), static_cast<std::int16_t>(start.second),
                              static_cast<std::int16_t>(x1), static_cast<std::int16_t>(y1), 3, 7);
                ASSERT_EQ(Dots(), ReferenceDots(start.first, start.second, x1, y1, 3))
                    << "(" << start.first << "," << start.second << ") to (" << x1 << "," << y1 << ")";
            }
        }
    }
}

TEST_F(Shapes, SizeZeroDrawsNoLine)
{
    DrawThickLine(0, 0, 100, 50, 0, 7);
    EXPECT_TRUE(camera.Lines().empty());
}

}  // namespace
