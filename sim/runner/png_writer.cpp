#include "sim/runner/png_writer.h"

#include <cstring>

#include "sim/runner/output_file.h"

#include <png.h>

namespace sim {

// The frame's pixels go to libpng as they are: three bytes a pixel, rows back to back.
static_assert(sizeof(Rgb) == 3, "an Rgb must be three bytes with no padding");

namespace {

constexpr std::size_t FramePixels = static_cast<std::size_t>(DisplayWidth) * DisplayHeight;

bool Fail(std::string* error, const std::string& text)
{
    if (error != nullptr) {
        *error = text;
    }
    return false;
}

// libpng's simplified interface keeps no C++ object alive across its error jumps, which the
// classic png_struct interface with setjmp would.
png_image NewImage()
{
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    return image;
}

}  // namespace

bool EncodePicturePng(unsigned width, unsigned height, const std::vector<Rgb>& pixels,
                      std::vector<unsigned char>* bytes, std::string* error)
{
    if (width == 0 || height == 0 || pixels.size() != static_cast<std::size_t>(width) * height) {
        return Fail(error, "a picture of " + std::to_string(width) + " x " + std::to_string(height) + " holds " +
                               std::to_string(pixels.size()) + " pixels");
    }
    png_image image = NewImage();
    image.width = width;
    image.height = height;
    image.format = PNG_FORMAT_RGB;
    const auto rowBytes = static_cast<png_int_32>(width * 3);
    // The first call measures, the second writes.
    png_alloc_size_t size = 0;
    bool written = png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), rowBytes, nullptr) != 0;
    if (written) {
        bytes->resize(size);
        written = png_image_write_to_memory(&image, bytes->data(), &size, 0, pixels.data(), rowBytes, nullptr) != 0;
        bytes->resize(size);
    }
    const std::string cause = image.message;
    png_image_free(&image);
    if (!written) {
        return Fail(error, cause.empty() ? "libpng failed" : cause);
    }
    return true;
}

bool EncodePng(const Frame& frame, std::vector<unsigned char>* bytes, std::string* error)
{
    if (frame.pixels.size() != FramePixels) {
        return Fail(error, "the frame holds " + std::to_string(frame.pixels.size()) + " pixels, not " +
                               std::to_string(FramePixels));
    }
    return EncodePicturePng(DisplayWidth, DisplayHeight, frame.pixels, bytes, error);
}

bool WritePng(const std::string& path, const Frame& frame, std::string* error)
{
    std::vector<unsigned char> bytes;
    std::string why;
    if (!EncodePng(frame, &bytes, &why)) {
        return Fail(error, "cannot write the screenshot to '" + path + "': " + why);
    }
    return WriteOutputFile(path, "the screenshot", bytes, error);
}

bool ReadPicturePng(const std::string& path, unsigned* width, unsigned* height, std::vector<Rgb>* pixels,
                    std::string* error)
{
    png_image image = NewImage();
    if (!png_image_begin_read_from_file(&image, path.c_str())) {
        const std::string cause = image.message;
        png_image_free(&image);
        return Fail(error, "cannot read " + path + ": " + cause);
    }
    image.format = PNG_FORMAT_RGB;
    std::vector<Rgb> read(static_cast<std::size_t>(image.width) * image.height);
    const png_color black = {0, 0, 0};
    if (!png_image_finish_read(&image, &black, read.data(), static_cast<png_int_32>(image.width * 3), nullptr)) {
        const std::string cause = image.message;
        png_image_free(&image);
        return Fail(error, "cannot read " + path + ": " + cause);
    }
    *width = image.width;
    *height = image.height;
    png_image_free(&image);
    *pixels = std::move(read);
    return true;
}

bool ReadPng(const std::string& path, Frame* frame, std::string* error)
{
    unsigned width = 0;
    unsigned height = 0;
    std::vector<Rgb> pixels;
    if (!ReadPicturePng(path, &width, &height, &pixels, error)) {
        return false;
    }
    if (width != DisplayWidth || height != DisplayHeight) {
        return Fail(error, "cannot read " + path + ": the image is " + std::to_string(width) + " x " +
                               std::to_string(height) + ", not 720 x 480");
    }
    frame->pixels = std::move(pixels);
    return true;
}

}  // namespace sim
