// Cards that another camera, an editor, a damaged card or an attacker may hand the program:
// names that are no photo's, things that are not what their names say, links that lead off the
// card, photos cut short or built to send the reader astray. For each, the reader's failure
// table holds, the browser lists exactly the photos it can show and shows the values last read,
// nothing stays open or allocated, and the program ends with status 0 after [menu].

#include <fcntl.h>
#include <grp.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/app_state.h"
#include "exif/exif_reader.h"
#include "platform/heap.h"
#include "testkit/exif_rules.h"
#include "testkit/harness.h"
#include "testkit/photo_builder.h"
#include "testkit/card_folder.h"
#include "testkit/reader_rig.h"
#include "tools/camera_exif.h"

namespace {

namespace fs = std::filesystem;

using ::testing::Contains;
using ::testing::ElementsAreArray;
using test::Bytes;
using test::EntryFileOffset;
using test::IfdFileOffset;
using test::LongAt;
using test::PutLong;
using test::SizeOf;
using test::WordAt;
using tools::CameraShot;
using tools::TiffEntry;
using tools::TiffIfd;

// ---------------------------------------------------------------------------------------------
// Photos

// The camera's photo at 5.80 mm, F/2.8 and 2.50 m, with a FocalLength of 10 mm in IFD0 as well:
// IFD0's tags are applied before the Exif IFD is even looked for, so where the Exif IFD fails the
// 10.00 mm shows that IFD0 was read.
std::vector<TiffIfd> BaseIfds()
{
    CameraShot shot;
    shot.focalLength = {29, 5};
    shot.fNumber = {28, 10};
    shot.subjectDistanceCm = 250;
    std::vector<TiffIfd> ifds = tools::CameraIfds(shot);
    ifds[tools::CameraIfd0].entries.push_back(tools::RationalEntry(tools::TagFocalLength, {10, 1}));
    return ifds;
}

constexpr std::uint16_t BaseFocal = 580;
constexpr std::uint8_t BaseFNumber = 28;
constexpr std::uint16_t BaseDistance = 250;
constexpr std::uint16_t Ifd0Focal = 1000;

// The bytes in front of the TIFF header, which the reader never looks at, all zero; so is the
// rest of the TIFF header. A reader that wraps an offset round to the start of the file finds
// counts of 0 there.
Bytes ZeroHeader(Bytes file)
{
    for (std::size_t at = 0; at < 20; ++at) {
        if (at != 12 && at != 13) {
            file[at] = 0;
        }
    }
    return file;
}

// What the rules make of 8 bytes at `at` for a field of `mask`.
std::uint32_t ScaledRationalAt(const Bytes& file, std::size_t at, std::uint32_t scale, std::uint32_t mask)
{
    return test::ScaledRational(LongAt(file, at), LongAt(file, at + 4), scale, mask);
}

// One hostile photo and what reading it must do: the result, and the value each field gets
// (unset: the field keeps what the photos before left in it).
struct HostileRead {
    std::string name;
    Bytes photo;
    bool reached;
    std::optional<std::uint16_t> focalLength;
    std::optional<std::uint8_t> fNumber;
    std::optional<std::uint16_t> subjectDistance;
    std::optional<std::uint32_t> seekTo;  // set: the read must seek to this file offset
};

ExifShot After(const HostileRead& read, ExifShot before)
{
    if (read.focalLength) {
        before.focalLength = *read.focalLength;
    }
    if (read.fNumber) {
        before.fNumber = *read.fNumber;
    }
    if (read.subjectDistance) {
        before.subjectDistance = *read.subjectDistance;
    }
    return before;
}

// The base photo with the entry count of IFD `ifd` replaced by `count`.
Bytes WithCount(std::size_t ifd, std::uint16_t count)
{
    return test::WithEntryCount(BaseIfds(), ifd, count);
}

constexpr std::size_t Ifd0Count = tools::CameraIfd0;
constexpr std::size_t ExifCount = tools::CameraExifIfd;
constexpr std::size_t MakerNoteCount = tools::CameraMakerNoteIfd;

// A pointer of the base photo, and where its value points.
struct Pointer {
    const char* name;
    std::size_t ifd;
    std::uint16_t tag;
    std::uint32_t added;  // what the reader adds to the value: 12, or 12 + 38 for word 19
};

const Pointer Pointers[] = {
    {"Exif IFD pointer", tools::CameraIfd0, tools::TagExifIfd, 12},
    {"FocalLength", tools::CameraExifIfd, tools::TagFocalLength, 12},
    {"FNumber", tools::CameraExifIfd, tools::TagFNumber, 12},
    {"MakerNote", tools::CameraExifIfd, tools::TagMakerNote, 12},
    {"shot-data record", tools::CameraMakerNoteIfd, tools::TagShotData, 12 + 38},
};

// The read of the base photo when `pointer` leads nowhere: what its target would have given is
// missing and everything else is read.
HostileRead Unreachable(const Pointer& pointer, const std::string& name, Bytes photo)
{
    HostileRead read{name, std::move(photo), true, BaseFocal, BaseFNumber, BaseDistance, std::nullopt};
    switch (pointer.tag) {
    case tools::TagExifIfd:
        read.reached = false;
        read.focalLength = Ifd0Focal;
        read.fNumber.reset();
        read.subjectDistance.reset();
        break;
    case tools::TagFocalLength:
        read.focalLength = Ifd0Focal;
        break;
    case tools::TagFNumber:
        read.fNumber.reset();
        break;
    default:
        read.subjectDistance.reset();
        break;
    }
    return read;
}

std::vector<HostileRead> HostileReads()
{
    std::vector<HostileRead> reads;
    const auto add = [&reads](HostileRead read) { reads.push_back(std::move(read)); };
    const std::vector<TiffIfd> base = BaseIfds();

    add({"the base photo", tools::BarePhoto(base), true, BaseFocal, BaseFNumber, BaseDistance, std::nullopt});

    // Counts: 32767 entries need more than the heap holds; a count with the top bit set is
    // negative, that is no entries.
    add({"IFD0 count 32767", WithCount(Ifd0Count, 0x7FFF), false, {}, {}, {}, {}});
    for (const std::uint16_t negative : {0x8000, 0x8004, 0xFFFF}) {
        add({"IFD0 count " + std::to_string(negative), WithCount(Ifd0Count, negative), false, {}, {}, {}, {}});
        add({"Exif IFD count " + std::to_string(negative), WithCount(ExifCount, negative), true, Ifd0Focal, {},
             {}, {}});
        add({"maker-note count " + std::to_string(negative), WithCount(MakerNoteCount, negative), true,
             BaseFocal, BaseFNumber, {}, {}});
    }
    add({"Exif IFD count 32767", WithCount(ExifCount, 0x7FFF), false, Ifd0Focal, {}, {}, {}});
    add({"maker-note count 32767", WithCount(MakerNoteCount, 0x7FFF), true, BaseFocal, BaseFNumber, {}, {}});

    // The heap holds HeapCapacity bytes, and the blocks are sized exactly: an IFD0 that takes
    // all but 2 of them leaves room for an empty Exif IFD and for nothing more.
    constexpr std::uint32_t fullIfd0 = (HeapCapacity - 2) / 12;
    static_assert(HeapCapacity - (2 + 12 * fullIfd0) >= 2 && HeapCapacity - (2 + 12 * fullIfd0) < 2 + 12,
                  "the IFD0 below must leave room for a count and not for an entry");
    const auto heapFillingIfd0 = [&](std::vector<TiffEntry> exifEntries) {
        std::vector<TiffIfd> ifds(2);
        for (std::uint32_t i = 0; i + 2 < fullIfd0; ++i) {
            ifds[0].entries.push_back(tools::ShortEntry(static_cast<std::uint16_t>(0x0100 + i % 0x100), 0));
        }
        ifds[0].entries.push_back(tools::RationalEntry(tools::TagFocalLength, {10, 1}));
        ifds[0].entries.push_back(tools::LinkEntry(tools::TagExifIfd, tools::TiffLong, 1));
        ifds[1].entries = std::move(exifEntries);
        return tools::BarePhoto(ifds);
    };
    add({"IFD0 filling the heap, empty Exif IFD", heapFillingIfd0({}), true, Ifd0Focal, {}, {}, {}});
    add({"IFD0 filling the heap, no room for the Exif IFD",
         heapFillingIfd0({tools::RationalEntry(tools::TagFNumber, {56, 10})}), false, Ifd0Focal, {}, {}, {}});
    {
        // IFD0 and an Exif IFD that take the heap between them: no room for the maker note.
        std::vector<TiffIfd> ifds = BaseIfds();
        const std::uint32_t ifd0Block = 2 + 12 * static_cast<std::uint32_t>(ifds[0].entries.size());
        const std::uint32_t exifCount = (HeapCapacity - ifd0Block - 2) / 12;
        auto& exif = ifds[tools::CameraExifIfd].entries;
        for (std::uint32_t i = static_cast<std::uint32_t>(exif.size()); i < exifCount; ++i) {
            exif.push_back(tools::ShortEntry(static_cast<std::uint16_t>(0xC000 + i % 0x100), 0));
        }
        add({"IFD0 and Exif IFD filling the heap, no room for the maker note", tools::BarePhoto(ifds), true, BaseFocal,
             BaseFNumber, {}, {}});
    }

    for (const Pointer& pointer : Pointers) {
        const std::size_t valueAt = EntryFileOffset(base, pointer.ifd, pointer.tag) + 8;
        const auto with = [&](std::uint32_t value, Bytes file) {
            PutLong(file, valueAt, value);
            return file;
        };
        const Bytes photo = tools::BarePhoto(base);
        const std::string name = pointer.name;

        // Beyond the end: at the end itself, at the largest file offset there is, and at the
        // values whose top bit is set or just not.
        for (const std::uint32_t fileOffset : {SizeOf(photo), 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu}) {
            add(Unreachable(pointer, name + " at file offset " + std::to_string(fileOffset),
                            with(fileOffset - pointer.added, photo)));
        }
        // What it points to is cut short by the end of the file by one byte.
        const std::uint32_t needed = pointer.tag == tools::TagFocalLength || pointer.tag == tools::TagFNumber ? 8 : 2;
        add(Unreachable(pointer, name + " one byte short of the end",
                        with(SizeOf(photo) - needed + 1 - pointer.added, photo)));

        // Offsets that wrap round when the reader adds its 12 (or 50): the sum is taken in 32
        // bits with the carry, so they point to the start of the file, where the bytes the
        // reader never examines are zero (and IFD counts of 0).
        const Bytes zeroed = ZeroHeader(photo);
        for (std::uint32_t value = 0xFFFFFFF4u; value != 0; ++value) {
            const Bytes file = with(value, zeroed);
            const std::uint32_t target = value + pointer.added;
            HostileRead read{name + " " + std::to_string(value) + " wraps to file offset " + std::to_string(target),
                             file, true, BaseFocal, BaseFNumber, BaseDistance, target};
            switch (pointer.tag) {
            case tools::TagExifIfd:
                // A count of 0 is an empty Exif IFD; at offset 11 the count is 00 'I': more
                // entries than the heap holds.
                read.reached = WordAt(file, target) == 0;
                read.focalLength = Ifd0Focal;
                read.fNumber.reset();
                read.subjectDistance.reset();
                break;
            case tools::TagFocalLength:
                read.focalLength = static_cast<std::uint16_t>(ScaledRationalAt(file, target, test::FocalLengthScale, test::FocalLengthMask));
                break;
            case tools::TagFNumber:
                read.fNumber = static_cast<std::uint8_t>(ScaledRationalAt(file, target, test::FNumberScale, test::FNumberMask));
                break;
            case tools::TagMakerNote:
                read.subjectDistance.reset();  // an empty maker note, or one too large
                break;
            default:
                read.subjectDistance = WordAt(file, target);
                break;
            }
            add(std::move(read));
        }
    }

    // What each pointer points to, ending exactly at the end of the file: still read. The
    // photo is followed by the bytes to be found there.
    {
        const Bytes photo = tools::BarePhoto(base);
        const auto ending = [&](std::uint16_t tag, std::size_t ifd, Bytes tail, std::uint32_t added) {
            Bytes file = photo;
            file.insert(file.end(), tail.begin(), tail.end());
            PutLong(file, EntryFileOffset(base, ifd, tag) + 8, SizeOf(file) - SizeOf(tail) - added);
            return file;
        };
        add({"FocalLength ending at the end of the file",
             ending(tools::TagFocalLength, tools::CameraExifIfd, {35, 0, 0, 0, 2, 0, 0, 0}, 12), true, 1750,
             BaseFNumber, BaseDistance, {}});
        add({"FNumber ending at the end of the file",
             ending(tools::TagFNumber, tools::CameraExifIfd, {56, 0, 0, 0, 10, 0, 0, 0}, 12), true, BaseFocal, 56,
             BaseDistance, {}});
        add({"word 19 ending at the end of the file",
             ending(tools::TagShotData, tools::CameraMakerNoteIfd, {0x34, 0x12}, 50), true, BaseFocal, BaseFNumber,
             0x1234, {}});
        add({"empty Exif IFD ending at the end of the file",
             ending(tools::TagExifIfd, tools::CameraIfd0, {0, 0}, 12), true, Ifd0Focal, {}, {}, {}});
    }
    return reads;
}

// The base photo cut after each of its bytes: each value is read when the bytes it lies in are
// all there, and the Exif IFD is reached when all of it is.
std::vector<HostileRead> Truncations()
{
    const std::vector<TiffIfd> ifds = BaseIfds();
    const Bytes full = tools::BarePhoto(ifds);
    const auto end = [&](std::size_t ifd) {
        return IfdFileOffset(ifds, ifd) + 2 + 12 * ifds[ifd].entries.size();
    };
    const auto target = [&](std::size_t ifd, std::uint16_t tag) {
        return static_cast<std::size_t>(LongAt(full, EntryFileOffset(ifds, ifd, tag) + 8)) + 12;
    };
    const std::size_t ifd0End = end(tools::CameraIfd0);
    const std::size_t exifEnd = end(tools::CameraExifIfd);
    const std::size_t makerNoteEnd = end(tools::CameraMakerNoteIfd);
    const std::size_t ifd0FocalEnd = target(tools::CameraIfd0, tools::TagFocalLength) + 8;
    const std::size_t focalEnd = target(tools::CameraExifIfd, tools::TagFocalLength) + 8;
    const std::size_t fNumberEnd = target(tools::CameraExifIfd, tools::TagFNumber) + 8;
    const std::size_t distanceEnd = target(tools::CameraMakerNoteIfd, tools::TagShotData) + 38 + 2;

    std::vector<HostileRead> reads;
    for (std::size_t length = 0; length <= full.size(); ++length) {
        HostileRead read{"cut after " + std::to_string(length) + " bytes",
                         Bytes(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(length)),
                         length >= exifEnd, {}, {}, {}, {}};
        if (length >= ifd0End && length >= ifd0FocalEnd) {
            read.focalLength = Ifd0Focal;
        }
        if (read.reached) {
            if (length >= focalEnd) {
                read.focalLength = BaseFocal;
            }
            if (length >= fNumberEnd) {
                read.fNumber = BaseFNumber;
            }
            if (length >= makerNoteEnd && length >= distanceEnd) {
                read.subjectDistance = BaseDistance;
            }
        }
        reads.push_back(std::move(read));
    }
    return reads;
}

constexpr ExifShot Earlier{777, 33, 999};  // what an earlier photo left

bool SameShot(const ExifShot& a, const ExifShot& b)
{
    return a.focalLength == b.focalLength && a.fNumber == b.fNumber && a.subjectDistance == b.subjectDistance;
}

std::string Describe(const ExifShot& shot)
{
    return "{" + std::to_string(shot.focalLength) + ", " + std::to_string(shot.fNumber) + ", " +
           std::to_string(shot.subjectDistance) + "}";
}

// The reader on its own, on a card folder with one photo. The fuzzer's model of the rules is held
// to the same table.
class HostileReader : public ::testing::Test {
protected:
    HostileReader() { exifShot = ExifShot{}; }

