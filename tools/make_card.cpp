// lumivard-make-card OUTDIR [--photos N [--folders rising|falling] [--focal MM]]
// lumivard-make-card OUTDIR --shot MM,F,CM [--shot MM,F,CM ...]
//
// Writes a memory card folder as the camera leaves it: OUTDIR/DCIM/100CANON/IMG_0001.JPG and so
// on, each a real JPEG picture with the camera's Exif block right behind its start-of-image
// marker. Without --photos it writes the sample card, a spread of shots worth browsing; with
// --photos N it writes N photos over up to 8 folders, for benchmarks: dealt round the folders,
// or with --folders filled 32 to a folder in turn, the image numbers rising or falling from
// folder to folder (rising within each); --focal gives every photo that focal length. Each
// --shot writes the next photo of 100CANON with that focal length, F-number and subject
// distance and nothing more than the camera writes: the bare twin of another camera's photo
// that gives the program the same three values.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "tools/camera_exif.h"

namespace {

namespace fs = std::filesystem;

using tools::Bytes;
using tools::CameraShot;
using tools::Rational;

constexpr int PictureWidth = 160;
constexpr int PictureHeight = 120;
constexpr int HorizonRow = 78;

// The camera's circle of confusion, in 0.1 um, for placing shots at and beyond the hyperfocal
// distance.
constexpr std::uint32_t CircleOfConfusion = 47;

struct Photo {
    int folder = 100;  // the digits of "100CANON"
    int imageNumber = 1;
    CameraShot shot;
};

// H in cm = f^2 / (c * N) with f in 0.01 mm, N in 0.1 and c in 0.1 um, truncated: the distance
// from which the far limit of sharpness reaches infinity.
std::uint16_t HyperfocalCm(Rational focal, Rational fNumber)
{
    const std::uint32_t f = focal.numerator * 100 / focal.denominator;
    const std::uint32_t n = fNumber.numerator * 10 / fNumber.denominator;
    return static_cast<std::uint16_t>(f * f / (CircleOfConfusion * n));
}

Photo Shot(int folder, int imageNumber, Rational focal, Rational fNumber, std::uint16_t distanceCm)
{
    Photo photo;
    photo.folder = folder;
    photo.imageNumber = imageNumber;
    photo.shot.focalLength = focal;
    photo.shot.fNumber = fNumber;
    photo.shot.subjectDistanceCm = distanceCm;
    return photo;
}

// The sample card: both ends of the zoom (5.80 and 20.70 mm), open and closed apertures
// (F/2.8 to F/8.0), a close-up, one shot at and one beyond the hyperfocal distance, one without
// a maker note. The rationals come in the several forms cameras write (29/5, 581/100, 320/32).
// Image numbers are not in the order the folders are scanned, so the browser's sort shows.
std::vector<Photo> SampleCard()
{
    const Rational atFocal{581, 100};
    const Rational atAperture{28, 10};
    const Rational beyondFocal{8, 1};
    const Rational beyondAperture{56, 10};
    std::vector<Photo> photos = {
        Shot(100, 107, {29, 5}, {28, 10}, 150),     // wide, open
        Shot(100, 102, {29, 5}, {8, 1}, 60),        // wide, closed
        Shot(100, 110, {2070, 100}, {49, 10}, 500), // long, open
        Shot(100, 104, {207, 10}, {80, 10}, 1000),  // long, closed
        Shot(100, 101, {73, 10}, {28, 10}, 30),     // close-up at 0.30 m
        Shot(100, 109, atFocal, atAperture, HyperfocalCm(atFocal, atAperture)),
        Shot(101, 103, beyondFocal, beyondAperture,
             static_cast<std::uint16_t>(3 * HyperfocalCm(beyondFocal, beyondAperture))),
        Shot(101, 108, {29, 2}, {4, 1}, 0),         // no maker note: see below
        Shot(101, 105, {12, 1}, {35, 10}, 200),
        Shot(101, 111, {164, 10}, {56, 10}, 450),
        Shot(101, 106, {320, 32}, {40, 10}, 120),
    };
    photos[7].shot.makerNote = false;
    return photos;
}

// How the benchmark card's photos lie in its folders.
enum class FolderOrder {
    Dealt,    // round the folders, photo i + 1 in folder 100 + i % 8
    Rising,   // 32 to a folder: 100CANON holds 1-32, 101CANON 33-64, ...
    Falling,  // 32 to a folder from the top: 100CANON holds N-31..N, 101CANON the 32 below, ...
};

constexpr int PhotosPerFolder = 32;

struct BenchmarkLayout {
    FolderOrder order = FolderOrder::Dealt;
    std::uint32_t focal = 0;  // in 0.01 mm; 0 walks the zoom range
};

// Image number i + 1's folder.
int BenchmarkFolder(int i, int count, FolderOrder order)
{
    const int folders = count < 8 ? count : 8;
    switch (order) {
    case FolderOrder::Rising:
        return 100 + i / PhotosPerFolder;
    case FolderOrder::Falling:
        return 100 + (count - 1 - i) / PhotosPerFolder;
    default:
        return 100 + i % folders;
    }
}

// N photos for benchmarks over the folders 100CANON.. (at most 8 of them), numbered 1..N, the
// shots walking the zoom range (or all at one focal length) and the apertures, every tenth
// without a maker note.
std::vector<Photo> BenchmarkCard(int count, const BenchmarkLayout& layout)
{
    static const std::uint32_t focals[] = {580, 770, 950, 1140, 1320, 1510, 1700, 1880, 2070};
    static const std::uint32_t apertures[] = {28, 32, 35, 40, 45, 50, 56, 63, 71, 80};
    std::vector<Photo> photos;
    for (int i = 0; i < count; ++i) {
        const auto step = static_cast<std::size_t>(i);
        const std::uint32_t focal = layout.focal != 0 ? layout.focal : focals[step % 9];
        Photo photo = Shot(BenchmarkFolder(i, count, layout.order), i + 1, {focal, 100},
                           {apertures[step / 9 % 10], 10},
                           static_cast<std::uint16_t>(30 + (i * 37) % 1500));
        photo.shot.makerNote = i % 10 != 9;
        photos.push_back(photo);
    }
    return photos;
}

// A small scene that tells the photos apart: a sky, the ground, the sun at a place of its own
// and a subject that grows with the focal length.
Bytes Picture(const Photo& photo)
{
    std::vector<JSAMPLE> pixels(PictureWidth * PictureHeight * 3);
    const CameraShot& shot = photo.shot;
    const int focal = static_cast<int>(shot.focalLength.numerator * 100 / shot.focalLength.denominator);
    const int sunX = 20 + (photo.imageNumber * 37) % (PictureWidth - 40);
    const int half = 6 + focal / 100;  // subject half-width in pixels
    for (int y = 0; y < PictureHeight; ++y) {
        for (int x = 0; x < PictureWidth; ++x) {
            int r = 0;
            int g = 0;
            int b = 0;
            if (y < HorizonRow) {
                r = 90 + y;
                g = 140 + y;
                b = 230;
            } else {
                r = 40;
                g = 120 + (y - HorizonRow);
                b = 40;
            }
            const int dx = x - sunX;
            const int dy = y - 22;
            if (dx * dx + dy * dy < 100) {
                r = 250;
                g = 220;
                b = 60;
            }
            if (x >= PictureWidth / 2 - half && x < PictureWidth / 2 + half && y >= HorizonRow - 2 * half &&
                y < HorizonRow + half / 2) {
                r = 170;
                g = 60;
                b = 50;
            }
            JSAMPLE* pixel = &pixels[static_cast<std::size_t>((y * PictureWidth + x) * 3)];
            pixel[0] = static_cast<JSAMPLE>(r);
            pixel[1] = static_cast<JSAMPLE>(g);
            pixel[2] = static_cast<JSAMPLE>(b);
        }
    }

    jpeg_compress_struct compressor{};
    jpeg_error_mgr errors{};
    compressor.err = jpeg_std_error(&errors);
    jpeg_create_compress(&compressor);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&compressor, &buffer, &size);
    compressor.image_width = PictureWidth;
    compressor.image_height = PictureHeight;
    compressor.input_components = 3;
    compressor.in_color_space = JCS_RGB;
    jpeg_set_defaults(&compressor);
    // The camera writes no JFIF segment: its Exif segment comes first.
    compressor.write_JFIF_header = FALSE;
    jpeg_set_quality(&compressor, 85, TRUE);
    jpeg_start_compress(&compressor, TRUE);
    while (compressor.next_scanline < compressor.image_height) {
        JSAMPROW row = &pixels[compressor.next_scanline * PictureWidth * 3];
        jpeg_write_scanlines(&compressor, &row, 1);
    }
    jpeg_finish_compress(&compressor);
    Bytes jpeg(buffer, buffer + size);
    jpeg_destroy_compress(&compressor);
    std::free(buffer);
    return jpeg;
}

