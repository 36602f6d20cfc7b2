#include "exif/exif_reader.h"

#include "platform/dos.h"
#include "platform/heap.h"

ExifShot exifShot;

namespace {

// The camera writes SOI, the APP1 marker and length, "Exif" and two zero bytes ahead of the TIFF
// header, so every TIFF offset lies 12 bytes further into the file.
constexpr std::uint32_t TiffHeaderOffset = 12;
// IFD0 follows the 8-byte TIFF header directly in the camera's files; the header's own IFD0
// offset is not consulted.
constexpr std::uint32_t Ifd0FileOffset = 20;
constexpr std::uint8_t IntelOrderMark = 0x49;

constexpr std::uint16_t TagExifIfdPointer = 0x8769;
constexpr std::uint16_t TagFocalLength = 0x920A;
constexpr std::uint16_t TagFNumber = 0x829D;
constexpr std::uint16_t TagMakerNote = 0x927C;
constexpr std::uint16_t TagShotData = 4;  // the maker note's shot-data record

// The subject distance is word 19 of the shot-data record.
constexpr std::uint32_t SubjectDistanceOffset = 2 * 19;

constexpr std::uint32_t EntrySize = 12;
// One DosRead moves at most 64 KiB, and a real-mode block cannot be larger either.
constexpr std::uint32_t MaxEntryBytes = 0xFFFF;

std::uint16_t Word(const std::uint8_t* bytes)
{
    return static_cast<std::uint16_t>(bytes[0] | bytes[1] << 8);
}

std::uint32_t Long(const std::uint8_t* bytes)
{
    return static_cast<std::uint32_t>(Word(bytes)) |
           static_cast<std::uint32_t>(Word(bytes + 2)) << 16;
}

// A photo being read: its DOS handle, and what bounds the work a file may ask for
// (ExifReadsPerPhoto). A maker note or a shot-data record at the offset of the one read just
// before is not read again: it would give what it gave.
// All zero as a read begins.
struct PhotoFile {
    std::uint16_t handle;
    std::uint16_t readsMade;
    // The TIFF offsets of the maker note and the record read last, once there is one.
    std::uint32_t lastMakerNote;
    std::uint32_t lastRecord;
    bool makerNoteRead;
    bool recordRead;
};

// One read of exactly `size` bytes where the file stands; false unless all of them arrived, or
// when the photo has had all its reads.
bool Read(PhotoFile& photo, std::uint8_t* buffer, std::uint16_t size)
{
    if (photo.readsMade == ExifReadsPerPhoto) {
        return false;
    }
    ++photo.readsMade;
    std::uint16_t arrived = 0;
    return DosRead(photo.handle, buffer, size, &arrived) == 0 && arrived == size;
}

// One absolute seek and one read of exactly `size` bytes; false unless all of them arrived.
bool ReadAt(PhotoFile& photo, std::uint32_t fileOffset, std::uint8_t* buffer, std::uint16_t size)
{
    if (photo.readsMade == ExifReadsPerPhoto || DosSeek(photo.handle, fileOffset) != 0) {
        return false;
    }
    return Read(photo, buffer, size);
}

// One 12-byte IFD entry in the file's little-endian bytes, as its block holds it: the tag, the
// type and the count (neither examined), and the value, for every tag the reader acts on a TIFF
// offset. An IFD holds dozens of entries that the reader passes over, so each field is decoded
// only when it is needed: the tag of every entry, the value of those the reader acts on.
struct IfdEntry {
    const std::uint8_t* bytes;