    void Check(const std::vector<HostileRead>& reads)
    {
        for (const HostileRead& read : reads) {
            SCOPED_TRACE(read.name);
            card_.Write(1, read.photo);
            const test::ReaderRun run = card_.Read(1, Earlier);
            EXPECT_EQ(run.reached, read.reached);
            const ExifShot expected = After(read, Earlier);
            EXPECT_TRUE(SameShot(run.shot, expected)) << Describe(run.shot) << " instead of " << Describe(expected);
            EXPECT_EQ(run.openFiles, 0u);
            EXPECT_EQ(run.liveBlocks, 0u);
            if (read.seekTo) {
                EXPECT_THAT(card_.Lines(), Contains("DosSeek 5 " + std::to_string(*read.seekTo) + " -> 0"));
            }
            test::ExpectedShot model{Earlier.focalLength, Earlier.fNumber, Earlier.subjectDistance};
            EXPECT_EQ(test::ExifRules(read.photo.data(), read.photo.size()).Read(&model), read.reached);
            const ExifShot modelled{model.focalLength, model.fNumber, model.subjectDistance};
            EXPECT_TRUE(SameShot(modelled, expected)) << "the model: " << Describe(modelled);
        }
    }

    test::PhotoFolderRig card_{"lumivard-hostile"};
};

TEST_F(HostileReader, CountsOffsetsAndAFullHeapFollowTheFailureTable)
{
    Check(HostileReads());
}

TEST_F(HostileReader, APhotoCutShortAtEveryByteKeepsWhatItCannotReach)
{
    Check(Truncations());
}

// ---------------------------------------------------------------------------------------------
// The whole program on hostile cards

// A card folder with a folder beside it that is not on the card.
using HostileCard = test::CardFolder;

// Where the browser prints the photo's settings.
std::string SettingsCell()
{
    return test::TextCell(6, 1);
}

std::string SettingsLine(const ExifShot& shot)
{
    char text[96];
    std::snprintf(text, sizeof text, " 0 14 \"f=%u.%.2umm F/%u.%.1u %2u.%.2um\"",
                  shot.focalLength / 100u, shot.focalLength % 100u, shot.fNumber / 10u, shot.fNumber % 10u,
                  shot.subjectDistance / 100u, shot.subjectDistance % 100u);
    return SettingsCell() + text;
}

// The list rows of the browser's first drawing: "number", or "*number" for the highlight.
std::vector<std::string> FirstListRows(const test::Harness& camera)
{
    std::vector<std::string> rows;
    int drawings = 0;
    for (const std::string& line : camera.Lines()) {
        if (line == "HostClearScreen 0 6") {
            ++drawings;
        }
        int y = 0;
        int colour = 0;
        char text[32] = {};
        // The first pass enters the browser, so its drawing is the first; the list rows are its
        // only texts at x 0 of a blank and digits alone.
        if (drawings == 1 &&
            std::sscanf(line.c_str(), "HostDrawText 0 %d 0 %d \" %31[0-9]\"", &y, &colour, text) == 3) {
            rows.push_back((colour == 2 ? "*" : "") + std::string(text));
        }
    }
    return rows;
}

// Each hostile photo in turn in the browser, as a photographer steps through them: every drawing
// shows the values that the photos read so far leave, and every step ends clean.
void WalkThrough(const std::vector<HostileRead>& reads)
{
    // A run of 100 steps traces some 3 MB, within the limit every trace of a test has
    // (testkit/bounds.h).
    constexpr std::size_t PerCard = 100;
    for (std::size_t first = 0; first < reads.size(); first += PerCard) {
        const std::size_t count = std::min(PerCard, reads.size() - first);
        HostileCard card;
        for (std::size_t i = 0; i < count; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "IMG_%04u.JPG", static_cast<unsigned>(i + 1));
            card.File(fs::path("DCIM") / "100CANON" / name, reads[first + i].photo);
        }
        test::Harness camera(sim::FirmwareSettings{}, card.Card());
        // Entering the browser highlights the last photo; the first [down] wraps to the first.
        std::string keys = "disp";
        for (std::size_t i = 0; i < count; ++i) {
            keys += ",down";
        }
        ASSERT_EQ(camera.RunProgram(keys), 0) << "photos from " << reads[first].name;

        std::vector<std::string> expected;
        ExifShot shot{};  // what the program starts with
        std::vector<std::size_t> order = {count - 1};
        for (std::size_t i = 0; i < count; ++i) {
            order.push_back(i);
        }
        for (const std::size_t i : order) {
            shot = After(reads[first + i], shot);
            expected.push_back(SettingsLine(shot));
        }
        EXPECT_THAT(camera.LinesStartingWith(SettingsCell() + " 0 14 "), ElementsAreArray(expected))
            << "photos from " << reads[first].name;
        EXPECT_EQ(camera.LinesStartingWith("DosOpen").size(), order.size());
    }
}