std::string FolderName(int folder)
{
    char name[16];
    std::snprintf(name, sizeof name, "%03dCANON", folder);
    return name;
}

std::string FileName(int imageNumber)
{
    char name[16];
    std::snprintf(name, sizeof name, "IMG_%04d.JPG", imageNumber);
    return name;
}

void WriteCard(const fs::path& outDir, const std::vector<Photo>& photos)
{
    for (const Photo& photo : photos) {
        const fs::path folder = outDir / "DCIM" / FolderName(photo.folder);
        fs::create_directories(folder);
        CameraShot shot = photo.shot;
        shot.width = PictureWidth;
        shot.height = PictureHeight;
        const Bytes file = tools::InsertBehindSoi(Picture(photo), tools::CameraExifApp1(shot));
        const fs::path path = folder / FileName(photo.imageNumber);
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
        if (!out) {
            throw std::runtime_error("cannot write " + path.string());
        }
    }
}

int Usage(const char* problem)
{
    if (problem != nullptr) {
        std::fprintf(stderr, "lumivard-make-card: %s\n", problem);
    }
    std::fprintf(stderr, "usage: lumivard-make-card OUTDIR [--photos N [--folders rising|falling] [--focal MM]]\n"
                         "       lumivard-make-card OUTDIR --shot MM,F,CM [--shot MM,F,CM ...]\n"
                         "  writes OUTDIR/DCIM/100CANON/IMG_0001.JPG ...; without --photos the\n"
                         "  sample card, with --photos N (1..9999) N photos over up to 8 folders:\n"
                         "  dealt round them, or with --folders 32 to a folder, the numbers rising\n"
                         "  or falling from folder to folder (N at most 256); --focal MM (0.01 to\n"
                         "  655.35) gives every photo that focal length; each --shot (up to 9999)\n"
                         "  one photo in 100CANON of that focal length (MM, 0.01 to 655.35),\n"
                         "  F-number (F, 0.1 to 25.5) and subject distance (CM, 0 to 65535)\n");
    return 2;
}

