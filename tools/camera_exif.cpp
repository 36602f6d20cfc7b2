/*
 * Builds little-endian TIFF structures for Exif and wraps them in a JPEG segment, so that small
 * photos with known metadata can be made in memory. The entry builders fill in type, count and
 * value bytes; CameraIfds groups such entries into IFDs that refer to each other by their index in
 * the vector. LayOutTiff turns those indexes into byte offsets in a single pass, because
 * TiffIfdOffsets has computed where each IFD starts beforehand. ExifApp1 then adds the segment
 * header, and InsertBehindSoi puts the segment into a JPEG stream.
 */
#include "tools/camera_exif.h"

#include <stdexcept>

namespace tools {

namespace {

void PutWord(Bytes& out, std::uint16_t value)
{
    // Low byte first, to match the "II" byte order mark: 0x8769 becomes 69 87.
    out.push_back(static_cast<std::uint8_t>(value));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}

void PutLong(Bytes& out, std::uint32_t value)
{
    PutWord(out, static_cast<std::uint16_t>(value));
    PutWord(out, static_cast<std::uint16_t>(value >> 16));
}

// Data of more than 4 bytes goes behind the IFD, padded to an even size as TIFF asks.
bool HasOutOfLineData(const TiffEntry& entry)
{
    return !entry.linkedIfd && !entry.rawValue && entry.data.size() > 4;
}

std::uint32_t PaddedSize(const Bytes& data)
{
    // An odd size grows by one, so 5 gives 6 and 6 stays 6. LayOutTiff must append the matching
    // zero byte, or every later offset is wrong.
    return static_cast<std::uint32_t>(data.size() + data.size() % 2);
}

// The IFD's directory and its data: what a maker note that is an IFD counts.
std::uint32_t IfdSize(const TiffIfd& ifd)
{
    // Entry count (2 bytes), 12 bytes per entry, and the next-IFD offset (4 bytes). One entry with
    // 68 bytes of data gives 2 + 12 + 4 + 68 = 86.
    std::uint32_t size = 2 + 12 * static_cast<std::uint32_t>(ifd.entries.size()) + 4;
    for (const TiffEntry& entry : ifd.entries) {
        if (HasOutOfLineData(entry)) {
            size += PaddedSize(entry.data);
        }
    }
    return size;
}

}  // namespace

TiffEntry AsciiEntry(std::uint16_t tag, const std::string& text)
{
    TiffEntry entry;
    entry.tag = tag;
    entry.type = TiffAscii;
    entry.data.assign(text.begin(), text.end());
    // The terminating NUL is part of the count, so three characters still fit in the entry's
    // 4-byte value field, while four make 5 bytes and go behind the IFD.
    entry.data.push_back(0);
    entry.count = static_cast<std::uint32_t>(entry.data.size());
    return entry;
}

TiffEntry ShortEntry(std::uint16_t tag, std::uint16_t value)
{
    return ShortsEntry(tag, {value});
}

TiffEntry ShortsEntry(std::uint16_t tag, const std::vector<std::uint16_t>& words)
{
    TiffEntry entry;
    entry.tag = tag;
    entry.type = TiffShort;
    entry.count = static_cast<std::uint32_t>(words.size());
    for (const std::uint16_t word : words) {
        PutWord(entry.data, word);
    }
    return entry;
}

TiffEntry LongEntry(std::uint16_t tag, std::uint32_t value)
{
    TiffEntry entry;
    entry.tag = tag;
    entry.type = TiffLong;
    entry.count = 1;
    PutLong(entry.data, value);
    return entry;
}

TiffEntry RationalEntry(std::uint16_t tag, Rational value)
{
    TiffEntry entry;
    entry.tag = tag;
    entry.type = TiffRational;
    // The count is in rationals, not bytes: one value is 8 bytes, which is why it lands behind the
    // IFD.
    entry.count = 1;
    PutLong(entry.data, value.numerator);
    PutLong(entry.data, value.denominator);
    return entry;
}

TiffEntry UndefinedEntry(std::uint16_t tag, const Bytes& bytes)
{
    TiffEntry entry;
    entry.tag = tag;
    entry.type = TiffUndefined;
    entry.count = static_cast<std::uint32_t>(bytes.size());
    entry.data = bytes;
    return entry;
}

// `ifd` is an index into the vector later given to LayOutTiff, not an offset. The type matters
// there too: TiffUndefined makes the count the linked IFD's size in bytes, while other types keep
// the count of 1.
TiffEntry LinkEntry(std::uint16_t tag, std::uint16_t type, std::size_t ifd)
{
    TiffEntry entry;
    entry.tag = tag;
    entry.type = type;
    entry.count = 1;
    entry.linkedIfd = ifd;
    return entry;
}

std::vector<std::uint32_t> TiffIfdOffsets(const std::vector<TiffIfd>& ifds)
{
    std::vector<std::uint32_t> offsets;
    // The first IFD follows the 8-byte header: byte order mark, 42 and the offset of IFD 0.
    std::uint32_t at = 8;
    for (const TiffIfd& ifd : ifds) {
        offsets.push_back(at);
        at += IfdSize(ifd);
    }
    return offsets;
}

Bytes LayOutTiff(const std::vector<TiffIfd>& ifds)
{
    const std::vector<std::uint32_t> offsets = TiffIfdOffsets(ifds);
    Bytes out = {'I', 'I'};
    PutWord(out, 42);
    PutLong(out, 8);
    for (std::size_t i = 0; i < ifds.size(); ++i) {
        const TiffIfd& ifd = ifds[i];
        // Where this IFD's first out-of-line value goes. With three entries at offset 8 that is 8
        // + 2 + 36 + 4 = 50; a 6-byte string there moves the next value to 56.
        std::uint32_t dataAt = offsets[i] + 2 + 12 * static_cast<std::uint32_t>(ifd.entries.size()) + 4;
        PutWord(out, static_cast<std::uint16_t>(ifd.entries.size()));
        for (const TiffEntry& entry : ifd.entries) {
            PutWord(out, entry.tag);
            PutWord(out, entry.type);
            // Must come before the lookups below, which index `ifds` and `offsets` unchecked.
            if (entry.linkedIfd && *entry.linkedIfd >= ifds.size()) {
                throw std::invalid_argument("an entry links an IFD that the layout does not have");
            }
            const bool makerNote = entry.linkedIfd && entry.type == TiffUndefined;
            PutLong(out, makerNote ? IfdSize(ifds[*entry.linkedIfd]) : entry.count);
            // A raw value wins over both a link and the data, and is written as it stands, so an
            // entry can carry an offset that points anywhere.
            if (entry.rawValue) {
                PutLong(out, *entry.rawValue);
            } else if (entry.linkedIfd) {
                PutLong(out, offsets[*entry.linkedIfd]);
            } else if (HasOutOfLineData(entry)) {
                PutLong(out, dataAt);
                dataAt += PaddedSize(entry.data);
            } else {
                // Short values sit at the start of the field, with zeros behind: a SHORT of 1
                // becomes 01 00 00 00.
                Bytes inline4 = entry.data;
                inline4.resize(4, 0);
                out.insert(out.end(), inline4.begin(), inline4.end());
            }
        }
        // No next IFD: the others are reached through link entries, not through this chain.
        PutLong(out, 0);
        // Same order and same test as in the loop above, since the offsets written there assume
        // both.
        for (const TiffEntry& entry : ifd.entries) {
            if (HasOutOfLineData(entry)) {
                out.insert(out.end(), entry.data.begin(), entry.data.end());
                if (entry.data.size() % 2 != 0) {
                    out.push_back(0);
                }
            }
        }
    }
    return out;
}

Bytes ExifApp1(const Bytes& tiff)
{
    const std::size_t length = 2 + 6 + tiff.size();  // the length counts itself
    // Leaves at most 65,527 bytes for the TIFF data.
    if (length > 0xFFFF) {
        throw std::length_error("an Exif block larger than one JPEG segment");
    }
    // JPEG lengths are big-endian, unlike the TIFF data that follows. Offsets within that data
    // count from its own header, so it is copied unchanged.
    Bytes out = {0xFF, 0xE1, static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length),
                 'E', 'x', 'i', 'f', 0, 0};
    out.insert(out.end(), tiff.begin(), tiff.end());
    return out;
}