TEST(HostileCardProgram, StepsThroughHostilePhotosShowingTheValuesLastRead)
{
    WalkThrough(HostileReads());
}

TEST(HostileCardProgram, StepsThroughAPhotoCutShortAtEveryByte)
{
    WalkThrough(Truncations());
}

// A card with things on it that are no photos beside the photos that are: the browser lists the
// photos and nothing else, reads only what it lists, and the program ends clean.
struct CardCase {
    const char* name;
    std::function<void(const HostileCard&)> build;
    std::vector<std::string> rows;  // the list, "*" marking the highlight
};

std::vector<CardCase> CardCases()
{
    return {
        {"names that are not 8.3",
         [](const HostileCard& card) {
             card.Photo("DCIM/100CANON/IMG_00001.JPG");
             card.Photo("DCIM/100CANON/IMG_0002.JPEG");
             card.Photo("DCIM/100CANON/IMG_0003.JPG.BAK");
             card.Photo("DCIM/100CANON/IMG 0004.JPG");
             card.Photo("DCIM/1000CANON/IMG_0005.JPG");
             card.Photo("DCIM/100CANONS/IMG_0006.JPG");
             card.Photo("DCIM/100CANON/img_0007.jpg");  // lower case is the same FAT name
             card.Photo("DCIM/100CANON/IMG_0008.JPG");
         },
         {"7", "*8"}},
        {"digit positions that hold no digits",
         [](const HostileCard& card) {
             card.Photo("DCIM/100CANON/IMG_00A1.JPG");
             card.Photo("DCIM/100CANON/IMG_12.JPG");  // "?" takes the blanks after "12"
             card.Photo("DCIM/100CANON/IMG_.JPG");
             card.Photo("DCIM/100CANON/IMG_-001.JPG");
             card.Photo("DCIM/1X1CANON/IMG_0001.JPG");
             card.Photo("DCIM/ABCCANON/IMG_0002.JPG");
             card.Photo("DCIM/10CANON/IMG_0003.JPG");
             card.Photo("DCIM/101CANON/IMG_0009.JPG");
         },
         {"*9"}},
        {"a plain file named like a photo folder",
         [](const HostileCard& card) {
             card.File("DCIM/100CANON", Bytes(64, 0x20));
             card.Photo("DCIM/101CANON/IMG_0004.JPG");
         },
         {"*4"}},
        {"DCIM a plain file, photo folders at the root",
         [](const HostileCard& card) {
             card.File("DCIM", Bytes{});
             card.Photo("100CANON/IMG_0001.JPG");
         },
         {}},
        {"empty DCIM and empty photo folders",
         [](const HostileCard& card) {
             card.Folder("DCIM/100CANON");
             card.Folder("DCIM/101CANON");
         },
         {}},
        {"zero-byte and tiny photos",
         [](const HostileCard& card) {
             card.File("DCIM/100CANON/IMG_0001.JPG", Bytes{});
             card.File("DCIM/100CANON/IMG_0002.JPG", Bytes{0xFF, 0xD8});
             card.File("DCIM/100CANON/IMG_0003.JPG", Bytes(13, 0x49));
             card.Photo("DCIM/100CANON/IMG_0004.JPG");
         },
         {"1", "2", "3", "*4"}},
        {"a folder named like a photo",
         [](const HostileCard& card) {
             card.Photo("DCIM/100CANON/IMG_0005.JPG/IMG_0006.JPG");
             card.Photo("DCIM/100CANON/IMG_0007.JPG");
         },
         {"*7"}},
        {"links out of the card, nowhere, and within it",
         [](const HostileCard& card) {
             const fs::path outsidePhoto = card.Photo(card.Outside() / "IMG_0001.JPG");
             card.Photo(card.Outside() / "999CANON" / "IMG_0002.JPG");
             card.Folder("DCIM/100CANON");
             fs::create_symlink(outsidePhoto, card.Card() / "DCIM/100CANON/IMG_0001.JPG");
             fs::create_symlink("../../../outside/IMG_0001.JPG", card.Card() / "DCIM/100CANON/IMG_0003.JPG");
             fs::create_directory_symlink(card.Outside() / "999CANON", card.Card() / "DCIM/101CANON");
             fs::create_symlink(card.Card() / "nowhere.jpg", card.Card() / "DCIM/100CANON/IMG_0004.JPG");
             const fs::path inside = card.Photo("DCIM/100CANON/IMG_0005.JPG");
             fs::create_symlink(inside, card.Card() / "DCIM/100CANON/IMG_0006.JPG");
         },
         {"5", "*6"}},
        {"a pipe and a socket named like photos",
         [](const HostileCard& card) {
             card.Folder("DCIM/100CANON");
             // A pipe that nothing writes to would hold a reader that opens it for ever.
             ASSERT_EQ(::mkfifo((card.Card() / "DCIM/100CANON/IMG_0001.JPG").c_str(), 0644), 0);
             ASSERT_EQ(::mknod((card.Card() / "DCIM/100CANON/IMG_0002.JPG").c_str(), S_IFSOCK | 0644, 0), 0);
             card.Photo("DCIM/100CANON/IMG_0003.JPG");
         },
         {"*3"}},
    };
}