// A decimal number from `low` to `high` in units of 1/`scale`, rounded.
bool ParseDecimal(const std::string& text, double low, double high, unsigned scale, std::uint32_t* units)
{
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    if (text.empty() || *end != '\0' || !(value >= low && value <= high)) {
        return false;
    }
    *units = static_cast<std::uint32_t>(value * scale + 0.5);
    return true;
}

// --shot MM,F,CM as the photo with image number `imageNumber` in 100CANON.
bool ParseShot(const std::string& value, int imageNumber, Photo* photo)
{
    const std::size_t first = value.find(',');
    const std::size_t second = first == std::string::npos ? first : value.find(',', first + 1);
    if (second == std::string::npos) {
        return false;
    }
    const std::string distance = value.substr(second + 1);
    std::uint32_t focal = 0;
    std::uint32_t fNumber = 0;
    std::uint32_t centimetres = 0;
    if (!ParseDecimal(value.substr(0, first), 0.01, 655.35, 100, &focal) ||
        !ParseDecimal(value.substr(first + 1, second - first - 1), 0.1, 25.5, 10, &fNumber) ||
        distance.empty() || distance.find_first_not_of("0123456789") != std::string::npos ||
        !ParseDecimal(distance, 0, 65535, 1, &centimetres)) {
        return false;
    }
    *photo = Shot(100, imageNumber, {focal, 100}, {fNumber, 10}, static_cast<std::uint16_t>(centimetres));
    return true;
}