    std::uint16_t Tag() const { return Word(bytes); }
    std::uint32_t Value() const { return Long(bytes + 8); }
};

// An IFD as read: one heap block of exactly 2 + 12 x count bytes, holding the entry count and
// then the entries in the file's byte order. A null `bytes` is "none".
struct IfdBlock {
    std::uint8_t* bytes;
};

// The reader's steps, defined below ReadExifShot, on the photo being read.

// Reads the IFD at `fileOffset` into a new block, or gives none. A count with the top bit set
// counts as 0.
IfdBlock ReadIfd(PhotoFile& photo, std::uint32_t fileOffset);
void ReleaseIfd(IfdBlock block);
std::uint16_t IfdEntryCount(IfdBlock block);
IfdEntry IfdBlockEntry(IfdBlock block, std::uint16_t index);

// Applies a FocalLength, FNumber or MakerNote entry of IFD0 or the Exif IFD to exifShot.
void DecodeExifEntry(PhotoFile& photo, IfdEntry entry);

// Whether the reader acts on an entry of IFD0 or the Exif IFD with this tag. Tested in the
// loop over the entries, so that one passed over costs only its test.
bool IsExifTagActedOn(std::uint16_t tag)
{
    return tag == TagFocalLength || tag == TagFNumber || tag == TagMakerNote;
}

// Passes every entry of `block` that the reader acts on, in file order, to DecodeExifEntry.
void DecodeExifEntries(PhotoFile& photo, IfdBlock block);

// The RATIONAL at the entry's TIFF offset as numerator x scale / denominator in 32 bits, cut to
// `fieldBits` (8 or 16); all ones of that width for a zero denominator. False when it cannot
// be read.
bool ReadScaledRational(PhotoFile& photo, IfdEntry entry, std::uint32_t scale,
                        std::uint8_t fieldBits, std::uint16_t* value);

// Reads the camera's maker note, an IFD at `tiffOffset`, into exifShot.subjectDistance.
void ReadMakerNote(PhotoFile& photo, std::uint32_t tiffOffset);
void DecodeMakerNoteEntry(PhotoFile& photo, IfdEntry entry);

// Steps 2 to 7 of a photo's read, with the file open; the caller closes it.
bool ReadOpenPhoto(PhotoFile& photo)
{
    // A word that holds 0 beforehand: a file too short for the mark fails the test below.
    std::uint8_t order[2] = {0, 0};
    ReadAt(photo, TiffHeaderOffset, order, sizeof order);
    if (order[0] != IntelOrderMark || order[1] != IntelOrderMark) {
        return false;
    }

    const IfdBlock ifd0 = ReadIfd(photo, Ifd0FileOffset);
    if (ifd0.bytes == nullptr) {
        return false;
    }
    DecodeExifEntries(photo, ifd0);

    bool reached = false;
    const std::uint16_t ifd0Count = IfdEntryCount(ifd0);
    for (std::uint16_t i = 0; i < ifd0Count; ++i) {
        const IfdEntry entry = IfdBlockEntry(ifd0, i);
        if (entry.Tag() != TagExifIfdPointer) {
            continue;
        }
        // Only the first pointer counts; the sum wraps in 32 bits like every file offset here.
        const IfdBlock exifIfd = ReadIfd(photo, entry.Value() + TiffHeaderOffset);
        if (exifIfd.bytes != nullptr) {
            DecodeExifEntries(photo, exifIfd);
            ReleaseIfd(exifIfd);
            reached = true;
        }
        break;
    }
    ReleaseIfd(ifd0);
    return reached;
}

}  // namespace

bool ReadExifShot(const char* path)
{
    PhotoFile photo{};
    if (DosOpen(path, &photo.handle) != 0) {
        return false;
    }
    const bool reached = ReadOpenPhoto(photo);
    DosClose(photo.handle);
    return reached;
}