TEST(HostileCardProgram, ListsThePhotosAndNothingElseAndEndsClean)
{
    for (const CardCase& item : CardCases()) {
        SCOPED_TRACE(item.name);
        HostileCard card;
        item.build(card);
        test::Harness camera(sim::FirmwareSettings{}, card.Card());
        // Into the browser, round the list both ways, out to the calculator and back.
        ASSERT_EQ(camera.RunProgram("disp,down,up,up,disp,disp"), 0);
        EXPECT_EQ(FirstListRows(camera), item.rows);
        EXPECT_EQ(appState.photoCount, item.rows.size());
        // A photo is read in each of the five browser drawings, or none when there is none.
        const std::vector<std::string> opens = camera.LinesStartingWith("DosOpen");
        EXPECT_EQ(opens.size(), item.rows.empty() ? 0u : 5u);
        for (const std::string& open : opens) {
            EXPECT_THAT(open, ::testing::EndsWith("-> 5"));
        }
        if (item.rows.empty()) {
            EXPECT_EQ(camera.LinesStartingWith(test::TextCell(5, 0) + " 0 14 \" no photos\"").size(), 5u);
        }
    }
}

// Runs the program on `card` as a user whom permissions keep out, and ends the process with 0
// when the folder and the photo that it cannot read are passed over as they must be, with 1 and
// what went wrong on standard error otherwise. The tests run as root in CI, and permissions do
// not keep root out; in a process of its own the test can give up root for the nobody account.
[[noreturn]] void ReadLockedCardUnprivileged(const HostileCard& card, const fs::path& lockedFolder,
                                             const fs::path& lockedPhoto)
{
    constexpr uid_t Nobody = 65534;
    // From the folder that holds the card, by relative paths: the folders above it (the test's
    // temporary folder, wherever the build lies) need not let that user through.
    const fs::path holder = card.Card().parent_path();
    if (::chdir(holder.c_str()) != 0) {
        std::fprintf(stderr, "cannot enter %s\n", holder.c_str());
        std::_Exit(2);
    }
    if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(Nobody) != 0 || ::setuid(Nobody) != 0)) {
        std::fprintf(stderr, "cannot give up root\n");
        std::_Exit(2);
    }
    if (::access(lockedFolder.lexically_relative(holder).c_str(), R_OK) == 0 ||
        ::access(lockedPhoto.lexically_relative(holder).c_str(), R_OK) == 0) {
        std::fprintf(stderr, "the locked folder or photo can still be read\n");
        std::_Exit(2);
    }
    test::Harness camera(sim::FirmwareSettings{}, card.Card().filename());
    if (camera.RunProgram("disp,down") != 0) {
        std::fprintf(stderr, "the program did not end with status 0\n");
        std::_Exit(1);
    }
    // The folder is entered but lists nothing; the photo is listed but does not open, so the
    // screen keeps the values of the photo read before it.
    const std::vector<std::string> rows = FirstListRows(camera);
    const std::vector<std::string> opens = camera.LinesStartingWith("DosOpen");
    const std::vector<std::string> settings = camera.LinesStartingWith(SettingsCell() + " 0 14 ");
    const bool passedOver =
        rows == std::vector<std::string>{"1", "*2"} &&
        opens == std::vector<std::string>{"DosOpen \"d:\\DCIM\\100CANON\\img_0002.jpg\" -> error 5",
                                          "DosOpen \"d:\\DCIM\\100CANON\\img_0001.jpg\" -> 5"} &&
        settings == std::vector<std::string>{SettingsLine(ExifShot{}), SettingsLine(ExifShot{580, 28, 100})};
    if (!passedOver) {
        for (const auto* lines : {&rows, &opens, &settings}) {
            for (const std::string& line : *lines) {
                std::fprintf(stderr, "%s\n", line.c_str());
            }
        }
        std::_Exit(1);
    }
    std::_Exit(0);
}

