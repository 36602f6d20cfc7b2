// The photo reader on real camera files and on every photo the card maker writes, checked
// against an independent reader (exiv2); the card maker's pictures checked with libjpeg.

#include <setjmp.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include <jpeglib.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "exif/exif_reader.h"
#include "testkit/exif_rules.h"
#include "testkit/exiv2_reader.h"
#include "testkit/reader_rig.h"
#include "testkit/run_command.h"
#include "testkit/temp_folder.h"

namespace fs = std::filesystem;

namespace {

const ExifShot Sentinel{4321, 99, 5555};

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
        const test::ShotValues expected = test::ReadWithExiv2(source);
        test::PhotoFolderRig card("lumivard-samples");
        std::ifstream file(source, std::ios::binary);
        const tools::Bytes bytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>{});
        card.Write(1, bytes);

        const test::ReaderRun run = card.Read(1, Sentinel);
        EXPECT_EQ(run.reached, sample.cameraLayout);
        EXPECT_EQ(run.openFiles, 0u);
        EXPECT_EQ(run.liveBlocks, 0u);
        // Every field as the reader's rules make it of the file's bytes, also the distance of a
        // maker's note that exiv2 reads no distance from.
        test::ExpectedShot model{Sentinel.focalLength, Sentinel.fNumber, Sentinel.subjectDistance};
        EXPECT_EQ(test::ExifRules(bytes.data(), bytes.size()).Read(&model), sample.cameraLayout);
        EXPECT_EQ(run.shot.focalLength, model.focalLength);
        EXPECT_EQ(run.shot.fNumber, model.fNumber);
        EXPECT_EQ(run.shot.subjectDistance, model.subjectDistance);
        if (!sample.cameraLayout) {
            EXPECT_EQ(run.shot.focalLength, Sentinel.focalLength);
            EXPECT_EQ(run.shot.fNumber, Sentinel.fNumber);
            EXPECT_EQ(run.shot.subjectDistance, Sentinel.subjectDistance);
            continue;
        }
        ASSERT_TRUE(expected.focalLength && expected.fNumber);
        EXPECT_EQ(run.shot.focalLength, *expected.focalLength);
        EXPECT_EQ(run.shot.fNumber, *expected.fNumber);
        if (sample.cameraMakerNote) {
            ASSERT_TRUE(expected.subjectDistance);
            EXPECT_EQ(run.shot.subjectDistance, *expected.subjectDistance);
        }
    }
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
    test::ReaderRig rig(card);
    for (const test::CardPhoto& photo : test::PhotosOf(card)) {
        SCOPED_TRACE(photo.host.string());
        unsigned width = 0;
        unsigned height = 0;
        EXPECT_TRUE(DecodesAsJpeg(photo.host, &width, &height));
        EXPECT_EQ(width, 160u);
        EXPECT_EQ(height, 120u);

        const test::ShotValues expected = test::ReadWithExiv2(photo.host);
        const test::ReaderRun run = rig.Read(photo.dosPath, Sentinel);
        EXPECT_TRUE(run.reached);
        ASSERT_TRUE(expected.focalLength && expected.fNumber);
        EXPECT_EQ(run.shot.focalLength, *expected.focalLength);
        EXPECT_EQ(run.shot.fNumber, *expected.fNumber);
        EXPECT_EQ(run.shot.subjectDistance, expected.subjectDistance.value_or(Sentinel.subjectDistance));
        EXPECT_EQ(run.openFiles, 0u);
        EXPECT_EQ(run.liveBlocks, 0u);
    }
}

TEST(CardMaker, SampleCardHoldsAUsefulSpreadOfShots)
{
    const fs::path card = LUMIVARD_SAMPLE_CARD_DIR;
    const std::vector<test::CardPhoto> photos = test::PhotosOf(card);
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
    for (const test::CardPhoto& photo : photos) {
        folders.insert(photo.host.parent_path().filename().string());
        scanOrder.push_back(std::stoi(photo.host.filename().string().substr(4, 4)));
        const test::ShotValues shot = test::ReadWithExiv2(photo.host);
        ASSERT_TRUE(shot.focalLength && shot.fNumber);
        const std::uint32_t f = *shot.focalLength;
        const std::uint32_t n = *shot.fNumber;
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
        const std::vector<test::CardPhoto> photos = test::PhotosOf(out.Path());
        EXPECT_EQ(photos.size(), static_cast<std::size_t>(item.photos));
        std::set<std::string> folders;
        for (const test::CardPhoto& photo : photos) {
            folders.insert(photo.host.parent_path().filename().string());
        }
        EXPECT_EQ(folders.size(), item.folders);
        CheckEveryPhoto(out.Path());
    }
}

// The twins of real photos for the benchmark: each --shot the next photo of 100CANON, with
// the values as given, to the ends of what the reader's fields hold.
TEST(CardMaker, ShotOptionWritesEachShotAsGiven)
{
    test::TempFolder out("lumivard-samples");
    ASSERT_EQ(RunCardMaker({out.Path().string(), "--shot", "10.81,4.0,0", "--shot", "5.8,2.8,100", "--shot",
                            "655.35,25.5,65535", "--shot", "0.01,0.1,1"}),
              0);
    const struct {
        const char* file;
        std::uint16_t focalLength;
        std::uint8_t fNumber;
        std::uint16_t subjectDistance;
    } expected[] = {
        {"IMG_0001.JPG", 1081, 40, 0},
        {"IMG_0002.JPG", 580, 28, 100},
        {"IMG_0003.JPG", 65535, 255, 65535},
        {"IMG_0004.JPG", 1, 1, 1},
    };
    const std::vector<test::CardPhoto> photos = test::PhotosOf(out.Path());
    ASSERT_EQ(photos.size(), std::size(expected));
    CheckEveryPhoto(out.Path());
    test::ReaderRig rig(out.Path());
    for (std::size_t i = 0; i < photos.size(); ++i) {
        SCOPED_TRACE(expected[i].file);
        EXPECT_EQ(photos[i].host.filename(), expected[i].file);
        EXPECT_EQ(photos[i].host.parent_path().filename(), "100CANON");
        const test::ReaderRun run = rig.Read(photos[i].dosPath, Sentinel);
        EXPECT_TRUE(run.reached);
        EXPECT_EQ(run.shot.focalLength, expected[i].focalLength);
        EXPECT_EQ(run.shot.fNumber, expected[i].fNumber);
        EXPECT_EQ(run.shot.subjectDistance, expected[i].subjectDistance);
    }
}

TEST(CardMaker, RefusesWhatItCannotDo)
{
    test::TempFolder out("lumivard-samples");
    const std::string dir = out.Path().string();
    const std::vector<std::vector<std::string>> refused = {
        {}, {dir, "--photos", "0"}, {dir, "--photos", "ten"}, {dir, "--photos"}, {dir, "--size", "3"}, {dir, dir},
        {dir, "--shot", "10.81,4.0"}, {dir, "--shot", "10.81,4.0,1.5"}, {dir, "--shot", "10.81,25.6,100"},
        {dir, "--shot", "0,4.0,100"}, {dir, "--shot", "10.81,4.0,65536"}, {dir, "--shot", "10.81,4.0,100", "--photos", "3"},
    };
    for (const std::vector<std::string>& arguments : refused) {
        std::string shown;
        for (const std::string& argument : arguments) {
            shown += argument + ' ';
        }
        EXPECT_EQ(RunCardMaker(arguments), 2) << shown;
    }
    EXPECT_TRUE(test::PhotosOf(out.Path()).empty());
}

}  // namespace