std::vector<TiffIfd> CameraIfds(const CameraShot& shot)
{
    std::vector<TiffIfd> ifds(shot.makerNote ? 3 : 2);
    ifds[CameraIfd0].entries = {
        AsciiEntry(TagMake, shot.make),
        AsciiEntry(TagModel, shot.model),
        LinkEntry(TagExifIfd, TiffLong, CameraExifIfd),
    };
    std::vector<TiffEntry>& exif = ifds[CameraExifIfd].entries;
    exif.push_back(RationalEntry(TagExposureTime, Rational{1, 60}));
    exif.push_back(RationalEntry(TagFNumber, shot.fNumber));
    exif.push_back(UndefinedEntry(TagExifVersion, Bytes{'0', '2', '2', '0'}));
    exif.push_back(RationalEntry(TagFocalLength, shot.focalLength));
    // LayOutTiff keeps the given order and TIFF asks for ascending tags, so the link belongs here,
    // between focal length and colour space.
    if (shot.makerNote) {
        exif.push_back(LinkEntry(TagMakerNote, TiffUndefined, CameraMakerNoteIfd));
    }
    exif.push_back(ShortEntry(TagColorSpace, 1));
    exif.push_back(ShortEntry(TagPixelXDimension, shot.width));
    exif.push_back(ShortEntry(TagPixelYDimension, shot.height));
    if (shot.makerNote) {
        // The record's first word is its own length in bytes, as the camera writes it.
        std::vector<std::uint16_t> words(shot.shotDataWords, 0);
        // A record of 34 words starts with 68; one of no words has no place for a length.
        if (!words.empty()) {
            words[0] = static_cast<std::uint16_t>(2 * words.size());
        }
        // A record too short to reach this word simply goes without the distance.
        if (words.size() > SubjectDistanceWord) {
            words[SubjectDistanceWord] = shot.subjectDistanceCm;
        }
        ifds[CameraMakerNoteIfd].entries = {ShortsEntry(TagShotData, words)};
    }
    return ifds;
}

Bytes CameraExifApp1(const CameraShot& shot)
{
    return ExifApp1(LayOutTiff(CameraIfds(shot)));
}

Bytes InsertBehindSoi(const Bytes& jpeg, const Bytes& segment)
{
    if (jpeg.size() < 2 || jpeg[0] != 0xFF || jpeg[1] != 0xD8) {
        throw std::invalid_argument("not a JPEG stream: no start-of-image marker");
    }
    Bytes out(jpeg.begin(), jpeg.begin() + 2);
    out.insert(out.end(), segment.begin(), segment.end());
    out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
    return out;
}

Bytes BarePhoto(const CameraShot& shot)
{
    return BarePhoto(CameraIfds(shot));
}

Bytes BarePhoto(const std::vector<TiffIfd>& ifds)
{
    // Only the start and end markers surround the Exif segment; there is no image data to decode.
    return InsertBehindSoi({0xFF, 0xD8, 0xFF, 0xD9}, ExifApp1(LayOutTiff(ifds)));
}

}  // namespace tools