TEST(HostileCardProgram, AFolderOrPhotoThatCannotBeReadIsPassedOver)
{
    HostileCard card;
    card.Photo("DCIM/100CANON/IMG_0001.JPG", 100);
    card.Photo("DCIM/100CANON/IMG_0002.JPG", 200);
    card.Photo("DCIM/101CANON/IMG_0003.JPG");
    const fs::path lockedFolder = card.Card() / "DCIM/101CANON";
    const fs::path lockedPhoto = card.Card() / "DCIM/100CANON/IMG_0002.JPG";
    // The unprivileged user reaches everything on the card but these two.
    fs::permissions(card.Card().parent_path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                                   fs::perms::others_read | fs::perms::others_exec);
    ASSERT_EQ(::chmod(lockedFolder.c_str(), 0), 0);
    ASSERT_EQ(::chmod(lockedPhoto.c_str(), 0), 0);
    // Run in a program started afresh, not in a fork of this one, which has its memory bound's
    // thread (testkit/memory_bound.cpp).
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(ReadLockedCardUnprivileged(card, lockedFolder, lockedPhoto), ::testing::ExitedWithCode(0), "");
    ::chmod(lockedFolder.c_str(), 0755);
}

// ---------------------------------------------------------------------------------------------
// The card's view of its folder, tried as an attacker would: folders built to make it slow,
// links built to send it astray, devices dressed as photos.

