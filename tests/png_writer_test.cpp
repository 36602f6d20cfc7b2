// Frames as PNG files: written and read back pixel for pixel, and files that cannot be written or
// are no frame reported with their path.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/display.h"
#include "sim/camera/display_memory.h"
#include "sim/runner/png_writer.h"

namespace {

using sim::Rgb;
using ::testing::HasSubstr;

std::string TempPath(const std::string& name)
{
    return (std::filesystem::temp_directory_path() / ("lumivard-display-test-" + name)).string();
}

TEST(Png, AFrameReadsBackPixelForPixel)
{
    sim::Frame frame;
    frame.pixels.resize(static_cast<std::size_t>(DisplayWidth) * DisplayHeight);
    for (int y = 0; y < DisplayHeight; ++y) {
        for (int x = 0; x < DisplayWidth; ++x) {
            frame.pixels[static_cast<std::size_t>(y * DisplayWidth + x)] =
                Rgb{static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y), static_cast<std::uint8_t>(x * 7 ^ y * 3)};
        }
    }
    const std::string path = TempPath("round-trip.png");
    std::string error;
    ASSERT_TRUE(sim::WritePng(path, frame, &error)) << error;
    sim::Frame back;
    ASSERT_TRUE(sim::ReadPng(path, &back, &error)) << error;
    std::filesystem::remove(path);
    ASSERT_EQ(back.pixels.size(), frame.pixels.size());
    long differences = 0;
    for (std::size_t i = 0; i < frame.pixels.size(); ++i) {
        differences += back.pixels[i] != frame.pixels[i] ? 1 : 0;
    }
    EXPECT_EQ(differences, 0);
}

TEST(Png, AFileThatCannotBeWrittenIsReported)
{
    sim::Frame frame;
    frame.pixels.resize(static_cast<std::size_t>(DisplayWidth) * DisplayHeight);
    const std::string directory = std::filesystem::temp_directory_path().string();
    for (const std::string& path : {std::string("/nonexistent/lumivard/frame.png"), directory}) {
        std::string error;
        EXPECT_FALSE(sim::WritePng(path, frame, &error)) << path;
        EXPECT_THAT(error, HasSubstr(path));
        EXPECT_GT(error.size(), path.size() + 10) << "no cause in: " << error;
    }
    sim::Frame tooSmall;
    tooSmall.pixels.resize(10);
    std::string error;
    EXPECT_FALSE(sim::WritePng(TempPath("too-small.png"), tooSmall, &error));
    EXPECT_FALSE(std::filesystem::exists(TempPath("too-small.png")));
}

TEST(Png, AFileThatIsNotAFrameIsReported)
{
    const std::string text = TempPath("not-a-png.png");
    {
        std::ofstream(text) << "not a PNG";
    }
    for (const std::string& path : {std::string("/nonexistent/lumivard/frame.png"), text}) {
        std::string error;
        sim::Frame frame;
        EXPECT_FALSE(sim::ReadPng(path, &frame, &error)) << path;
        EXPECT_THAT(error, HasSubstr(path));
        EXPECT_TRUE(frame.pixels.empty());
    }
    std::filesystem::remove(text);
}

}  // namespace
