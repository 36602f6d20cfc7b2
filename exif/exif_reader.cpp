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

// One absolute seek and one read of exactly `size` bytes; false unless all of them arrived.
bool ReadAt(std::uint16_t file, std::uint32_t fileOffset, std::uint8_t* buffer, std::uint16_t size)
{
    if (DosSeek(file, fileOffset) != 0) {
        return false;
    }
    std::uint16_t arrived = 0;
    return DosRead(file, buffer, size, &arrived) == 0 && arrived == size;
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

// The reader's steps, defined below ReadExifShot. `file` is an open DOS handle.

// Reads the IFD at `fileOffset` into a new block, or gives none. A count with the top bit set
// counts as 0.
IfdBlock ReadIfd(std::uint16_t file, std::uint32_t fileOffset);
void ReleaseIfd(IfdBlock block);
std::uint16_t IfdEntryCount(IfdBlock block);
IfdEntry IfdBlockEntry(IfdBlock block, std::uint16_t index);

// Applies a FocalLength, FNumber or MakerNote entry of IFD0 or the Exif IFD to exifShot.
void DecodeExifEntry(std::uint16_t file, IfdEntry entry);

// Whether the reader acts on an entry of IFD0 or the Exif IFD with this tag. Tested in the
// loop over the entries, so that one passed over costs only its test.
bool IsExifTagActedOn(std::uint16_t tag)
{
    return tag == TagFocalLength || tag == TagFNumber || tag == TagMakerNote;
}

// Passes every entry of `block` that the reader acts on, in file order, to DecodeExifEntry.
void DecodeExifEntries(std::uint16_t file, IfdBlock block);

// The RATIONAL at the entry's TIFF offset as numerator x scale / denominator in 32 bits, cut to
// `fieldBits` (8 or 16); all ones of that width for a zero denominator. False when it cannot
// be read.
bool ReadScaledRational(std::uint16_t file, IfdEntry entry, std::uint32_t scale,
                        std::uint8_t fieldBits, std::uint16_t* value);

// Reads the camera's maker note, an IFD at `tiffOffset`, into exifShot.subjectDistance.
void ReadMakerNote(std::uint16_t file, std::uint32_t tiffOffset);
void DecodeMakerNoteEntry(std::uint16_t file, IfdEntry entry);

// Steps 2 to 7 of a photo's read, with the file open; the caller closes it.
bool ReadOpenPhoto(std::uint16_t file)
{
    // A word that holds 0 beforehand: a file too short for the mark fails the test below.
    std::uint8_t order[2] = {0, 0};
    if (DosSeek(file, TiffHeaderOffset) == 0) {
        std::uint16_t arrived = 0;
        DosRead(file, order, sizeof order, &arrived);
    }
    if (order[0] != IntelOrderMark || order[1] != IntelOrderMark) {
        return false;
    }

    const IfdBlock ifd0 = ReadIfd(file, Ifd0FileOffset);
    if (ifd0.bytes == nullptr) {
        return false;
    }
    DecodeExifEntries(file, ifd0);

    bool reached = false;
    const std::uint16_t ifd0Count = IfdEntryCount(ifd0);
    for (std::uint16_t i = 0; i < ifd0Count; ++i) {
        const IfdEntry entry = IfdBlockEntry(ifd0, i);
        if (entry.Tag() != TagExifIfdPointer) {
            continue;
        }
        // Only the first pointer counts; the sum wraps in 32 bits like every file offset here.
        const IfdBlock exifIfd = ReadIfd(file, entry.Value() + TiffHeaderOffset);
        if (exifIfd.bytes != nullptr) {
            DecodeExifEntries(file, exifIfd);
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
    std::uint16_t file = 0;
    if (DosOpen(path, &file) != 0) {
        return false;
    }
    const bool reached = ReadOpenPhoto(file);
    DosClose(file);
    return reached;
}

namespace {

IfdBlock ReadIfd(std::uint16_t file, std::uint32_t fileOffset)
{
    IfdBlock block{nullptr};
    std::uint8_t countBytes[2];
    if (!ReadAt(file, fileOffset, countBytes, sizeof countBytes)) {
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
    if (entryBytes != 0) {
        std::uint16_t arrived = 0;
        const auto wanted = static_cast<std::uint16_t>(entryBytes);
        if (DosRead(file, bytes + 2, wanted, &arrived) != 0 || arrived != wanted) {
            HeapRelease(bytes);
            return block;
        }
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

void DecodeExifEntries(std::uint16_t file, IfdBlock block)
{
    const std::uint16_t count = IfdEntryCount(block);
    for (std::uint16_t i = 0; i < count; ++i) {
        const IfdEntry entry = IfdBlockEntry(block, i);
        if (IsExifTagActedOn(entry.Tag())) {
            DecodeExifEntry(file, entry);
        }
    }
}

void DecodeExifEntry(std::uint16_t file, IfdEntry entry)
{
    std::uint16_t value = 0;
    const std::uint16_t tag = entry.Tag();
    if (tag == TagFocalLength) {
        if (ReadScaledRational(file, entry, 100, 16, &value)) {
            exifShot.focalLength = value;
        }
    } else if (tag == TagFNumber) {
        if (ReadScaledRational(file, entry, 10, 8, &value)) {
            exifShot.fNumber = static_cast<std::uint8_t>(value);
        }
    } else if (tag == TagMakerNote) {
        ReadMakerNote(file, entry.Value());
    }
}

bool ReadScaledRational(std::uint16_t file, IfdEntry entry, std::uint32_t scale,
                        std::uint8_t fieldBits, std::uint16_t* value)
{
    std::uint8_t bytes[8];
    if (!ReadAt(file, entry.Value() + TiffHeaderOffset, bytes, sizeof bytes)) {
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

void ReadMakerNote(std::uint16_t file, std::uint32_t tiffOffset)
{
    const IfdBlock block = ReadIfd(file, tiffOffset + TiffHeaderOffset);
    if (block.bytes == nullptr) {
        return;
    }
    const std::uint16_t count = IfdEntryCount(block);
    for (std::uint16_t i = 0; i < count; ++i) {
        const IfdEntry entry = IfdBlockEntry(block, i);
        if (entry.Tag() == TagShotData) {
            DecodeMakerNoteEntry(file, entry);
        }
    }
    ReleaseIfd(block);
}

void DecodeMakerNoteEntry(std::uint16_t file, IfdEntry entry)
{
    // The record's type and count are not examined: a shorter record yields what follows it.
    std::uint8_t bytes[2];
    if (ReadAt(file, entry.Value() + TiffHeaderOffset + SubjectDistanceOffset, bytes, sizeof bytes)) {
        exifShot.subjectDistance = Word(bytes);
    }
}

}  // namespace
