// Frames as PNG files: written and read back pixel for pixel, and files that cannot be written or
// are no frame reported with their path.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <png.h>

#include "platform/display.h"
#include "sim/camera/display_memory.h"
#include "sim/runner/png_writer.h"
#include "testkit/temp_folder.h"

namespace {

using sim::Rgb;
using ::testing::HasSubstr;

// A folder of each test's own: the suite runs in parallel, beside other builds' suites.
class Png : public ::testing::Test {
protected:
    std::string TempPath(const std::string& name) const { return (folder_.Path() / name).string(); }

private:
    test::TempFolder folder_{"lumivard-png"};
};

TEST_F(Png, AFrameReadsBackPixelForPixel)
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
    ASSERT_EQ(back.pixels.size(), frame.pixels.size());
    long differences = 0;
    for (std::size_t i = 0; i < frame.pixels.size(); ++i) {
        differences += back.pixels[i] != frame.pixels[i] ? 1 : 0;
    }
    EXPECT_EQ(differences, 0);
}

// Read back by libpng itself, not by the project's reader: red, green and blue where they
// stand, not in each other's places, whichever way the writer and reader might share a fault.
TEST_F(Png, LibpngReadsEachChannelWhereTheFrameHasIt)
{
    sim::Frame frame;
    frame.pixels.assign(static_cast<std::size_t>(DisplayWidth) * DisplayHeight, Rgb{0, 0, 0});
    const struct {
        int x, y;
        Rgb colour;
    } known[] = {{0, 0, Rgb{255, 0, 0}}, {1, 0, Rgb{0, 255, 0}}, {2, 0, Rgb{0, 0, 255}},
                 {719, 479, Rgb{0x12, 0x34, 0x56}}, {360, 240, Rgb{200, 100, 50}}};
    for (const auto& pixel : known) {
        frame.pixels[static_cast<std::size_t>(pixel.y * DisplayWidth + pixel.x)] = pixel.colour;
    }
    const std::string path = TempPath("channels.png");
    std::string error;
    ASSERT_TRUE(sim::WritePng(path, frame, &error)) << error;

    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    ASSERT_NE(png_image_begin_read_from_file(&image, path.c_str()), 0) << image.message;
    EXPECT_EQ(image.width, static_cast<png_uint_32>(DisplayWidth));
    EXPECT_EQ(image.height, static_cast<png_uint_32>(DisplayHeight));
    image.format = PNG_FORMAT_RGB;
    std::vector<png_byte> bytes(PNG_IMAGE_SIZE(image));
    ASSERT_NE(png_image_finish_read(&image, nullptr, bytes.data(), 0, nullptr), 0) << image.message;
    for (const auto& pixel : known) {
        const std::size_t at = 3 * static_cast<std::size_t>(pixel.y * DisplayWidth + pixel.x);
        EXPECT_EQ((Rgb{bytes[at], bytes[at + 1], bytes[at + 2]}), pixel.colour) << pixel.x << "," << pixel.y;
    }
}

TEST_F(Png, AFileThatCannotBeWrittenIsReported)
{
    sim::Frame frame;
    frame.pixels.resize(static_cast<std::size_t>(DisplayWidth) * DisplayHeight);
    const std::string directory = TempPath("");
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

TEST_F(Png, AFileThatIsNotAFrameIsReported)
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
}

}  // namespace
