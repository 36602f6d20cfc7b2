// The photo reader on small generated photos, through the simulated card and heap.

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "exif/exif_reader.h"
#include "platform/dos.h"
#include "testkit/exif_rules.h"
#include "testkit/photo_builder.h"
#include "testkit/reader_rig.h"
#include "tools/camera_exif.h"

using ::testing::ElementsAre;
using test::Bytes;
using test::Shot;
using tools::CameraShot;
using tools::TiffIfd;

// In ExifShot's own namespace, where the test macros look for them.
bool operator==(const ExifShot& a, const ExifShot& b)
{
    return a.focalLength == b.focalLength && a.fNumber == b.fNumber &&
           a.subjectDistance == b.subjectDistance;
}

// The test macros print an ExifShot through this when an expectation fails. The F-number is
// widened to unsigned first, because a stream would show an 8-bit value as a character instead of
// a number.
std::ostream& operator<<(std::ostream& out, const ExifShot& shot)
{
    return out << "{focal " << shot.focalLength << ", F " << unsigned{shot.fNumber} << ", distance "
               << shot.subjectDistance << "}";
}

namespace {

Bytes CameraPhoto(const CameraShot& shot)
{
    return tools::BarePhoto(shot);
}

// A camera photo whose entry `tag` of IFD `ifd` holds `value` in place of its own.
Bytes WithEntryValue(const CameraShot& shot, std::size_t ifd, std::uint16_t tag,
                     const std::function<std::uint32_t(const Bytes&)>& value)
{
    // `value` is handed the bytes of the photo, so a case can place a value relative to the file's
    // own size instead of relying on a fixed length.
    return test::WithEntryValue(tools::CameraIfds(shot), ifd, tag, value);
}

// The card with its photos in DCIM\100CANON, mounted with a heap, both traced.
class ReaderTest : public ::testing::Test {
protected:
    // The reader leaves its results in the global exifShot and keeps what a photo lacks, so each
    // test starts from zeros and not from the values of the test before.
    ReaderTest() { exifShot = ExifShot{}; }

    // Writing the same image number again replaces the photo, which lets the table tests use image
    // 1 for every case.
    void Write(int imageNumber, const Bytes& bytes) { card_.Write(imageNumber, bytes); }