namespace {

IfdBlock ReadIfd(PhotoFile& photo, std::uint32_t fileOffset)
{
    IfdBlock block{nullptr};
    std::uint8_t countBytes[2];
    if (!ReadAt(photo, fileOffset, countBytes, sizeof countBytes)) {
        return block;
    }
    // The count is signed in the file's eyes: one with the top bit set means no entries.
    std::uint16_t count = Word(countBytes);
    if ((count & 0x8000u) != 0) {
        count = 0;
    }
    // At most 12 x 32767 bytes, so the size cannot overflow 32 bits.
    const std::uint32_t entryBytes = EntrySize * count;
    if (entryBytes > MaxEntryBytes) {
        return block;
    }
    auto* bytes = static_cast<std::uint8_t*>(HeapAllocate(2 + entryBytes));
    if (bytes == nullptr) {
        return block;
    }
    bytes[0] = static_cast<std::uint8_t>(count);
    bytes[1] = static_cast<std::uint8_t>(count >> 8);
    // The entries follow the count, so the read goes on where the count's read stopped.
    if (entryBytes != 0 && !Read(photo, bytes + 2, static_cast<std::uint16_t>(entryBytes))) {
        HeapRelease(bytes);
        return block;
    }
    block.bytes = bytes;
    return block;
}

void ReleaseIfd(IfdBlock block)
{
    HeapRelease(block.bytes);
}

std::uint16_t IfdEntryCount(IfdBlock block)
{
    return Word(block.bytes);
}

IfdEntry IfdBlockEntry(IfdBlock block, std::uint16_t index)
{
    return IfdEntry{block.bytes + 2 + EntrySize * index};
}

void DecodeExifEntries(PhotoFile& photo, IfdBlock block)
{
    const std::uint16_t count = IfdEntryCount(block);
    for (std::uint16_t i = 0; i < count; ++i) {
        const IfdEntry entry = IfdBlockEntry(block, i);
        if (IsExifTagActedOn(entry.Tag())) {
            DecodeExifEntry(photo, entry);
        }
    }
}

void DecodeExifEntry(PhotoFile& photo, IfdEntry entry)
{
    std::uint16_t value = 0;
    const std::uint16_t tag = entry.Tag();
    if (tag == TagFocalLength) {
        if (ReadScaledRational(photo, entry, 100, 16, &value)) {
            exifShot.focalLength = value;
        }
    } else if (tag == TagFNumber) {
        if (ReadScaledRational(photo, entry, 10, 8, &value)) {
            exifShot.fNumber = static_cast<std::uint8_t>(value);
        }
    } else if (tag == TagMakerNote) {
        // The maker note read just before would give the distance it gave.
        if (photo.makerNoteRead && entry.Value() == photo.lastMakerNote) {
            return;
        }
        photo.makerNoteRead = true;
        photo.lastMakerNote = entry.Value();
        ReadMakerNote(photo, entry.Value());
    }
}

bool ReadScaledRational(PhotoFile& photo, IfdEntry entry, std::uint32_t scale,
                        std::uint8_t fieldBits, std::uint16_t* value)
{
    std::uint8_t bytes[8];
    if (!ReadAt(photo, entry.Value() + TiffHeaderOffset, bytes, sizeof bytes)) {
        return false;
    }
    const std::uint32_t numerator = Long(bytes);
    const std::uint32_t denominator = Long(bytes + 4);
    const std::uint32_t fieldMask = (static_cast<std::uint32_t>(1) << fieldBits) - 1;
    if (denominator == 0) {
        *value = static_cast<std::uint16_t>(fieldMask);
        return true;
    }
    // The product wraps modulo 2^32 before the division, as the camera's own arithmetic does.
    const std::uint32_t product = numerator * scale;
    *value = static_cast<std::uint16_t>(product / denominator & fieldMask);
    return true;
}

void ReadMakerNote(PhotoFile& photo, std::uint32_t tiffOffset)
{
    const IfdBlock block = ReadIfd(photo, tiffOffset + TiffHeaderOffset);
    if (block.bytes == nullptr) {
        return;
    }
    const std::uint16_t count = IfdEntryCount(block);
    for (std::uint16_t i = 0; i < count; ++i) {
        const IfdEntry entry = IfdBlockEntry(block, i);
        if (entry.Tag() == TagShotData) {
            DecodeMakerNoteEntry(photo, entry);
        }
    }
    ReleaseIfd(block);
}

void DecodeMakerNoteEntry(PhotoFile& photo, IfdEntry entry)
{
    // The record read just before would give the distance it gave.
    if (photo.recordRead && entry.Value() == photo.lastRecord) {
        return;
    }
    photo.recordRead = true;
    photo.lastRecord = entry.Value();
    // The record's type and count are not examined: a shorter record yields what follows it.
    std::uint8_t bytes[2];
    if (ReadAt(photo, entry.Value() + TiffHeaderOffset + SubjectDistanceOffset, bytes, sizeof bytes)) {
        exifShot.subjectDistance = Word(bytes);
    }
}

}  // namespace
