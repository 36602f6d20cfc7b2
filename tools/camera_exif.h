// The camera's Exif block, byte by byte: a small TIFF layout engine and the camera's own layout
// on top of it. The card maker writes its photos with it, and the reader's tests build their
// fixtures with it, well-formed or bent on purpose.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tools {

using Bytes = std::vector<std::uint8_t>;

// TIFF field types.
constexpr std::uint16_t TiffAscii = 2;
constexpr std::uint16_t TiffShort = 3;
constexpr std::uint16_t TiffLong = 4;
constexpr std::uint16_t TiffRational = 5;
constexpr std::uint16_t TiffUndefined = 7;

// Tags of the camera's Exif block.
constexpr std::uint16_t TagMake = 0x010F;
constexpr std::uint16_t TagModel = 0x0110;
constexpr std::uint16_t TagExifIfd = 0x8769;
constexpr std::uint16_t TagExposureTime = 0x829A;
constexpr std::uint16_t TagFNumber = 0x829D;
constexpr std::uint16_t TagExifVersion = 0x9000;
constexpr std::uint16_t TagFocalLength = 0x920A;
constexpr std::uint16_t TagMakerNote = 0x927C;
constexpr std::uint16_t TagColorSpace = 0xA001;
constexpr std::uint16_t TagPixelXDimension = 0xA002;
constexpr std::uint16_t TagPixelYDimension = 0xA003;
constexpr std::uint16_t TagShotData = 4;  // in the maker note: the shot-data record

struct Rational {
    std::uint32_t numerator = 0;
    std::uint32_t denominator = 1;
};

// One IFD entry as it goes into the file. Value bytes (little-endian) of 4 or fewer sit in the
// entry itself; longer ones follow the IFD and the entry holds their TIFF offset.
struct TiffEntry {
    std::uint16_t tag = 0;
    std::uint16_t type = 0;
    std::uint32_t count = 0;
    Bytes data;
    // Set: the value is the TIFF offset of that IFD of the layout. An UNDEFINED entry then also
    // counts that IFD's bytes, data included: a maker note that is an IFD.
    std::optional<std::size_t> linkedIfd;
    // Set: the entry's value field holds exactly this, whatever the data (a bent file).
    std::optional<std::uint32_t> rawValue;
};

struct TiffIfd {
    std::vector<TiffEntry> entries;
};

TiffEntry AsciiEntry(std::uint16_t tag, const std::string& text);
TiffEntry ShortEntry(std::uint16_t tag, std::uint16_t value);
TiffEntry ShortsEntry(std::uint16_t tag, const std::vector<std::uint16_t>& words);
TiffEntry LongEntry(std::uint16_t tag, std::uint32_t value);
TiffEntry RationalEntry(std::uint16_t tag, Rational value);
TiffEntry UndefinedEntry(std::uint16_t tag, const Bytes& bytes);
// A LONG entry (TiffLong) or an UNDEFINED one (TiffUndefined) that locates another IFD.
TiffEntry LinkEntry(std::uint16_t tag, std::uint16_t type, std::size_t ifd);

// The TIFF structure in Intel order: the 8-byte header with IFD0 at offset 8, then the IFDs in
// the given order, each followed by the data of its entries. The next-IFD offsets are 0.
Bytes LayOutTiff(const std::vector<TiffIfd>& ifds);

// Where LayOutTiff puts each IFD (TIFF offsets), in the given order.
std::vector<std::uint32_t> TiffIfdOffsets(const std::vector<TiffIfd>& ifds);

// The APP1 segment: marker, big-endian length, "Exif" and two zero bytes, then `tiff`.
Bytes ExifApp1(const Bytes& tiff);

// What the camera records of one shot.
struct CameraShot {
    Rational focalLength{580, 100};  // mm
    Rational fNumber{28, 10};
    std::uint16_t subjectDistanceCm = 0;
    bool makerNote = true;
    std::uint16_t shotDataWords = 34;  // the tag-4 record's length; the distance is word 19
    std::string make = "Canon";
    std::string model = "Canon PowerShot";
    std::uint16_t width = 160;
    std::uint16_t height = 120;
};

// Word 19 of the shot-data record holds the subject distance in centimetres.
constexpr std::size_t SubjectDistanceWord = 19;

// The camera's IFDs in the order they lie in the file: IFD0 (Make, Model, the Exif IFD
// pointer), the Exif IFD (ExposureTime, FNumber, ExifVersion, FocalLength, MakerNote,
// ColorSpace, the pixel dimensions) and, with a maker note, its IFD (tag 4, the shot-data record).
std::vector<TiffIfd> CameraIfds(const CameraShot& shot);

// Index of each IFD within CameraIfds.
constexpr std::size_t CameraIfd0 = 0;
constexpr std::size_t CameraExifIfd = 1;
constexpr std::size_t CameraMakerNoteIfd = 2;

// ExifApp1(LayOutTiff(CameraIfds(shot))).
Bytes CameraExifApp1(const CameraShot& shot);

// `jpeg` (which starts with the start-of-image marker) with `segment` right behind that marker.
Bytes InsertBehindSoi(const Bytes& jpeg, const Bytes& segment);

// The smallest file the reader takes for a photo of `shot`: the start-of-image marker, the
// camera's Exif segment and the end-of-image marker, with no picture.
Bytes BarePhoto(const CameraShot& shot);
// The same with an Exif segment of any IFDs (LayOutTiff's order and offsets).
Bytes BarePhoto(const std::vector<TiffIfd>& ifds);

}  // namespace tools