    test::PhotoFolderRig card_{"lumivard-exif"};
};

// The camera's photo at 5.80 mm, F/2.8 and 2.50 m, which the bent cases start from.
CameraShot Good()
{
    // 29 x 100 / 5 = 580 and 28 x 10 / 10 = 28: the focal length is expected in hundredths of a
    // millimetre, the F-number in tenths. The distance is taken as it stands, in centimetres.
    return Shot({29, 5}, {28, 10}, 250);
}

// One photo with the state before and after it. The photo is a function, so its bytes are built
// only when the case runs.
struct ReaderCase {
    const char* name;
    std::function<Bytes()> photo;
    ExifShot before;
    // Whether the Exif IFD was reached, which is what ReadExifShot returns. It says nothing about
    // values found: an empty Exif IFD gives true with nothing changed, and an IFD0 without the
    // pointer gives false though its own tags were applied.
    bool reached;
    ExifShot after;
};

// None of the photos below yields any of these three numbers, so a field that still holds one was
// certainly left alone.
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
        test::EraseTag(ifds[tools::CameraExifIfd], tools::TagFocalLength);
        return tools::BarePhoto(ifds);
    };
    add("no FocalLength keeps the earlier one", withoutFocalLength, Earlier, true, {777, 40, 321});
    add("no FocalLength in the first photo leaves 0", withoutFocalLength, {}, true, {0, 40, 321});

    // Photos not in the camera's layout change nothing.
    // Intel order only, and both bytes of its mark: a reader that looks at one passes the others.
    const struct {
        const char* name;
        char first, second;
    } marks[] = {{"Motorola order", 'M', 'M'}, {"byte-order mark IM", 'I', 'M'}, {"byte-order mark MI", 'M', 'I'}};
    for (const auto& mark : marks) {
        add(mark.name,
            [mark] {
                Bytes file = CameraPhoto(Good());
                file[12] = static_cast<std::uint8_t>(mark.first);
                file[13] = static_cast<std::uint8_t>(mark.second);
                return file;
            },
            Earlier, false, Earlier);
    }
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
            test::PutLong(file, 16, 0x1234);
            return file;
        },
        {}, true, {580, 28, 250});

    add("two Exif IFD pointers: the first counts",
        [] {
            std::vector<TiffIfd> ifds = tools::CameraIfds(Good());
            std::vector<TiffIfd> second = tools::CameraIfds(Shot({2070, 100}, {80, 10}, 50));
            ifds.push_back(second[tools::CameraExifIfd]);
            test::EraseTag(ifds.back(), tools::TagMakerNote);
            ifds[tools::CameraIfd0].entries.push_back(
                tools::LinkEntry(tools::TagExifIfd, tools::TiffLong, ifds.size() - 1));
            return tools::BarePhoto(ifds);
        },
        {}, true, {580, 28, 250});
    add("IFD0 with no entries",
        [] { return tools::BarePhoto(std::vector<TiffIfd>{TiffIfd{}, TiffIfd{}}); }, Earlier, false, Earlier);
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
            return tools::BarePhoto(ifds);
        },
        Earlier, true, Earlier);
    add("IFD0's FocalLength overridden by the Exif IFD's, its FNumber kept",
        [] {
            std::vector<TiffIfd> ifds = tools::CameraIfds(Good());
            test::EraseTag(ifds[tools::CameraExifIfd], tools::TagFNumber);
            auto& ifd0 = ifds[tools::CameraIfd0].entries;
            ifd0.push_back(tools::RationalEntry(tools::TagFocalLength, {10, 1}));
            ifd0.push_back(tools::RationalEntry(tools::TagFNumber, {56, 10}));
            return tools::BarePhoto(ifds);
        },
        {}, true, {580, 56, 250});
    // IFD0's very first entry counts as much as any other: the FNumber or the FocalLength there,
    // the Exif IFD without that tag.
    add("IFD0's first entry is its FNumber",
        [] {
            std::vector<TiffIfd> ifds = tools::CameraIfds(Good());
            test::EraseTag(ifds[tools::CameraExifIfd], tools::TagFNumber);
            auto& ifd0 = ifds[tools::CameraIfd0].entries;
            ifd0.insert(ifd0.begin(), tools::RationalEntry(tools::TagFNumber, {56, 10}));
            return tools::BarePhoto(ifds);
        },
        Earlier, true, {580, 56, 250});
    add("IFD0's first entry is its FocalLength",
        [] {
            std::vector<TiffIfd> ifds = tools::CameraIfds(Good());
            test::EraseTag(ifds[tools::CameraExifIfd], tools::TagFocalLength);
            auto& ifd0 = ifds[tools::CameraIfd0].entries;
            ifd0.insert(ifd0.begin(), tools::RationalEntry(tools::TagFocalLength, {2070, 100}));
            return tools::BarePhoto(ifds);
        },
        Earlier, true, {2070, 28, 250});
    add("IFD0 without an Exif IFD pointer applies its own tags",
        [] {
            std::vector<TiffIfd> ifds = tools::CameraIfds(Good());
            auto& ifd0 = ifds[tools::CameraIfd0].entries;
            ifd0.pop_back();
            ifd0.push_back(tools::RationalEntry(tools::TagFocalLength, {10, 1}));
            return tools::BarePhoto(ifds);
        },
        Earlier, false, {1000, 33, 999});
    add("IFD0's maker note is read too",
        [] {
            std::vector<TiffIfd> ifds = tools::CameraIfds(Good());
            test::EraseTag(ifds[tools::CameraExifIfd], tools::TagMakerNote);
            ifds[tools::CameraIfd0].entries.push_back(
                tools::LinkEntry(tools::TagMakerNote, tools::TiffUndefined, tools::CameraMakerNoteIfd));
            return tools::BarePhoto(ifds);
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
            return tools::BarePhoto(ifds);
        },
        {}, true, {580, 28, 61});

    // Values out of reach leave their fields; the rest of the photo is still read.
    add("FocalLength beyond the end of the file",
        [] {
            return WithEntryValue(Good(), tools::CameraExifIfd, tools::TagFocalLength,
                                  test::SizeOf);
        },
        Earlier, true, {777, 28, 250});
    add("FocalLength cut short by the end of the file",
        [] {
            return WithEntryValue(Good(), tools::CameraExifIfd, tools::TagFocalLength,
                                  [](const Bytes& file) { return test::SizeOf(file) - 12 - 4; });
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
                                  [](const Bytes& file) { return test::SizeOf(file) - 50 + 1; });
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
                                  [](const Bytes& file) { return test::SizeOf(file) - 51; });
        },
        Earlier, true, {580, 28, 999});
    add("maker note beyond the end of the file",
        [] {
            return WithEntryValue(Good(), tools::CameraExifIfd, tools::TagMakerNote,
                                  test::SizeOf);
        },
        Earlier, true, {580, 28, 999});
    add("Exif IFD beyond the end of the file",
        [] {
            return WithEntryValue(Good(), tools::CameraIfd0, tools::TagExifIfd,
                                  test::SizeOf);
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

// Runs the table twice over: through the real reader on the simulated card, and through the
// fuzzer's ExifRules on the same bytes in memory. A change to the reader's rules has to be made in
// both, or one half of this test fails.
TEST_F(ReaderTest, EveryCaseGivesItsValuesAndLeavesNothingBehind)
{
    for (const ReaderCase& item : ReaderCases()) {
        SCOPED_TRACE(item.name);
        const Bytes photo = item.photo();
        Write(1, photo);
        const test::ReaderRun run = card_.Read(1, item.before);
        EXPECT_EQ(run.reached, item.reached);
        EXPECT_EQ(run.shot, item.after);
        // Checked for every case, failed ones included, since a camera reads many photos in a row
        // and a file or block left behind would add up.
        EXPECT_EQ(run.openFiles, 0u);
        EXPECT_EQ(run.liveBlocks, 0u);
        // The fuzzer's model of the rules must say the same of every case.
        test::ExpectedShot model{item.before.focalLength, item.before.fNumber, item.before.subjectDistance};
        EXPECT_EQ(test::ExifRules(photo.data(), photo.size()).Read(&model), item.reached);
        EXPECT_EQ((ExifShot{model.focalLength, model.fNumber, model.subjectDistance}), item.after);
    }
}

TEST_F(ReaderTest, AMissingPhotoChangesNothing)
{
    const test::ReaderRun run = card_.Read(404, Earlier);
    EXPECT_FALSE(run.reached);
    EXPECT_EQ(run.shot, Earlier);
    // A failed open ends the read at once: no block is asked for, and there is no handle to close,
    // so the open is the only call in the trace.
    EXPECT_EQ(card_.rig().heap().Allocations(), 0u);
    EXPECT_THAT(card_.Lines(), ElementsAre(R"(DosOpen "d:\DCIM\100CANON\img_0404.jpg" -> error 2)"));
}

TEST_F(ReaderTest, ValuesCarryOverFromPhotoToPhoto)
{
    CameraShot first = Shot({29, 5}, {28, 10}, 250);
    // 207 x 100 / 10 = 2070. The distance of 0 is not written without a maker note, so the first
    // photo's 250 must show through after the second photo.
    CameraShot second = Shot({207, 10}, {80, 10}, 0);
    second.makerNote = false;
    Write(1, CameraPhoto(first));
    Write(2, CameraPhoto(second));
    // 40 zero bytes reach past offset 12 but hold no byte-order mark there.
    Write(3, Bytes(40, 0));

    // ReadExifShot is called directly, not through card_.Read, which sets exifShot to a given
    // state first. This way the values run on from one photo to the next.
    EXPECT_TRUE(ReadExifShot(test::PhotoFolderRig::DosPath(1).c_str()));
    EXPECT_EQ(exifShot, (ExifShot{580, 28, 250}));
    EXPECT_TRUE(ReadExifShot(test::PhotoFolderRig::DosPath(2).c_str()));
    EXPECT_EQ(exifShot, (ExifShot{2070, 80, 250}));
    EXPECT_FALSE(ReadExifShot(test::PhotoFolderRig::DosPath(3).c_str()));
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
    // A TIFF directory entry of 2 + 2 + 4 + 4 = 12 bytes. The reader's block sizes and the offsets
    // of the fixture below depend on that length.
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
// `focalAt` is the FocalLength entry's value.
Bytes HandMadePhoto(std::uint32_t focalAt = 94)
{
    ByteWriter w;
    // The segment length is big-endian even in a little-endian photo: 0x00A8 = 168, which is 2 for
    // itself, 6 for "Exif" with its zeros and 160 for the TIFF part, TIFF offsets 0 to 159.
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
    w.Entry(0x920A, 5, 1, focalAt);
    // The 58 bytes cover the maker-note IFD, 2 + 12 + 4 = 18, and the 20-word record behind it,
    // 40, so the note runs from 102 to 160.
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
        // The other words hold their own index, so a reader that picks the wrong word gives itself
        // away by a distance of 0 to 18.
        w.U16(word == 19 ? 345 : word);
    }
    // Written low byte first, this is FF D9, the marker that ends a JPEG.
    w.U16(0xD9FF);
    return w.bytes;
}

TEST_F(ReaderTest, OneGoodPhotoIsOneSeekAndOneReadPerValue)
{
    Write(1, HandMadePhoto());
    const test::ReaderRun run = card_.Read(1);
    EXPECT_TRUE(run.reached);
    EXPECT_EQ(run.shot, (ExifShot{580, 28, 345}));
    // Each seek is a TIFF offset plus 12, as in 44 + 12 = 56 for the Exif IFD and 158 + 12 = 170
    // for word 19. A block holds the count and the entries, 2 + 2 x 12 = 26, but only 24 bytes are
    // read into it because the count came first. An outer IFD's block lives until the inner IFD is
    // done, so the blocks are freed in reverse order.
    EXPECT_THAT(card_.Lines(), ElementsAre(R"(DosOpen "d:\DCIM\100CANON\img_0001.jpg" -> 5)",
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

TEST_F(ReaderTest, EntryValuesAreReadLittleEndianInAllFourBytes)
{
    // Each byte of the value differs: a byte dropped or out of place seeks elsewhere. The
    // FocalLength lies far beyond the end, so only it is missing.
    Write(1, HandMadePhoto(0x04030201));
    const test::ReaderRun run = card_.Read(1, Earlier);
    EXPECT_TRUE(run.reached);
    EXPECT_EQ(run.shot, (ExifShot{Earlier.focalLength, 28, 345}));
    // Seeking past the end of the file succeeds, as it does in DOS. It is the read after it that
    // brings too little and leaves the field alone.
    EXPECT_THAT(card_.Lines(), ::testing::Contains("DosSeek 5 " + std::to_string(0x04030201 + 12) + " -> 0"));
}

TEST_F(ReaderTest, AFocalLengthOffsetWrapsAroundIn32Bits)
{
    // 0xFFFFFFF8 + 12 wraps to file offset 4.
    Write(1, WithEntryValue(Good(), tools::CameraExifIfd, tools::TagFocalLength,
                            [](const Bytes&) { return 0xFFFFFFF8u; }));
    EXPECT_TRUE(card_.Read(1).reached);
    EXPECT_THAT(card_.Lines(), ::testing::Contains("DosSeek 5 4 -> 0"));
}

TEST_F(ReaderTest, AnIfdBlockIsSizedExactlyAndACountWithTheTopBitSetIsNoEntries)
{
    // IFD0's count as the file gives it, and the reader's calls from IFD0's count on.
    struct Case {
        std::uint16_t count;
        bool reached;
        std::vector<std::string> calls;
    };
    // Even an IFD without entries takes a block, 2 bytes for the count alone, and it has to be
    // freed like any other.
    const std::vector<std::string> none = {"HeapAlloc 2 -> ok", "HeapFree 2", "DosClose 5"};
    // 32767 entries would need 32767 x 12 = 393,204 bytes, beyond a 16-bit read length, and are
    // refused before any block is asked for. A count of 2 hides the third entry, the pointer to
    // the Exif IFD.
    const Case cases[] = {
        {0, false, none},
        {0x8003, false, none},  // negative: no entries
        {0xFFFF, false, none},
        {0x7FFF, false, {"DosClose 5"}},  // 32767 entries: more than one read can bring
        {2, false, {"HeapAlloc 26 -> ok", "DosRead 5 24 -> 24", "HeapFree 26", "DosClose 5"}},  // no pointer
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.count);
        Write(1, test::WithEntryCount(tools::CameraIfds(Good()), tools::CameraIfd0, item.count));
        const test::ReaderRun run = card_.Read(1);
        EXPECT_EQ(run.reached, item.reached);
        // These five calls, up to the read of IFD0's count, are the same for every case, because
        // the count cannot matter before it is read.
        std::vector<std::string> calls = {R"(DosOpen "d:\DCIM\100CANON\img_0001.jpg" -> 5)", "DosSeek 5 12 -> 0",
                                          "DosRead 5 2 -> 2", "DosSeek 5 20 -> 0", "DosRead 5 2 -> 2"};
        calls.insert(calls.end(), item.calls.begin(), item.calls.end());
        EXPECT_EQ(card_.Lines(), calls);
    }
    // The camera's own count: 3 entries, 38 bytes, and the Exif IFD is reached.
    Write(1, CameraPhoto(Good()));
    EXPECT_TRUE(card_.Read(1).reached);
    // Index 5 is the first call after those five. The block is 2 + 3 x 12 = 38 bytes, and the read
    // brings 36.
    EXPECT_EQ(card_.Lines().at(5), "HeapAlloc 38 -> ok");
    EXPECT_EQ(card_.Lines().at(6), "DosRead 5 36 -> 36");
}

// DOS errors that a card can answer besides those of the reader's own making.
constexpr std::uint16_t DriveNotReady = 0x15;
// The trace shows these in decimal, so 0x17 appears as 23 in the expected lines below, 0x19 as 25,
// 0x1E as 30 and 0x1F as 31.
constexpr std::uint16_t DataError = 0x17;
constexpr std::uint16_t SeekError = 0x19;
constexpr std::uint16_t ReadFault = 0x1E;
constexpr std::uint16_t GeneralFailure = 0x1F;

TEST_F(ReaderTest, ACallThatDosFailsIsGivenUpOnAndLeavesNothingBehind)
{
    // The hand-made photo, each of its calls failed in turn (the nth DosSeek, DosRead, ...): a
    // failed IFD gives the read up, a failed value leaves its field and the read goes on.
    struct Case {
        const char* what;
        DosFunction function;
        // Counted for each function on its own. The FNumber, for example, is the 6th DosRead,
        // after the byte order and the count and entries of both IFDs, but only the 4th DosSeek.
        std::uint32_t nth;
        std::uint16_t error;
        bool reached;
        ExifShot after;
        const char* failed;  // the failed call's line
        // Shows how the reader goes on. After a failed value it is the seek to the next value.
        // After a failed IFD it is the release of the innermost block held: HeapFree 38 if the
        // Exif IFD's block exists already, HeapFree 26 if only IFD0's does.
        const char* next;    // the line after it, nullptr for none
    };
    const Case cases[] = {
        {"open", DosOpenFunction, 1, DriveNotReady, false, Earlier,
         R"(DosOpen "d:\DCIM\100CANON\img_0001.jpg" -> error 21)", nullptr},
        {"seek to the byte order", DosSeekFunction, 1, SeekError, false, Earlier, "DosSeek 5 12 -> 25", "DosClose 5"},
        {"read of the byte order", DosReadFunction, 1, ReadFault, false, Earlier, "DosRead 5 2 -> error 30",
         "DosClose 5"},
        {"seek to IFD0", DosSeekFunction, 2, SeekError, false, Earlier, "DosSeek 5 20 -> 25", "DosClose 5"},
        {"read of IFD0's count", DosReadFunction, 2, DataError, false, Earlier, "DosRead 5 2 -> error 23",
         "DosClose 5"},
        {"read of IFD0's entries", DosReadFunction, 3, ReadFault, false, Earlier, "DosRead 5 24 -> error 30",
         "HeapFree 26"},
        {"seek to the Exif IFD", DosSeekFunction, 3, SeekError, false, Earlier, "DosSeek 5 56 -> 25", "HeapFree 26"},
        {"read of the Exif IFD's count", DosReadFunction, 4, GeneralFailure, false, Earlier,
         "DosRead 5 2 -> error 31", "HeapFree 26"},
        {"read of the Exif IFD's entries", DosReadFunction, 5, DataError, false, Earlier, "DosRead 5 36 -> error 23",
         "HeapFree 38"},
        {"seek to the FNumber", DosSeekFunction, 4, SeekError, true, {580, Earlier.fNumber, 345}, "DosSeek 5 98 -> 25",
         "DosSeek 5 106 -> 0"},
        {"read of the FNumber", DosReadFunction, 6, ReadFault, true, {580, Earlier.fNumber, 345},
         "DosRead 5 8 -> error 30", "DosSeek 5 106 -> 0"},
        {"seek to the FocalLength", DosSeekFunction, 5, GeneralFailure, true, {Earlier.focalLength, 28, 345},
         "DosSeek 5 106 -> 31", "DosSeek 5 114 -> 0"},
        {"read of the FocalLength", DosReadFunction, 7, DataError, true, {Earlier.focalLength, 28, 345},
         "DosRead 5 8 -> error 23", "DosSeek 5 114 -> 0"},
        {"seek to the maker note", DosSeekFunction, 6, SeekError, true, {580, 28, Earlier.subjectDistance},
         "DosSeek 5 114 -> 25", "HeapFree 38"},
        {"read of the maker note's count", DosReadFunction, 8, ReadFault, true, {580, 28, Earlier.subjectDistance},
         "DosRead 5 2 -> error 30", "HeapFree 38"},
        {"read of the maker note's entries", DosReadFunction, 9, ReadFault, true, {580, 28, Earlier.subjectDistance},
         "DosRead 5 12 -> error 30", "HeapFree 14"},
        {"seek to word 19", DosSeekFunction, 7, SeekError, true, {580, 28, Earlier.subjectDistance},
         "DosSeek 5 170 -> 25", "HeapFree 14"},
        {"read of word 19", DosReadFunction, 10, DataError, true, {580, 28, Earlier.subjectDistance},
         "DosRead 5 2 -> error 23", "HeapFree 14"},
    };
    Write(1, HandMadePhoto());
    for (const Case& item : cases) {
        SCOPED_TRACE(item.what);
        card_.rig().card().FailCall(item.function, item.nth, item.error);
        const test::ReaderRun run = card_.Read(1, Earlier);
        EXPECT_EQ(run.reached, item.reached);
        EXPECT_EQ(run.shot, item.after);
        EXPECT_EQ(run.openFiles, 0u);
        EXPECT_EQ(run.liveBlocks, 0u);
        const std::vector<std::string>& lines = card_.Lines();
        const auto failed = std::find(lines.begin(), lines.end(), item.failed);
        // An assertion that stops the test, because the lines below step on from this position and
        // must not do so from the end of the trace.
        ASSERT_NE(failed, lines.end()) << ::testing::PrintToString(lines);
        // Only the failed open has no next line, as there is neither a block nor a handle to give
        // back. In all the other cases the trace must end by closing the file.
        if (item.next == nullptr) {
            EXPECT_EQ(failed + 1, lines.end()) << ::testing::PrintToString(lines);
        } else {
            ASSERT_NE(failed + 1, lines.end());
            EXPECT_EQ(failed[1], item.next);
            EXPECT_EQ(lines.back(), "DosClose 5");
        }
        if (!item.reached) {
            // Given up: nothing more is read.
            for (auto line = failed + 1; line != lines.end(); ++line) {
                EXPECT_TRUE(line->rfind("DosSeek", 0) != 0 && line->rfind("DosRead", 0) != 0) << *line;
            }
        }
    }
}

// A photo whose IFD0 holds `makerNotes` MakerNote entries, all pointing at one maker note of
// `records` shot-data entries: each entry's record of its own (distinct), or all one record.
// Both IFDs together fill the heap. Word 19 of record i holds 1000 + i.
Bytes AmplifyingPhoto(std::uint16_t makerNotes, std::uint16_t records, bool distinct)
{
    const std::uint32_t ifd0At = 8;
    const std::uint32_t exifAt = ifd0At + 2 + 12u * (1 + makerNotes) + 4;
    const std::uint32_t noteAt = exifAt + 2 + 4;
    const std::uint32_t recordsAt = noteAt + 2 + 12u * records + 4;
    ByteWriter w;
    w.bytes = {0xFF, 0xD8, 0xFF, 0xE1, 0xFF, 0xFF, 'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 42, 0};
    w.U32(ifd0At);
    w.U16(static_cast<std::uint16_t>(1 + makerNotes));
    w.Entry(0x8769, 4, 1, exifAt);
    for (std::uint16_t i = 0; i < makerNotes; ++i) {
        w.Entry(0x927C, 7, 1, noteAt);
    }
    w.U32(0);
    w.U16(0);  // the Exif IFD holds nothing
    w.U32(0);
    w.U16(records);
    for (std::uint16_t i = 0; i < records; ++i) {
        w.Entry(4, 3, 20, recordsAt + (distinct ? 40u * i : 0));
    }
    w.U32(0);
    for (std::uint16_t i = 0; i < (distinct ? records : 1); ++i) {
        for (std::uint16_t word = 0; word < 20; ++word) {
            w.U16(word == 19 ? static_cast<std::uint16_t>(1000 + i) : 0);
        }
    }
    return w.bytes;
}

// Entries that point again and again at one maker note, whose records are hundreds: read as
// often as they come, a photo would cost hundreds of thousands of reads. A maker note or a
// record read just before is not read again, and a photo gets at most ExifReadsPerPhoto reads:
// what the bounded rules say, read in a bounded number of calls; where the bound was never
// reached, what every entry read as often as it comes says.
TEST_F(ReaderTest, APhotoThatWouldAmplifyItsReadsCostsABoundedNumberOfThem)
{
    struct Case {
        const char* name;
        bool distinct;
        bool sameAsUnbounded;
    };
    const Case cases[] = {
        {"one record for every entry", false, true},
        {"a record for every entry", true, false},
    };
    // Read as often as they come: the byte order, IFD0's count and entries, then each maker
    // note's count and entries and its 680 records, 679 times, and the empty Exif IFD's count.
    const unsigned unboundedReads = 1 + 2 + 679 * (2 + 680) + 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes photo = AmplifyingPhoto(679, 680, c.distinct);
        Write(1, photo);
        const test::ReaderRun run = card_.Read(1, Earlier);

        test::ExpectedShot bounded{Earlier.focalLength, Earlier.fNumber, Earlier.subjectDistance};
        test::ExifRules rules(photo.data(), photo.size());
        EXPECT_EQ(run.reached, rules.Read(&bounded));
        EXPECT_EQ(run.shot, (ExifShot{bounded.focalLength, bounded.fNumber, bounded.subjectDistance}));
        EXPECT_EQ(run.openFiles, 0u);
        EXPECT_EQ(run.liveBlocks, 0u);

        test::ExpectedShot everyEntry{Earlier.focalLength, Earlier.fNumber, Earlier.subjectDistance};
        test::ExifRules unbounded(photo.data(), photo.size(), test::ReadBounds::Unbounded);
        unbounded.Read(&everyEntry);
        EXPECT_EQ(unbounded.Reads(), unboundedReads);
        EXPECT_EQ(everyEntry.subjectDistance == bounded.subjectDistance, c.sameAsUnbounded)
            << "every entry gives " << everyEntry.subjectDistance << ", the bounded read " << bounded.subjectDistance;

        const auto calls = [&](const char* name) {
            return std::count_if(card_.Lines().begin(), card_.Lines().end(),
                                 [&](const std::string& line) { return line.rfind(name, 0) == 0; });
        };
        EXPECT_EQ(calls("DosRead "), static_cast<long>(rules.Reads()));
        EXPECT_LE(calls("DosRead "), static_cast<long>(ExifReadsPerPhoto));
        EXPECT_LE(calls("DosSeek "), calls("DosRead "));
    }
}

// The fuzzer's inputs that ask the most of a reader that reads every entry as often as it comes
// (tests/fixtures/exif): dozens of maker notes, and records by the hundred. Within the reads a
// photo gets, the bounded reader gives what every entry gives.
TEST_F(ReaderTest, TheFuzzersMostDemandingPhotosReadAsEveryEntrySays)
{
    int photos = 0;
    for (const auto& file : std::filesystem::directory_iterator(LUMIVARD_SOURCE_DIR "/tests/fixtures/exif")) {
        if (file.path().extension() != ".bin") {
            continue;
        }
        SCOPED_TRACE(file.path().filename().string());
        std::ifstream in(file.path(), std::ios::binary);
        const Bytes photo((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        Write(1, photo);
        const test::ReaderRun run = card_.Read(1, Earlier);

        test::ExpectedShot everyEntry{Earlier.focalLength, Earlier.fNumber, Earlier.subjectDistance};
        test::ExifRules unbounded(photo.data(), photo.size(), test::ReadBounds::Unbounded);
        EXPECT_EQ(run.reached, unbounded.Read(&everyEntry));
        EXPECT_EQ(run.shot, (ExifShot{everyEntry.focalLength, everyEntry.fNumber, everyEntry.subjectDistance}));
        EXPECT_GT(unbounded.Reads(), 80u) << "no longer one that asks much";
        ++photos;
    }
    EXPECT_EQ(photos, 5);
}

TEST_F(ReaderTest, HundredsOfFailingPhotosLeaveNothingOpenOrAllocated)
{
    const CameraShot good = Shot({29, 5}, {28, 10}, 250);
    Bytes motorola = CameraPhoto(good);
    motorola[12] = 'M';
    motorola[13] = 'M';
    Bytes cutIfd0 = CameraPhoto(good);
    // 30 bytes keep IFD0's count and 8 bytes of its first entry, so the block for 3 entries is
    // allocated before the read comes up short.
    cutIfd0.resize(30);
    Write(1, motorola);
    Write(2, cutIfd0);
    Write(3, WithEntryValue(good, tools::CameraIfd0, tools::TagExifIfd, [](const Bytes&) { return 0x00FFFFFFu; }));
    Write(4, CameraPhoto(Shot({207, 10}, {80, 10}, 1000)));
    // Untraced, as the camera runs it.
    test::ReaderRig quiet(card_.Root());

    // Image 99 is never written, so each round of four has one photo that fails at the open and
    // three that fail later, each at a different step.
    const int failing[] = {1, 2, 3, 99};
    int reached = 0;
    for (int i = 0; i < 400; ++i) {
        reached += ReadExifShot(test::PhotoFolderRig::DosPath(failing[i % 4]).c_str()) ? 1 : 0;
        ASSERT_EQ(quiet.card().OpenFiles(), 0u) << i;
        ASSERT_EQ(quiet.heap().LiveBlocks(), 0u) << i;
    }
    EXPECT_EQ(reached, 0);
    // 400 reads are 100 rounds, and three of the four photos in a round open: 300.
    EXPECT_EQ(quiet.card().Counters().opens, 300u);  // the missing photo never opens
    // The Motorola photo is given up before any block, and the other two fail after IFD0's block
    // but before a second one: 2 x 100 = 200.
    EXPECT_EQ(quiet.heap().Allocations(), 200u);     // IFD0 of the second and third photos
    // A good photo after the 400 failures must still give all its values, which shows that the
    // failures have used up neither handles nor heap.
    const test::ReaderRun run = quiet.Read(test::PhotoFolderRig::DosPath(4));
    EXPECT_TRUE(run.reached);
    EXPECT_EQ(run.shot, (ExifShot{2070, 80, 1000}));
    EXPECT_EQ(run.openFiles, 0u);
    EXPECT_EQ(run.liveBlocks, 0u);
}

}  // namespace
