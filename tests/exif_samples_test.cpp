// The photo reader on real camera files and on every photo the card maker writes, checked
// against an independent reader (exiv2); the card maker's pictures checked with libjpeg.

#include <setjmp.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <jpeglib.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

// exiv2 0.27 hands out its images in std::auto_ptr.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <exiv2/exiv2.hpp>
#pragma GCC diagnostic pop

#include "exif/exif_reader.h"
#include "sim/active.h"
#include "sim/card.h"
#include "sim/native_heap.h"
#include "run_command.h"
#include "temp_folder.h"

namespace fs = std::filesystem;

namespace {

// What exiv2 reads from a photo.
struct Exiv2Shot {
    std::optional<Exiv2::Rational> focalLength;
    std::optional<Exiv2::Rational> fNumber;
    std::optional<long> subjectDistance;  // word 19 of the camera's shot-data record
};

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
Exiv2Shot ReadWithExiv2(const fs::path& path)
{
    Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
    Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(path.string());
    image->readMetadata();
    const Exiv2::ExifData& data = image->exifData();
    Exiv2Shot shot;
    const auto focal = data.findKey(Exiv2::ExifKey("Exif.Photo.FocalLength"));
    if (focal != data.end()) {
        shot.focalLength = focal->toRational();
    }
    const auto fNumber = data.findKey(Exiv2::ExifKey("Exif.Photo.FNumber"));
    if (fNumber != data.end()) {
        shot.fNumber = fNumber->toRational();
    }
    const auto distance = data.findKey(Exiv2::ExifKey("Exif.CanonSi.SubjectDistance"));
    if (distance != data.end()) {
        shot.subjectDistance = distance->toLong();
    }
    return shot;
}
#pragma GCC diagnostic pop

// numerator x scale / denominator in 32 bits, cut to the field; all ones for a zero denominator.
std::uint32_t Scaled(const Exiv2::Rational& value, std::uint32_t scale, std::uint32_t fieldMask)
{
    const auto numerator = static_cast<std::uint32_t>(value.first);
    const auto denominator = static_cast<std::uint32_t>(value.second);
    if (denominator == 0) {
        return fieldMask;
    }
    return static_cast<std::uint32_t>(numerator * scale) / denominator & fieldMask;
}

const ExifShot Sentinel{4321, 99, 5555};

// Reads the photo at `path` through a card mounted at `root`, starting from Sentinel.
struct ReaderRun {
    bool reached = false;
    ExifShot shot{};
    std::size_t openAfter = 0;
    std::size_t blocksAfter = 0;
};

ReaderRun RunReader(const fs::path& root, const std::string& dosPath)
{
    sim::Card card(root);
    sim::Heap heap;
    sim::ActiveScope<sim::Card> cardScope(card);
    sim::ActiveScope<sim::Heap> heapScope(heap);
    exifShot = Sentinel;
    ReaderRun run;
    run.reached = ReadExifShot(dosPath.c_str());
    run.shot = exifShot;
    run.openAfter = card.OpenFiles();
    run.blocksAfter = heap.LiveBlocks();
    return run;
}


TEST(CameraSamples, ReaderAgreesWithExiv2OnRealCameraFiles)
{
    struct Sample {
        const char* file;
        bool cameraLayout;      // the Exif segment right behind SOI, Intel order
        bool cameraMakerNote;   // a tag-4 record long enough to hold word 19
    };
    const Sample samples[] = {
        {"canon-ixus.jpg", true, false},  // its tag-4 record has 15 words
        {"canon-sd300.jpg", true, true},
        {"canon-s40-resaved.jpg", false, false},
        {"nikon-d70-resaved.jpg", false, false},
        {"fujifilm-mx1700.jpg", true, false},  // another maker's note: whatever its bytes say
    };
    for (const Sample& sample : samples) {
        SCOPED_TRACE(sample.file);
        const fs::path source = fs::path(LUMIVARD_SAMPLES_DIR) / sample.file;
        const Exiv2Shot expected = ReadWithExiv2(source);
        test::TempFolder card("lumivard-samples");
        fs::create_directories(card.Path() / "DCIM" / "100CANON");
        fs::copy_file(source, card.Path() / "DCIM" / "100CANON" / "IMG_0001.JPG");

        const ReaderRun run = RunReader(card.Path(), "d:\\DCIM\\100CANON\\img_0001.jpg");
        EXPECT_EQ(run.reached, sample.cameraLayout);
        EXPECT_EQ(run.openAfter, 0u);
        EXPECT_EQ(run.blocksAfter, 0u);
        if (!sample.cameraLayout) {
            EXPECT_EQ(run.shot.focalLength, Sentinel.focalLength);
            EXPECT_EQ(run.shot.fNumber, Sentinel.fNumber);
            EXPECT_EQ(run.shot.subjectDistance, Sentinel.subjectDistance);
            continue;
        }
        ASSERT_TRUE(expected.focalLength && expected.fNumber);
        EXPECT_EQ(run.shot.focalLength, Scaled(*expected.focalLength, 100, 0xFFFF));
        EXPECT_EQ(run.shot.fNumber, Scaled(*expected.fNumber, 10, 0xFF));
        if (sample.cameraMakerNote) {
            ASSERT_TRUE(expected.subjectDistance);
            EXPECT_EQ(run.shot.subjectDistance, *expected.subjectDistance);
        }
    }
}

// The folder of every photo that a card folder holds, in name order.
std::vector<fs::path> PhotosOf(const fs::path& card)
{
    std::vector<fs::path> photos;
    for (const auto& entry : fs::recursive_directory_iterator(card)) {
        if (entry.is_regular_file() && entry.path().extension() == ".JPG") {
            photos.push_back(entry.path());
        }
    }
    std::sort(photos.begin(), photos.end());
    return photos;
}

std::string DosPathOf(const fs::path& photo)
{
    return "d:\\DCIM\\" + photo.parent_path().filename().string() + "\\" + photo.filename().string();
}

struct JpegErrors {
    jpeg_error_mgr manager;
    jmp_buf escape;
};

void EscapeOnError(j_common_ptr info)
{
    longjmp(reinterpret_cast<JpegErrors*>(info->err)->escape, 1);
}

// Decodes the whole picture; false when libjpeg finds fault with it.
bool DecodesAsJpeg(const fs::path& path, unsigned* width, unsigned* height)
{
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        return false;
    }
    jpeg_decompress_struct info{};
    JpegErrors errors{};
    info.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = EscapeOnError;
    if (setjmp(errors.escape) != 0) {
        jpeg_destroy_decompress(&info);
        std::fclose(file);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_stdio_src(&info, file);
    jpeg_read_header(&info, TRUE);
    jpeg_start_decompress(&info);
    std::vector<JSAMPLE> row(info.output_width * static_cast<unsigned>(info.output_components));
    while (info.output_scanline < info.output_height) {
        JSAMPROW rows[1] = {row.data()};
        jpeg_read_scanlines(&info, rows, 1);
    }
    *width = info.output_width;
    *height = info.output_height;
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    std::fclose(file);
    return true;
}

// Every photo of the card: a picture libjpeg decodes, and values the reader and exiv2 agree on.
void CheckEveryPhoto(const fs::path& card)
{
    for (const fs::path& photo : PhotosOf(card)) {
        SCOPED_TRACE(photo.string());
        unsigned width = 0;
        unsigned height = 0;
        EXPECT_TRUE(DecodesAsJpeg(photo, &width, &height));
        EXPECT_EQ(width, 160u);
        EXPECT_EQ(height, 120u);

        const Exiv2Shot expected = ReadWithExiv2(photo);
        const ReaderRun run = RunReader(card, DosPathOf(photo));
        EXPECT_TRUE(run.reached);
        ASSERT_TRUE(expected.focalLength && expected.fNumber);
        EXPECT_EQ(run.shot.focalLength, Scaled(*expected.focalLength, 100, 0xFFFF));
        EXPECT_EQ(run.shot.fNumber, Scaled(*expected.fNumber, 10, 0xFF));
        EXPECT_EQ(run.shot.subjectDistance,
                  expected.subjectDistance ? *expected.subjectDistance : Sentinel.subjectDistance);
        EXPECT_EQ(run.openAfter, 0u);
        EXPECT_EQ(run.blocksAfter, 0u);
    }
}

TEST(CardMaker, SampleCardHoldsAUsefulSpreadOfShots)
{
    const fs::path card = LUMIVARD_SAMPLE_CARD_DIR;
    const std::vector<fs::path> photos = PhotosOf(card);
    ASSERT_GE(photos.size(), 8u);
    EXPECT_LE(photos.size(), 12u);
    CheckEveryPhoto(card);

    std::set<std::string> folders;
    std::vector<int> scanOrder;
    std::uint32_t minFocal = 0xFFFF;
    std::uint32_t maxFocal = 0;
    std::uint32_t minF = 0xFF;
    std::uint32_t maxF = 0;
    int withoutMakerNote = 0;
    int closeUps = 0;
    int atHyperfocal = 0;
    int beyondHyperfocal = 0;
    for (const fs::path& photo : photos) {
        folders.insert(photo.parent_path().filename().string());
        scanOrder.push_back(std::stoi(photo.filename().string().substr(4, 4)));
        const Exiv2Shot shot = ReadWithExiv2(photo);
        const std::uint32_t f = Scaled(*shot.focalLength, 100, 0xFFFF);
        const std::uint32_t n = Scaled(*shot.fNumber, 10, 0xFF);
        minFocal = std::min(minFocal, f);
        maxFocal = std::max(maxFocal, f);
        minF = std::min(minF, n);
        maxF = std::max(maxF, n);
        if (!shot.subjectDistance) {
            ++withoutMakerNote;
            continue;
        }
        // H = f^2 / (c N) in cm, with f in 0.01 mm, N in 0.1 and c = 4.7 um in 0.1 um.
        const std::uint32_t hyperfocal = f * f / (47 * n);
        const auto distance = static_cast<std::uint32_t>(*shot.subjectDistance);
        closeUps += distance <= 40 ? 1 : 0;
        atHyperfocal += distance == hyperfocal ? 1 : 0;
        beyondHyperfocal += distance > hyperfocal ? 1 : 0;
    }
    EXPECT_EQ(folders, (std::set<std::string>{"100CANON", "101CANON"}));
    EXPECT_FALSE(std::is_sorted(scanOrder.begin(), scanOrder.end()));
    EXPECT_EQ(minFocal, 580u);
    EXPECT_EQ(maxFocal, 2070u);
    EXPECT_EQ(minF, 28u);
    EXPECT_EQ(maxF, 80u);
    EXPECT_GE(withoutMakerNote, 1);
    EXPECT_GE(closeUps, 1);
    EXPECT_GE(atHyperfocal, 1);
    EXPECT_GE(beyondHyperfocal, 1);
}

int RunCardMaker(const std::vector<std::string>& arguments)
{
    return test::RunCommand(LUMIVARD_MAKE_CARD, arguments).status;
}

TEST(CardMaker, PhotosOptionSpreadsNPhotosOverUpToEightFolders)
{
    struct Case {
        int photos;
        std::size_t folders;
    };
    for (const Case& item : {Case{3, 3}, Case{20, 8}}) {
        test::TempFolder out("lumivard-samples");
        ASSERT_EQ(RunCardMaker({out.Path().string(), "--photos", std::to_string(item.photos)}), 0);
        const std::vector<fs::path> photos = PhotosOf(out.Path());
        EXPECT_EQ(photos.size(), static_cast<std::size_t>(item.photos));
        std::set<std::string> folders;
        for (const fs::path& photo : photos) {
            folders.insert(photo.parent_path().filename().string());
        }
        EXPECT_EQ(folders.size(), item.folders);
        CheckEveryPhoto(out.Path());
    }
}

TEST(CardMaker, RefusesWhatItCannotDo)
{
    test::TempFolder out("lumivard-samples");
    const std::string dir = out.Path().string();
    const std::vector<std::vector<std::string>> refused = {
        {}, {dir, "--photos", "0"}, {dir, "--photos", "ten"}, {dir, "--photos"}, {dir, "--size", "3"}, {dir, dir},
    };
    for (const std::vector<std::string>& arguments : refused) {
        std::string shown;
        for (const std::string& argument : arguments) {
            shown += argument + ' ';
        }
        EXPECT_EQ(RunCardMaker(arguments), 2) << shown;
    }
    EXPECT_TRUE(PhotosOf(out.Path()).empty());
}

}  // namespace