// An empty file at `path`.
void Touch(const fs::path& path)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    EXPECT_GE(fd, 0) << path << ": " << std::strerror(errno);
    ::close(fd);
}

// How long `work` takes at its fastest of three runs, in seconds: a run that the machine held up
// does not count.
double SecondsOf(const std::function<void()>& work)
{
    double fastest = 0;
    for (int run = 0; run < 3; ++run) {
        const auto start = std::chrono::steady_clock::now();
        work();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        fastest = run == 0 ? seconds : std::min(fastest, seconds);
    }
    return fastest;
}

// A time bound that holds on a loaded machine: what is timed may take this many times what it
// is held against, measured in the same test, and that no less than FloorSeconds.
constexpr double Slack = 10;
constexpr double FloorSeconds = 0.01;

double Bound(double against)
{
    return Slack * std::max(against, FloorSeconds);
}

TEST(HostileCardView, TwentyThousandLongNamesListInAFewTimesTheCostOfShortOnes)
{
    // Long names that all begin alike, so that all their aliases come from one numbering.
    constexpr std::size_t Count = 20000;
    HostileCard card;
    card.Folder("SHORT");
    card.Folder("LONG");
    for (std::size_t i = 0; i < Count; ++i) {
        char name[48];
        std::snprintf(name, sizeof name, "P%07zu.JPG", i);
        Touch(card.Card() / "SHORT" / name);
        std::snprintf(name, sizeof name, "img_0001_at_the_lake_%05zu.jpg", i);
        Touch(card.Card() / "LONG" / name);
    }
    test::MountedCard mounted(card.Card());

    std::vector<std::string> shortNames;
    std::vector<std::string> longNames;
    const double shortSeconds = SecondsOf([&] { shortNames = test::SearchAll("d:\\SHORT\\*.*", 0); });
    const double longSeconds = SecondsOf([&] { longNames = test::SearchAll("d:\\LONG\\*.*", 0); });
    ASSERT_EQ(shortNames.size(), Count);
    ASSERT_EQ(longNames.size(), Count);
    EXPECT_EQ(std::set<std::string>(longNames.begin(), longNames.end()).size(), Count) << "an alias came twice";
    // Tails 1 to 20,000, the name cut shorter as the tail grows.
    EXPECT_THAT(longNames, ::testing::IsSupersetOf({"IMG_00~1.JPG", "IMG_0~10.JPG", "IMG_~100.JPG", "IMG~1000.JPG",
                                                    "IM~10000.JPG", "IM~20000.JPG"}));
    EXPECT_LT(longSeconds, Bound(shortSeconds)) << "short names: " << shortSeconds << " s";
}

TEST(HostileCardView, FollowingALinkCostsWhatItsOwnLengthCosts)
{
    // A tree 1,000 folders deep; at its foot two links of the same length, one that climbs 400
    // folders and one that stays where it is.
    constexpr int Depth = 1000;
    constexpr int Climb = 400;
    HostileCard card;
    fs::path foot = card.Card();
    std::string dosFoot = "d:";
    for (int level = 1; level <= Depth; ++level) {
        foot /= "D";
        dosFoot += "\\D";
        if (level == Depth - Climb) {
            card.File(foot / "UP.JPG", "up");
        }
    }
    card.File(foot / "HERE.JPG", "here");
    std::string up;
    for (int i = 0; i < Climb; ++i) {
        up += "../";
    }
    up += "UP.JPG";
    std::string here;
    while (here.size() + std::string("HERE.JPG").size() < up.size()) {
        here += "./";
    }
    here += "HERE.JPG";
    fs::create_symlink(up, foot / "CLIMB.JPG");
    fs::create_symlink(here, foot / "STAY.JPG");
    test::MountedCard mounted(card.Card());

    std::string stayed;
    std::string climbed;
    const double staySeconds = SecondsOf([&] { stayed = test::ReadWhole((dosFoot + "\\STAY.JPG").c_str()); });
    const double climbSeconds = SecondsOf([&] { climbed = test::ReadWhole((dosFoot + "\\CLIMB.JPG").c_str()); });
    EXPECT_EQ(stayed, "here");
    EXPECT_EQ(climbed, "up");
    EXPECT_LT(climbSeconds, Bound(staySeconds)) << "the link that stays: " << staySeconds << " s";
}

