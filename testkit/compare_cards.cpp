#include "testkit/compare_cards.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "testkit/photo_builder.h"
#include "tools/camera_exif.h"

namespace test {

namespace {

namespace fs = std::filesystem;

using tools::CameraShot;
using tools::TiffIfd;

void WritePhoto(const fs::path& card, int folder, int imageNumber, const Bytes& bytes)
{
    char name[32];
    std::snprintf(name, sizeof name, "DCIM/%03dCANON/IMG_%04d.JPG", folder, imageNumber);
    const fs::path path = card / name;
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

constexpr int ShuffledPhotos = 63;
constexpr int ShuffledFolders = 9;
constexpr int ShuffledNumbers = 46;  // coprime to the step below, and not a multiple of the folders

// The broken photos, in the order of their image numbers from 2 on.
std::vector<Bytes> BrokenPhotos()
{
    const CameraShot base = Shot({29, 5}, {28, 10}, 250);
    const std::vector<TiffIfd> ifds = tools::CameraIfds(base);
    const Bytes good = tools::BarePhoto(base);
    std::vector<Bytes> photos;

    // Not in the camera's layout: Motorola order, a mark with one Intel byte (either), a JFIF
    // segment ahead of the Exif one, an empty file.
    for (const char* mark : {"MM", "IM", "MI"}) {
        Bytes photo = good;
        photo[12] = static_cast<std::uint8_t>(mark[0]);
        photo[13] = static_cast<std::uint8_t>(mark[1]);
        photos.push_back(photo);
    }
    const Bytes app0 = {0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0x00, 0x01,
                        0x01, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00};
    photos.push_back(tools::InsertBehindSoi(good, app0));
    photos.push_back(Bytes{});

    // Cut short inside the byte-order mark, IFD0's count, IFD0's entries, the Exif IFD's
    // count, a RATIONAL and the maker note's entries.
    const std::size_t exifIfd = IfdFileOffset(ifds, tools::CameraExifIfd);
    const std::size_t focalValue =
        TiffHeaderFileOffset + LongAt(good, EntryFileOffset(ifds, tools::CameraExifIfd, tools::TagFocalLength) + 8);
    const std::size_t makerNote = IfdFileOffset(ifds, tools::CameraMakerNoteIfd);
    for (const std::size_t cut : {std::size_t{13}, std::size_t{21}, std::size_t{20 + 2 + 12 + 5}, exifIfd + 1,
                                  focalValue + 6, makerNote + 2 + 7}) {
        photos.emplace_back(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(cut));
    }

    // Entry counts of each IFD that need more than the heap holds, or that are negative.
    for (const std::size_t ifd : {tools::CameraIfd0, tools::CameraExifIfd, tools::CameraMakerNoteIfd}) {
        for (const std::uint16_t count : {std::uint16_t{0x7FFF}, std::uint16_t{0x8000}}) {
            photos.push_back(WithEntryCount(ifds, ifd, count));
        }
    }

    // Each pointer the reader follows: just beyond the end of the file, 64 KiB on (a seek that
    // needs both words of its offset), half way to 4 GiB, and wrapping round 32 bits when the
    // TIFF header's offset is added.
    const struct {
        std::size_t ifd;
        std::uint16_t tag;
    } pointers[] = {{tools::CameraIfd0, tools::TagExifIfd},
                    {tools::CameraExifIfd, tools::TagFocalLength},
                    {tools::CameraExifIfd, tools::TagFNumber},
                    {tools::CameraExifIfd, tools::TagMakerNote},
                    {tools::CameraMakerNoteIfd, tools::TagShotData}};
    for (const auto& pointer : pointers) {
        photos.push_back(WithEntryValue(ifds, pointer.ifd, pointer.tag, SizeOf));
        for (const std::uint32_t value : {0x00010000u, 0x80000000u, 0xFFFFFFFFu}) {
            photos.push_back(WithEntryValue(ifds, pointer.ifd, pointer.tag, [value](const Bytes&) { return value; }));
        }
    }

    // A FocalLength that lies 64 KiB into a long file, where its offset's low word alone would
    // find the TIFF header.
    Bytes far = good;
    constexpr std::uint32_t farRational = 0x10010;
    far.resize(farRational + 8, 0);
    PutLong(far, farRational, 1234);
    PutLong(far, farRational + 4, 100);
    PutLong(far, EntryFileOffset(ifds, tools::CameraExifIfd, tools::TagFocalLength) + 8,
            farRational - TiffHeaderFileOffset);
    photos.push_back(far);

    // Zero denominators, and a shot-data record whose word 19 would end a byte past the file.
    photos.push_back(tools::BarePhoto(Shot({29, 0}, {28, 0}, 250)));
    photos.push_back(WithEntryValue(ifds, tools::CameraMakerNoteIfd, tools::TagShotData,
                                    [](const Bytes& file) { return SizeOf(file) - 12 - 38 - 1; }));
    return photos;
}

}  // namespace

void WriteShuffledCard(const fs::path& card)
{
    for (int i = 0; i < ShuffledPhotos; ++i) {
        // Photos i and i + 46 share a number and stand in neighbouring folders.
        const int folder = 100 + i % ShuffledFolders;
        const int imageNumber = 1 + (29 * i) % ShuffledNumbers;
        const auto focal = static_cast<std::uint32_t>(581 + 37 * (i % 40));
        const CameraShot shot = Shot({focal, 100}, {static_cast<std::uint32_t>(28 + i % 53), 10},
                                     static_cast<std::uint16_t>(40 + (i * 131) % 2000));
        WritePhoto(card, folder, imageNumber, tools::BarePhoto(shot));
    }
}

void WriteBrokenPhotosCard(const fs::path& card)
{
    WritePhoto(card, 100, 1, tools::BarePhoto(Shot({73, 10}, {40, 10}, 180)));
    const std::vector<Bytes> photos = BrokenPhotos();
    for (std::size_t i = 0; i < photos.size(); ++i) {
        WritePhoto(card, 100, static_cast<int>(i + 2), photos[i]);
    }
}

std::size_t BrokenPhotoCount()
{
    return BrokenPhotos().size() + 1;
}

void WriteNumbersAndNamesCard(const fs::path& card)
{
    const int numbers[NumbersAndNamesPhotos - 1] = {1357, 3579, 5791, 7913};
    for (int i = 0; i < NumbersAndNamesPhotos - 1; ++i) {
        const auto focal = static_cast<std::uint32_t>(600 + 311 * i);
        WritePhoto(card, 100 + i % 2, numbers[i],
                   tools::BarePhoto(Shot({focal, 100}, {static_cast<std::uint32_t>(32 + 9 * i), 10},
                                         static_cast<std::uint16_t>(150 + 275 * i))));
    }
    // The focal length and the F-number in IFD0, the Exif IFD without them.
    std::vector<TiffIfd> ifds = tools::CameraIfds(Shot({1747, 100}, {63, 10}, 420));
    EraseTag(ifds[tools::CameraExifIfd], tools::TagFocalLength);
    EraseTag(ifds[tools::CameraExifIfd], tools::TagFNumber);
    auto& ifd0 = ifds[tools::CameraIfd0].entries;
    ifd0.insert(ifd0.begin(), tools::RationalEntry(tools::TagFNumber, {63, 10}));
    ifd0.insert(ifd0.begin(), tools::RationalEntry(tools::TagFocalLength, {1747, 100}));
    WritePhoto(card, 101, 9135, tools::BarePhoto(ifds));
    // Names the camera does not list: their four places hold other than digits.
    const Bytes other = tools::BarePhoto(Shot({2069, 100}, {80, 10}, 3000));
    for (const char* name : {"DCIM/100CANON/IMG_12A4.JPG", "DCIM/100CANON/IMG_1-34.JPG",
                             "DCIM/101CANON/IMG_0X12.JPG", "DCIM/A01CANON/IMG_0001.JPG"}) {
        const fs::path path = card / name;
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(other.data()), static_cast<std::streamsize>(other.size()));
    }
}

void WriteEdgeShotsCard(const fs::path& card)
{
    // 3.4 mm: the line up to the left is shallow and ends on the screen, the one to the right
    // leaves it; 3.7 mm: steep to the left, off the screen to the right; 0.01 mm: both far off.
    const std::uint32_t focals[] = {340, 370, 1};
    for (int i = 0; i < 3; ++i) {
        WritePhoto(card, 100, 1 + i,
                   tools::BarePhoto(Shot({focals[i], 100}, {static_cast<std::uint32_t>(28 + 4 * i), 10},
                                         static_cast<std::uint16_t>(200 + 100 * i))));
    }
    // An Exif IFD of 300 entries, the camera's own after 290 others: its count takes two bytes.
    std::vector<TiffIfd> ifds = tools::CameraIfds(Shot({1000, 100}, {56, 10}, 700));
    auto& exif = ifds[tools::CameraExifIfd].entries;
    exif.insert(exif.begin(), 300 - exif.size(), tools::ShortEntry(0xC000, 1));
    WritePhoto(card, 100, 4, tools::BarePhoto(ifds));
    // The maker note named in IFD0 and again in the Exif IFD: read once.
    ifds = tools::CameraIfds(Shot({2069, 100}, {45, 10}, 900));
    const auto& inExif = ifds[tools::CameraExifIfd].entries;
    const auto makerNote = std::find_if(inExif.begin(), inExif.end(), [](const tools::TiffEntry& entry) {
        return entry.tag == tools::TagMakerNote;
    });
    ifds[tools::CameraIfd0].entries.push_back(*makerNote);
    WritePhoto(card, 100, 5, tools::BarePhoto(ifds));
    // 2.03 mm: both lines leave the screen, and the error term of their walk comes to exactly 0
    // at its seventh step (the spread is 656 pixels over 369), where the walk must step both ways.
    WritePhoto(card, 100, 6, tools::BarePhoto(Shot({203, 100}, {32, 10}, 300)));
    // A maker note of two shot-data records at other offsets: the second's distance is shown.
    ifds = tools::CameraIfds(Shot({1516, 100}, {40, 10}, 450));
    ifds[tools::CameraMakerNoteIfd].entries.push_back(
        tools::CameraIfds(Shot({1516, 100}, {40, 10}, 1250))[tools::CameraMakerNoteIfd].entries.front());
    WritePhoto(card, 100, 7, tools::BarePhoto(ifds));
    // A maker note that names its one shot-data record twice: the record is read once.
    ifds = tools::CameraIfds(Shot({991, 100}, {35, 10}, 800));
    auto& note = ifds[tools::CameraMakerNoteIfd].entries;
    note.push_back(note.front());
    // The record's bytes follow the maker note's IFD of two entries and its next-IFD offset.
    note.back().rawValue = tools::TiffIfdOffsets(ifds)[tools::CameraMakerNoteIfd] + 2 + 2 * 12 + 4;
    WritePhoto(card, 100, 8, tools::BarePhoto(ifds));
}

void WriteCrowdedCard(const fs::path& card)
{
    for (int i = 1; i <= CrowdedPhotos; ++i) {
        WritePhoto(card, 100, i,
                   tools::BarePhoto(Shot({static_cast<std::uint32_t>(581 + 3 * i), 100}, {40, 10},
                                         static_cast<std::uint16_t>(100 + 7 * i))));
    }
}

}  // namespace test