struct Arguments {
    const char* outDir = nullptr;
    int photoCount = 0;
    BenchmarkLayout layout;
    bool layoutGiven = false;
    std::vector<Photo> shots;
};

// Takes the option at argv[*i] and its value; nothing, or what is wrong with them.
std::string ReadOption(int argc, char** argv, int* i, Arguments* arguments)
{
    const std::string option = argv[*i];
    if (*i + 1 >= argc) {
        return option + (option == "--photos" ? " needs a number" : " needs a value");
    }
    const std::string value = argv[++*i];
    if (option == "--photos") {
        char* end = nullptr;
        const long count = std::strtol(value.c_str(), &end, 10);
        if (*end != '\0' || count < 1 || count > 9999) {
            return "--photos takes a number from 1 to 9999";
        }
        arguments->photoCount = static_cast<int>(count);
        return {};
    }
    if (option == "--shot") {
        Photo photo;
        if (arguments->shots.size() >= 9999 ||
            !ParseShot(value, static_cast<int>(arguments->shots.size() + 1), &photo)) {
            return "--shot takes MM,F,CM: a focal length from 0.01 to 655.35 mm, an F-number from "
                   "0.1 to 25.5 and a subject distance from 0 to 65535 cm";
        }
        arguments->shots.push_back(photo);
        return {};
    }
    arguments->layoutGiven = true;
    if (option == "--folders" && (value == "rising" || value == "falling")) {
        arguments->layout.order = value == "rising" ? FolderOrder::Rising : FolderOrder::Falling;
        return {};
    }
    if (option == "--folders") {
        return "--folders takes rising or falling";
    }
    if (!ParseDecimal(value, 0.01, 655.35, 100, &arguments->layout.focal)) {
        return "--focal takes a focal length in mm from 0.01 to 655.35";
    }
    return {};
}

// What the arguments ask for together; nullptr, or why they cannot be.
const char* CheckArguments(const Arguments& arguments)
{
    if (arguments.outDir == nullptr) {
        return "no OUTDIR";
    }
    if (!arguments.shots.empty() && (arguments.photoCount > 0 || arguments.layoutGiven)) {
        return "--shot makes a card of its own photos, without --photos, --folders or --focal";
    }
    if (arguments.layoutGiven && arguments.photoCount == 0) {
        return "--folders and --focal shape a card of --photos N";
    }
    if (arguments.layout.order != FolderOrder::Dealt && arguments.photoCount > 8 * PhotosPerFolder) {
        return "--folders holds at most 256 photos in its 8 folders";
    }
    return nullptr;
}

}  // namespace

int main(int argc, char** argv)
{
    Arguments arguments;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--help" || argument == "-h") {
            Usage(nullptr);
            return 0;
        }
        std::string problem;
        if (argument == "--photos" || argument == "--folders" || argument == "--focal" || argument == "--shot") {
            problem = ReadOption(argc, argv, &i, &arguments);
        } else if (!argument.empty() && argument[0] == '-') {
            return Usage(("unknown option " + argument).c_str());
        } else if (arguments.outDir == nullptr) {
            arguments.outDir = argv[i];
        } else {
            problem = "only one OUTDIR";
        }
        if (!problem.empty()) {
            return Usage(problem.c_str());
        }
    }
    if (const char* problem = CheckArguments(arguments)) {
        return Usage(problem);
    }
    try {
        const std::vector<Photo> photos = !arguments.shots.empty() ? arguments.shots
                                          : arguments.photoCount > 0
                                              ? BenchmarkCard(arguments.photoCount, arguments.layout)
                                              : SampleCard();
        WriteCard(arguments.outDir, photos);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "lumivard-make-card: %s\n", error.what());
        return 1;
    }
    return 0;
}