// Links named `format` with 1 to `count` in `folder`, each leading to the one before and the
// first to `end`, so that the nth reaches it through n links; every target starts `detour`.
void ChainOfLinks(const fs::path& folder, const char* format, int count, const std::string& end,
                  const std::string& detour = "")
{
    std::string previous = end;
    for (int link = 1; link <= count; ++link) {
        char name[32];
        std::snprintf(name, sizeof name, format, link);
        fs::create_symlink(detour + previous, folder / name);
        previous = name;
    }
}

TEST(HostileCardView, LinksAreFollowedWithinTheSystemsLimits)
{
    HostileCard card;
    card.File("PHOTO.JPG", "photo");
    // Chains: Cnn.JPG leads to Cnn-1.JPG and C01.JPG to the photo, so that reading Cnn follows
    // nn links; the system follows 40 in one lookup.
    ChainOfLinks(card.Card(), "C%02d.JPG", 41, "PHOTO.JPG");
    // The longest target that a link holds: 4,095 bytes, one short of the system's limit.
    std::string longest;
    while (longest.size() + std::string("PHOTO.JPG").size() < 4095) {
        longest += "./";
    }
    longest += "PHOTO.JPG";
    ASSERT_EQ(longest.size(), 4095u);
    fs::create_symlink(longest, card.Card() / "LONGEST.JPG");
    // A folder link on the way counts with the links of the name.
    fs::create_directory_symlink(".", card.Card() / "HERE");
    fs::create_symlink("HERE/C39.JPG", card.Card() / "VIAHERE.JPG");
    test::MountedCard mounted(card.Card());

    struct Case {
        const char* name;
        bool found;
    };
    const Case cases[] = {
        {"C01.JPG", true}, {"C40.JPG", true}, {"C41.JPG", false}, {"LONGEST.JPG", true}, {"VIAHERE.JPG", false},
    };
    for (const Case& item : cases) {
        EXPECT_EQ(test::ReadWhole((std::string("d:\\") + item.name).c_str()), item.found ? "photo" : "<not opened>")
            << item.name;
        // The same as the system's own lookup of the name.
        const int fd = ::open((card.Card() / item.name).c_str(), O_RDONLY | O_CLOEXEC);
        EXPECT_EQ(fd >= 0, item.found) << item.name << ": " << std::strerror(errno);
        ::close(fd);
    }
}

// The files of a host folder that the system's own lookup reaches, by name, and how long it
// takes to look each name up.
std::vector<std::string> FilesTheSystemReaches(const fs::path& folder, double* seconds)
{
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::vector<std::string> reached;
    *seconds = SecondsOf([&] {
        reached.clear();
        for (const std::string& name : names) {
            struct stat info {};
            if (::stat((folder / name).c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
                reached.push_back(name);
            }
        }
    });
    std::sort(reached.begin(), reached.end());
    return reached;
}

// Folders of links that make every listing walk far: links that each reach a photo through 40
// links whose targets are all "a/../" (a/.. costs nothing to the system's lookup, whose cache
// knows "a"), and links in loops of two beside a link to the folder itself. A listing follows
// each as the system would, and lists the same files in about the time the system takes.
TEST(HostileCardView, ChainsAndLoopsOfLinksListInAboutTheSystemsTime)
{
    constexpr int Chained = 40;
    constexpr int LoopLinks = 2000;
    HostileCard card;
    const fs::path chains = card.Folder("CHAINS");
    card.Folder("CHAINS/a");
    card.File("CHAINS/PHOTO", "photo");
    std::string detour;
    while (detour.size() < 3990) {
        detour += "a/../";
    }
    // L39 reaches the photo through 39 links, so that the photos' 40th is their own.
    ChainOfLinks(chains, "L%02d", 39, "PHOTO", detour);
    for (int photo = 1; photo <= Chained; ++photo) {
        char name[16];
        std::snprintf(name, sizeof name, "IMG_%04d.JPG", photo);
        fs::create_symlink(detour + "L39", chains / name);
    }
    // One link more than the system follows.
    fs::create_symlink(detour + "IMG_0001.JPG", chains / "OVER.JPG");
    const fs::path loops = card.Folder("LOOPS");
    fs::create_directory_symlink(".", loops / "SELF");
    for (int link = 0; link < LoopLinks; link += 2) {
        char first[16];
        char second[16];
        std::snprintf(first, sizeof first, "P%05d.JPG", link);
        std::snprintf(second, sizeof second, "P%05d.JPG", link + 1);
        fs::create_symlink(second, loops / first);
        fs::create_symlink(first, loops / second);
    }
    card.File("LOOPS/PHOTO.JPG", "photo");
    fs::create_symlink("SELF/SELF/SELF/PHOTO.JPG", loops / "VIASELF.JPG");
    test::MountedCard mounted(card.Card());

    for (const char* folder : {"CHAINS", "LOOPS"}) {
        double systemSeconds = 0;
        const std::vector<std::string> reached = FilesTheSystemReaches(card.Card() / folder, &systemSeconds);
        std::vector<std::string> listed;
        const std::string pattern = std::string("d:\\") + folder + "\\*.*";
        const double seconds = SecondsOf([&] { listed = test::SearchAll(pattern.c_str(), 0); });
        std::sort(listed.begin(), listed.end());
        EXPECT_EQ(listed, reached) << folder;
        EXPECT_LT(seconds, Bound(systemSeconds)) << folder << ": the system's lookups took " << systemSeconds << " s";
    }
    EXPECT_EQ(test::ReadWhole("d:\\CHAINS\\IMG_0040.JPG"), "photo");
    EXPECT_EQ(test::ReadWhole("d:\\CHAINS\\OVER.JPG"), "<not opened>");
    EXPECT_EQ(test::ReadWhole("d:\\LOOPS\\VIASELF.JPG"), "photo");
}

// What a listing has resolved of a link counts the links it took: a link that fails one lookup
// for want of links left may lead somewhere in another with more, in the same listing and in
// either order.
TEST(HostileCardView, ALinkResolvedOnceCountsItsLinksInEveryLookupThatMeetsItAgain)
{
    HostileCard card;
    card.File("PHOTO.JPG", "photo");
    // B40 reaches the photo through 40 links; A.JPG, listed before the chain, and Z.JPG, after
    // it, would take 41.
    ChainOfLinks(card.Card(), "B%02d", 40, "PHOTO.JPG");
    fs::create_symlink("B40", card.Card() / "A.JPG");
    fs::create_symlink("B40", card.Card() / "Z.JPG");
    // C.JPG is reached through HERE, a link to the folder, and B39 (39 links): 41.
    fs::create_directory_symlink(".", card.Card() / "HERE");
    fs::create_symlink("HERE/B39", card.Card() / "C.JPG");
    fs::create_symlink("HERE/B38", card.Card() / "D.JPG");
    test::MountedCard mounted(card.Card());

    double systemSeconds = 0;
    const std::vector<std::string> reached = FilesTheSystemReaches(card.Card(), &systemSeconds);
    EXPECT_THAT(reached, ::testing::IsSupersetOf({"B01", "B40", "D.JPG", "PHOTO.JPG"}));
    EXPECT_THAT(reached, ::testing::Not(::testing::Contains("A.JPG")));
    std::vector<std::string> listed = test::SearchAll("d:\\*.*", 0);
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, reached);
}

