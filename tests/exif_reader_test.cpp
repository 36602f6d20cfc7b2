// The photo reader on small generated photos, through the simulated card and heap.

#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "exif/exif_reader.h"
#include "platform/dos.h"
#include "sim/active.h"
#include "sim/card.h"
#include "sim/native_heap.h"
#include "sim/trace.h"
#include "temp_folder.h"
#include "tools/camera_exif.h"

namespace fs = std::filesystem;

using ::testing::ElementsAre;
using tools::Bytes;
using tools::CameraShot;
using tools::TiffIfd;

// In ExifShot's own namespace, where the test macros look for them.
bool operator==(const ExifShot& a, const ExifShot& b)
{
    return a.focalLength == b.focalLength && a.fNumber == b.fNumber &&
           a.subjectDistance == b.subjectDistance;
}

std::ostream& operator<<(std::ostream& out, const ExifShot& shot)
{
    return out << "{focal " << shot.focalLength << ", F " << unsigned{shot.fNumber} << ", distance "
               << shot.subjectDistance << "}";
}

namespace {

constexpr const char* PhotoPath = "d:\\DCIM\\100CANON\\img_0001.jpg";

// A photo file as the reader sees it: SOI, the segment, EOI. The reader never looks at the
// picture, so none is needed.
Bytes PhotoFile(const Bytes& app1)
{
    Bytes file;
    file.reserve(app1.size() + 4);
    file.push_back(0xFF);
    file.push_back(0xD8);
    file.insert(file.end(), app1.begin(), app1.end());
    file.push_back(0xFF);
    file.push_back(0xD9);
    return file;
}

Bytes PhotoFile(const std::vector<TiffIfd>& ifds)
{
    return PhotoFile(tools::ExifApp1(tools::LayOutTiff(ifds)));
}

Bytes CameraPhoto(const CameraShot& shot)
{
    return PhotoFile(tools::CameraIfds(shot));
}

// The file offset of entry `entry` of IFD `ifd`: TIFF offsets count from file offset 12.
std::size_t EntryFileOffset(const std::vector<TiffIfd>& ifds, std::size_t ifd, std::size_t entry)
{
    return 12 + tools::TiffIfdOffsets(ifds)[ifd] + 2 + 12 * entry;
}

void PutLong(Bytes& file, std::size_t at, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i) {
        file[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

std::size_t EntryIndex(const TiffIfd& ifd, std::uint16_t tag)
{
    for (std::size_t i = 0; i < ifd.entries.size(); ++i) {
        if (ifd.entries[i].tag == tag) {
            return i;
        }
    }
    throw std::logic_error("no such tag in the fixture");
}

void EraseTag(TiffIfd& ifd, std::uint16_t tag)
{
    ifd.entries.erase(ifd.entries.begin() + static_cast<std::ptrdiff_t>(EntryIndex(ifd, tag)));
}

std::uint32_t SizeOf(const Bytes& file)
{
    return static_cast<std::uint32_t>(file.size());
}

// A camera photo whose entry `tag` of IFD `ifd` holds `value` in place of its own.
Bytes WithEntryValue(const CameraShot& shot, std::size_t ifd, std::uint16_t tag,
                     const std::function<std::uint32_t(const Bytes&)>& value)
{
    const std::vector<TiffIfd> ifds = tools::CameraIfds(shot);
    Bytes file = PhotoFile(ifds);
    PutLong(file, EntryFileOffset(ifds, ifd, EntryIndex(ifds[ifd], tag)) + 8, value(file));
    return file;
}

// A temporary folder holding DCIM\100CANON for the photos.
class PhotoFolder {
public:
    const fs::path& Root() const { return folder_.Path(); }
    void Write(const std::string& name, const Bytes& bytes) const
    {
        folder_.Write(fs::path("DCIM") / "100CANON" / name, bytes);
    }

private:
    test::TempFolder folder_{"lumivard-exif"};
};

// The folder mounted as the card, with a heap for the reader, both traced into one trace.
class ReaderTest : public ::testing::Test {
protected:
    ReaderTest() { exifShot = ExifShot{}; }

    void Write(const std::string& name, const Bytes& bytes) { folder_.Write(name, bytes); }

    PhotoFolder folder_;
    sim::Trace trace_;
    sim::Card card_{folder_.Root(), &trace_};
    sim::Heap heap_{&trace_};
    sim::ActiveScope<sim::Card> cardScope_{card_};
    sim::ActiveScope<sim::Heap> heapScope_{heap_};
};

CameraShot Shot(tools::Rational focal, tools::Rational fNumber, std::uint16_t distance)
{
    CameraShot shot;
    shot.focalLength = focal;
    shot.fNumber = fNumber;
    shot.subjectDistanceCm = distance;
    return shot;
}

// The camera's photo at 5.80 mm, F/2.8 and 2.50 m, which the bent cases start from.
CameraShot Good()
{
    return Shot({29, 5}, {28, 10}, 250);
}

struct ReaderCase {
    const char* name;
    std::function<Bytes()> photo;
    ExifShot before;
    bool reached;
    ExifShot after;
};

const ExifShot Earlier{777, 33, 999};  // what an earlier photo left

std::vector<ReaderCase> ReaderCases()
{
    std::vector<ReaderCase> cases;
    const auto add = [&cases](const char* name, std::function<Bytes()> photo, ExifShot before,
                              bool reached, ExifShot after) {
        cases.push_back(ReaderCase{name, std::move(photo), before, reached, after});
    };

    // The rationals: numerator x scale / denominator, in 32 bits, cut to the field.
    add("5.80 mm at F/2.8", [] { return CameraPhoto(Good()); }, {}, true,
        {580, 28, 250});
    add("F/8 written as 8/1", [] { return CameraPhoto(Shot({29, 5}, {8, 1}, 250)); }, {}, true,
        {580, 80, 250});
    add("F/32 is 320, cut to 8 bits", [] { return CameraPhoto(Shot({29, 5}, {32, 1}, 250)); }, {},
        true, {580, 64, 250});
    add("focal length cut to 16 bits", [] { return CameraPhoto(Shot({70000, 100}, {28, 10}, 250)); },
        {}, true, {4464, 28, 250});  // 70000 - 65536
    // 42,950,673 x 100 = 4,295,067,300 wraps to 100,004; / 1000 gives 100.
    add("focal numerator wraps when scaled",
        [] { return CameraPhoto(Shot({42950673, 1000}, {28, 10}, 250)); }, {}, true, {100, 28, 250});
    add("focal denominator 0", [] { return CameraPhoto(Shot({29, 0}, {28, 10}, 250)); }, {}, true,
        {65535, 28, 250});
    add("F-number denominator 0", [] { return CameraPhoto(Shot({29, 5}, {28, 0}, 250)); }, {}, true,
        {580, 255, 250});
    add("distance in word 19", [] { return CameraPhoto(Shot({29, 5}, {28, 10}, 123)); }, {}, true,
        {580, 28, 123});

    // Values that a photo lacks stay as the photos before left them.
    add("no maker note keeps the distance",
        [] {
            CameraShot shot = Shot({29, 5}, {28, 10}, 123);
            shot.makerNote = false;
            return CameraPhoto(shot);
        },
        Earlier, true, {580, 28, 999});
    const auto withoutFocalLength = [] {
        std::vector<TiffIfd> ifds = tools::CameraIfds(Shot({29, 5}, {40, 10}, 321));
        EraseTag(ifds[tools::CameraExifIfd], tools::TagFocalLength);
        return PhotoFile(ifds);
    };
    add("no FocalLength keeps the earlier one", withoutFocalLength, Earlier, true, {777, 40, 321});
    add("no FocalLength in the first photo leaves 0", withoutFocalLength, {}, true, {0, 40, 321});

    // Photos not in the camera's layout change nothing.
    add("Motorola order",
        [] {
            Bytes file = CameraPhoto(Good());
            file[12] = 'M';
            file[13] = 'M';
            return file;
        },
        Earlier, false, Earlier);
    add("APP0 ahead of the Exif segment",
        [] {
            const Bytes app0 = {0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0x00, 0x01,
                                0x01, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00};
            return tools::InsertBehindSoi(CameraPhoto(Good()), app0);
        },
        Earlier, false, Earlier);
    add("file shorter than the byte-order mark", [] { return Bytes{0xFF, 0xD8, 0xFF, 0xE1, 0x00}; },
        Earlier, false, Earlier);
    add("empty file", [] { return Bytes{}; }, Earlier, false, Earlier);

    // IFD0 lies at file offset 20, whatever the header says.
    add("header's IFD0 offset is not 8",
        [] {
            Bytes file = CameraPhoto(Good());
            PutLong(file, 16, 0x1234);
            return file;
        },
        {}, true, {580, 28, 250});

    add("two Exif IFD pointers: the first counts",
        [] {
            std::vector<TiffIfd> ifds = tools::CameraIfds(Good());
            std::vector<TiffIfd> second = tools::CameraIfds(Shot({2070, 100}, {80, 10}, 50));
            ifds.push_back(second[tools::CameraExifIfd]);
            EraseTag(ifds.back(), tools::TagMakerNote);
            ifds[tools::CameraIfd0].entries.push_back(
                tools::LinkEntry(tools::TagExifIfd, tools::TiffLong, ifds.size() - 1));
            return PhotoFile(ifds);
        },
        {}, true, {580, 28, 250});
    add("IFD0 with no entries",
        [] { return PhotoFile(std::vector<TiffIfd>{TiffIfd{}, TiffIfd{}}); }, Earlier, false, Earlier);
    add("IFD0 count with the top bit set is no entries",
        [] {
            Bytes file = CameraPhoto(Good());
            file[21] |= 0x80;
            return file;
        },
        Earlier, false, Earlier);
    add("Exif IFD with no entries",
        [] {
            std::vector<TiffIfd> ifds = tools::CameraIfds(Good());
            ifds[tools::CameraExifIfd].entries.clear();
            ifds.pop_back();
            return PhotoFile(ifds);
        },
        Earlier, true, Earlier);
    add("IFD0's FocalLength overridden by the Exif IFD's, its FNumber kept",
        [] {
            std::vector<TiffIfd> ifds = tools::CameraIfds(Good());
            EraseTag(ifds[tools::CameraExifIfd], tools::TagFNumber);
            auto& ifd0 = ifds[tools::CameraIfd0].entries;
            ifd0.push_back(tools::RationalEntry(tools::TagFocalLength, {10, 1}));
            ifd0.push_back(tools::RationalEntry(tools::TagFNumber, {56, 10}));
            return PhotoFile(ifds);
        },
        {}, true, {580, 56, 250});
    add("IFD0 without an Exif IFD pointer applies its own tags",
        [] {
            std::vector<TiffIfd> ifds = tools::CameraIfds(Good());
            auto& ifd0 = ifds[tools::CameraIfd0].entries;
            ifd0.pop_back();
            ifd0.push_back(tools::RationalEntry(tools::TagFocalLength, {10, 1}));
            return PhotoFile(ifds);
        },
        Earlier, false, {1000, 33, 999});
    add("IFD0's maker note is read too",
        [] {
            std::vector<TiffIfd> ifds = tools::CameraIfds(Good());
            EraseTag(ifds[tools::CameraExifIfd], tools::TagMakerNote);
            ifds[tools::CameraIfd0].entries.push_back(
                tools::LinkEntry(tools::TagMakerNote, tools::TiffUndefined, tools::CameraMakerNoteIfd));
            return PhotoFile(ifds);
        },
        {}, true, {580, 28, 250});
    add("the last of several tag-4 records wins, other tags passed over",
        [] {
            std::vector<TiffIfd> ifds = tools::CameraIfds(Good());
            std::vector<std::uint16_t> other(30, 0);
            other[19] = 4444;
            std::vector<std::uint16_t> later(20, 0);
            later[19] = 61;
            auto& note = ifds[tools::CameraMakerNoteIfd].entries;
            note.insert(note.begin(), tools::ShortsEntry(1, other));
            note.push_back(tools::ShortsEntry(tools::TagShotData, later));
            note.push_back(tools::ShortsEntry(7, other));
            return PhotoFile(ifds);
        },
        {}, true, {580, 28, 61});

    // Values out of reach leave their fields; the rest of the photo is still read.
    add("FocalLength beyond the end of the file",
        [] {
            return WithEntryValue(Good(), tools::CameraExifIfd, tools::TagFocalLength,
                                  SizeOf);
        },
        Earlier, true, {777, 28, 250});
    add("FocalLength cut short by the end of the file",
        [] {
            return WithEntryValue(Good(), tools::CameraExifIfd, tools::TagFocalLength,
                                  [](const Bytes& file) { return SizeOf(file) - 12 - 4; });
        },
        Earlier, true, {777, 28, 250});
    add("FNumber far beyond the end of the file",
        [] {
            return WithEntryValue(Good(), tools::CameraExifIfd, tools::TagFNumber,
                                  [](const Bytes&) { return 0x7FFFFF00u; });
        },
        Earlier, true, {580, 33, 250});
    add("tag-4 record beyond the end of the file",
        [] {
            return WithEntryValue(Good(), tools::CameraMakerNoteIfd, tools::TagShotData,
                                  [](const Bytes& file) { return SizeOf(file) - 50 + 1; });
        },
        Earlier, true, {580, 28, 999});
    add("tag-4 record offset wraps to file offset 2",
        [] {
            // 0xFFFFFFD0 + 50 wraps to 2, where the APP1 marker FF E1 lies.
            return WithEntryValue(Good(), tools::CameraMakerNoteIfd, tools::TagShotData,
                                  [](const Bytes&) { return 0xFFFFFFD0u; });
        },
        Earlier, true, {580, 28, 0xE1FF});
    add("tag-4 word 19 cut short by the end of the file",
        [] {
            return WithEntryValue(Good(), tools::CameraMakerNoteIfd, tools::TagShotData,
                                  [](const Bytes& file) { return SizeOf(file) - 51; });
        },
        Earlier, true, {580, 28, 999});
    add("maker note beyond the end of the file",
        [] {
            return WithEntryValue(Good(), tools::CameraExifIfd, tools::TagMakerNote,
                                  SizeOf);
        },
        Earlier, true, {580, 28, 999});
    add("Exif IFD beyond the end of the file",
        [] {
            return WithEntryValue(Good(), tools::CameraIfd0, tools::TagExifIfd,
                                  SizeOf);
        },
        Earlier, false, Earlier);
    add("IFD0 entries cut short by the end of the file",
        [] {
            Bytes file = CameraPhoto(Good());
            file.resize(20 + 2 + 12 * 3 - 1);
            return file;
        },
        Earlier, false, Earlier);
    add("IFD0 too large for the heap",
        [] {
            Bytes file = CameraPhoto(Good());
            file[20] = 0xD0;  // 2000 entries: 24,002 bytes
            file[21] = 0x07;
            file.resize(30000, 0);
            return file;
        },
        Earlier, false, Earlier);
    return cases;
}

TEST_F(ReaderTest, EveryCaseGivesItsValuesAndLeavesNothingBehind)
{
    for (const ReaderCase& item : ReaderCases()) {
        Write("IMG_0001.JPG", item.photo());
        exifShot = item.before;
        EXPECT_EQ(ReadExifShot(PhotoPath), item.reached) << item.name;
        EXPECT_EQ(exifShot, item.after) << item.name;
        EXPECT_EQ(card_.OpenFiles(), 0u) << item.name;
        EXPECT_EQ(heap_.LiveBlocks(), 0u) << item.name;
    }
}

TEST_F(ReaderTest, AMissingPhotoChangesNothing)
{
    exifShot = Earlier;
    EXPECT_FALSE(ReadExifShot("d:\\DCIM\\100CANON\\img_0404.jpg"));
    EXPECT_EQ(exifShot, Earlier);
    EXPECT_EQ(heap_.Allocations(), 0u);
}

TEST_F(ReaderTest, ValuesCarryOverFromPhotoToPhoto)
{
    CameraShot first = Shot({29, 5}, {28, 10}, 250);
    CameraShot second = Shot({207, 10}, {80, 10}, 0);
    second.makerNote = false;
    Write("IMG_0001.JPG", CameraPhoto(first));
    Write("IMG_0002.JPG", CameraPhoto(second));
    Write("IMG_0003.JPG", Bytes(40, 0));

    EXPECT_TRUE(ReadExifShot("d:\\DCIM\\100CANON\\img_0001.jpg"));
    EXPECT_EQ(exifShot, (ExifShot{580, 28, 250}));
    EXPECT_TRUE(ReadExifShot("d:\\DCIM\\100CANON\\img_0002.jpg"));
    EXPECT_EQ(exifShot, (ExifShot{2070, 80, 250}));
    EXPECT_FALSE(ReadExifShot("d:\\DCIM\\100CANON\\img_0003.jpg"));
    EXPECT_EQ(exifShot, (ExifShot{2070, 80, 250}));
}

// Little-endian bytes for a fixture written out by hand.
struct ByteWriter {
    Bytes bytes;
    void U8(std::uint8_t v) { bytes.push_back(v); }
    void U16(std::uint16_t v)
    {
        U8(static_cast<std::uint8_t>(v));
        U8(static_cast<std::uint8_t>(v >> 8));
    }
    void U32(std::uint32_t v)
    {
        U16(static_cast<std::uint16_t>(v));
        U16(static_cast<std::uint16_t>(v >> 16));
    }
    void Entry(std::uint16_t tag, std::uint16_t type, std::uint32_t count, std::uint32_t value)
    {
        U16(tag);
        U16(type);
        U32(count);
        U32(value);
    }
};

// One photo laid out by hand, TIFF offsets in the comments:
//   8 IFD0, 2 entries (Make, Exif IFD pointer)   38 "Canon"
//   44 Exif IFD, 3 entries (FNumber, FocalLength, MakerNote)
//   86 FNumber 28/10   94 FocalLength 29/5
//   102 maker-note IFD, 1 entry (tag 4)          120 the 20-word record, word 19 at 158
Bytes HandMadePhoto()
{
    ByteWriter w;
    w.bytes = {0xFF, 0xD8, 0xFF, 0xE1, 0x00, 0xA8, 'E', 'x', 'i', 'f', 0, 0};
    w.bytes.insert(w.bytes.end(), {'I', 'I', 42, 0});
    w.U32(8);
    w.U16(2);
    w.Entry(0x010F, 2, 6, 38);
    w.Entry(0x8769, 4, 1, 44);
    w.U32(0);
    w.bytes.insert(w.bytes.end(), {'C', 'a', 'n', 'o', 'n', 0});
    w.U16(3);
    w.Entry(0x829D, 5, 1, 86);
    w.Entry(0x920A, 5, 1, 94);
    w.Entry(0x927C, 7, 58, 102);
    w.U32(0);
    w.U32(28);
    w.U32(10);
    w.U32(29);
    w.U32(5);
    w.U16(1);
    w.Entry(4, 3, 20, 120);
    w.U32(0);
    for (std::uint16_t word = 0; word < 20; ++word) {
        w.U16(word == 19 ? 345 : word);
    }
    w.U16(0xD9FF);
    return w.bytes;
}

TEST_F(ReaderTest, OneGoodPhotoIsOneSeekAndOneReadPerValue)
{
    Write("IMG_0001.JPG", HandMadePhoto());
    EXPECT_TRUE(ReadExifShot(PhotoPath));
    EXPECT_EQ(exifShot, (ExifShot{580, 28, 345}));
    EXPECT_THAT(trace_.Lines(), ElementsAre(R"(DosOpen "d:\DCIM\100CANON\img_0001.jpg" -> 5)",
                                            "DosSeek 5 12 -> 0", "DosRead 5 2 -> 2",  // byte order
                                            "DosSeek 5 20 -> 0", "DosRead 5 2 -> 2",  // IFD0
                                            "HeapAlloc 26 -> ok", "DosRead 5 24 -> 24",
                                            "DosSeek 5 56 -> 0", "DosRead 5 2 -> 2",  // Exif IFD
                                            "HeapAlloc 38 -> ok", "DosRead 5 36 -> 36",
                                            "DosSeek 5 98 -> 0", "DosRead 5 8 -> 8",    // FNumber
                                            "DosSeek 5 106 -> 0", "DosRead 5 8 -> 8",   // FocalLength
                                            "DosSeek 5 114 -> 0", "DosRead 5 2 -> 2",   // maker note
                                            "HeapAlloc 14 -> ok", "DosRead 5 12 -> 12",
                                            "DosSeek 5 170 -> 0", "DosRead 5 2 -> 2",   // word 19
                                            "HeapFree 14", "HeapFree 38", "HeapFree 26",
                                            "DosClose 5"));
}

TEST_F(ReaderTest, AFocalLengthOffsetWrapsAroundIn32Bits)
{
    // 0xFFFFFFF8 + 12 wraps to file offset 4.
    Write("IMG_0001.JPG", WithEntryValue(Good(), tools::CameraExifIfd,
                                         tools::TagFocalLength, [](const Bytes&) { return 0xFFFFFFF8u; }));
    EXPECT_TRUE(ReadExifShot(PhotoPath));
    EXPECT_THAT(trace_.Lines(), ::testing::Contains("DosSeek 5 4 -> 0"));
}

TEST_F(ReaderTest, ReadIfdSizesItsBlockExactly)
{
    struct Case {
        std::uint8_t countLow;
        std::uint8_t countHigh;
        const char* allocation;  // nullptr: none
        std::uint16_t entries;
    };
    const Case cases[] = {
        {3, 0, "HeapAlloc 38 -> ok", 3},
        {0, 0, "HeapAlloc 2 -> ok", 0},
        {3, 0x80, "HeapAlloc 2 -> ok", 0},  // a negative count is no entries
        {0xFF, 0xFF, "HeapAlloc 2 -> ok", 0},
        {0xFF, 0x7F, nullptr, 0},  // 32767 entries: more than one read can bring
    };
    for (const Case& item : cases) {
        Bytes file = CameraPhoto(Good());
        file[20] = item.countLow;
        file[21] = item.countHigh;
        Write("IMG_0001.JPG", file);
        trace_.Clear();
        std::uint16_t handle = 0;
        ASSERT_EQ(DosOpen(PhotoPath, &handle), 0);
        const IfdBlock block = ReadIfd(handle, 20);
        if (item.allocation == nullptr) {
            EXPECT_EQ(block.bytes, nullptr);
            EXPECT_THAT(trace_.Lines(),
                        ::testing::Not(::testing::Contains(::testing::StartsWith("HeapAlloc"))));
        } else {
            ASSERT_NE(block.bytes, nullptr);
            EXPECT_THAT(trace_.Lines(), ::testing::Contains(item.allocation));
            EXPECT_EQ(IfdEntryCount(block), item.entries);
            ReleaseIfd(block);
        }
        DosClose(handle);
    }
    EXPECT_EQ(heap_.LiveBlocks(), 0u);
}

TEST_F(ReaderTest, IfdEntriesAreDecodedLittleEndian)
{
    Write("IMG_0001.JPG", HandMadePhoto());
    std::uint16_t handle = 0;
    ASSERT_EQ(DosOpen(PhotoPath, &handle), 0);
    const IfdBlock block = ReadIfd(handle, 56);
    ASSERT_NE(block.bytes, nullptr);
    ASSERT_EQ(IfdEntryCount(block), 3);
    const IfdEntry entry = IfdBlockEntry(block, 2);
    EXPECT_EQ(entry.tag, 0x927C);
    EXPECT_EQ(entry.type, 7);
    EXPECT_EQ(entry.count, 58u);
    EXPECT_EQ(entry.value, 102u);
    std::uint16_t value = 0;
    EXPECT_TRUE(ReadScaledRational(handle, IfdBlockEntry(block, 1), 100, 16, &value));
    EXPECT_EQ(value, 580);
    ReleaseIfd(block);
    DosClose(handle);
}

TEST_F(ReaderTest, HundredsOfFailingPhotosLeaveNothingOpenOrAllocated)
{
    const CameraShot good = Shot({29, 5}, {28, 10}, 250);
    Bytes motorola = CameraPhoto(good);
    motorola[12] = 'M';
    motorola[13] = 'M';
    Bytes cutIfd0 = CameraPhoto(good);
    cutIfd0.resize(30);
    Write("IMG_0001.JPG", motorola);
    Write("IMG_0002.JPG", cutIfd0);
    Write("IMG_0003.JPG", WithEntryValue(good, tools::CameraIfd0, tools::TagExifIfd,
                                         [](const Bytes&) { return 0x00FFFFFFu; }));
    Write("IMG_0004.JPG", CameraPhoto(Shot({207, 10}, {80, 10}, 1000)));
    sim::Card card(folder_.Root());
    sim::Heap heap;
    sim::ActiveScope<sim::Card> cardScope(card);
    sim::ActiveScope<sim::Heap> heapScope(heap);

    const char* failing[] = {"d:\\DCIM\\100CANON\\img_0001.jpg", "d:\\DCIM\\100CANON\\img_0002.jpg",
                             "d:\\DCIM\\100CANON\\img_0003.jpg", "d:\\DCIM\\100CANON\\img_0099.jpg"};
    int reached = 0;
    for (int i = 0; i < 400; ++i) {
        reached += ReadExifShot(failing[i % 4]) ? 1 : 0;
        ASSERT_EQ(card.OpenFiles(), 0u) << i;
        ASSERT_EQ(heap.LiveBlocks(), 0u) << i;
    }
    EXPECT_EQ(reached, 0);
    EXPECT_EQ(card.Counters().opens, 300u);  // the missing photo never opens
    EXPECT_EQ(heap.Allocations(), 200u);     // IFD0 of the second and third photos
    EXPECT_TRUE(ReadExifShot("d:\\DCIM\\100CANON\\img_0004.jpg"));
    EXPECT_EQ(exifShot, (ExifShot{2070, 80, 1000}));
    EXPECT_EQ(card.OpenFiles(), 0u);
    EXPECT_EQ(heap.LiveBlocks(), 0u);
}

}  // namespace