// Counts the times the host opens a file, by the host's own account; a descriptor that only
// names a file (O_PATH) is no open.
class OpenWatch {
public:
    explicit OpenWatch(const fs::path& path) : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        watch_ = fd_ >= 0 ? ::inotify_add_watch(fd_, path.c_str(), IN_OPEN) : -1;
    }
    ~OpenWatch() { ::close(fd_); }
    OpenWatch(const OpenWatch&) = delete;
    OpenWatch& operator=(const OpenWatch&) = delete;

    bool Watching() const { return watch_ >= 0; }
    // The opens so far.
    int Opens()
    {
        alignas(inotify_event) char events[4096];
        for (ssize_t got = 0; (got = ::read(fd_, events, sizeof events)) > 0;) {
            for (ssize_t at = 0; at < got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(events + at);
                opens_ += (event->mask & IN_OPEN) != 0 ? 1 : 0;
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
        return opens_;
    }

private:
    int fd_;
    int watch_;
    int opens_ = 0;
};

TEST(HostileCardView, ADeviceOrPipeIsNeverOpenedWhateverNameLeadsToIt)
{
    HostileCard card;
    const fs::path photos = card.Folder("DCIM/100CANON");
    // A private node of the null device, harmless to open: the watch tells whether it was.
    const fs::path device = card.Card() / "DCIM" / "DEVICE";
    if (::mknod(device.c_str(), S_IFCHR | 0644, ::makedev(1, 3)) != 0) {
        GTEST_SKIP() << "device nodes cannot be made here: " << std::strerror(errno);
    }
    // Opening a pipe would release a writer that waits for its reader.
    const fs::path pipe = card.Card() / "DCIM" / "PIPE";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0644), 0);
    OpenWatch deviceOpens(device);
    OpenWatch pipeOpens(pipe);
    ASSERT_TRUE(deviceOpens.Watching() && pipeOpens.Watching()) << std::strerror(errno);
    for (const fs::path& node : {device, pipe}) {
        ::close(::open(node.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    }
    ASSERT_EQ(deviceOpens.Opens(), 1) << "the watch does not see opens";
    ASSERT_EQ(pipeOpens.Opens(), 1) << "the watch does not see opens";

    // Through links; as a case twin that sorts before a photo; as a second name of the device,
    // which takes a photo's place once the folder has been listed, behind a time stamp put back.
    fs::create_symlink("../DEVICE", photos / "IMG_0001.JPG");
    fs::create_symlink("../PIPE", photos / "IMG_0002.JPG");
    fs::create_symlink(device, photos / "IMG_0003.JPG");
    ASSERT_EQ(::link(device.c_str(), (photos / "IMG_0004.JPG").c_str()), 0);
    card.File(photos / "img_0004.jpg", "twin");
    card.File(photos / "IMG_0005.JPG", "photo");
    ASSERT_EQ(::link(device.c_str(), (photos / "SPARE").c_str()), 0);
    test::MountedCard mounted(card.Card());

    EXPECT_THAT(test::SearchAll("d:\\DCIM\\100CANON\\*.*", 0), ::testing::ElementsAre("IMG_0004.JPG", "IMG_0005.JPG"));
    struct stat listed {};
    ASSERT_EQ(::stat(photos.c_str(), &listed), 0);
    fs::rename(photos / "SPARE", photos / "IMG_0005.JPG");
    const struct timespec stamps[2] = {{0, UTIME_OMIT}, listed.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, photos.c_str(), stamps, 0), 0);

    for (const char* name : {"IMG_0001.JPG", "IMG_0002.JPG", "IMG_0003.JPG", "IMG_0005.JPG"}) {
        EXPECT_EQ(test::ReadWhole((std::string("d:\\DCIM\\100CANON\\") + name).c_str()), "<not opened>") << name;
    }
    EXPECT_EQ(test::ReadWhole("d:\\DCIM\\100CANON\\IMG_0004.JPG"), "twin");
    EXPECT_EQ(mounted.card().OpenFiles(), 0u);
    EXPECT_EQ(deviceOpens.Opens(), 1) << "the card opened the device";
    EXPECT_EQ(pipeOpens.Opens(), 1) << "the card opened the pipe";
}

}  // namespace
