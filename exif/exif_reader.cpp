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

// One 12-byte IFD entry, decoded from the file's little-endian bytes.
struct IfdEntry {
    std::uint16_t tag;
    std::uint16_t type;   // not examined
    std::uint32_t count;  // not examined
    std::uint32_t value;  // for every tag the reader acts on, a TIFF offset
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
void DecodeExifEntry(std::uint16_t file, const IfdEntry& entry);

// The RATIONAL at the entry's TIFF offset as numerator x scale / denominator in 32 bits, cut to
// `fieldBits` (8 or 16); all ones of that width for a zero denominator. False when it cannot
// be read.
bool ReadScaledRational(std::uint16_t file, const IfdEntry& entry, std::uint32_t scale,
                        std::uint8_t fieldBits, std::uint16_t* value);

// Reads the camera's maker note, an IFD at `tiffOffset`, into exifShot.subjectDistance.
void ReadMakerNote(std::uint16_t file, std::uint32_t tiffOffset);
void DecodeMakerNoteEntry(std::uint16_t file, const IfdEntry& entry);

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
    const std::uint16_t ifd0Count = IfdEntryCount(ifd0);
    for (std::uint16_t i = 0; i < ifd0Count; ++i) {
        DecodeExifEntry(file, IfdBlockEntry(ifd0, i));
    }

    bool reached = false;
    for (std::uint16_t i = 0; i < ifd0Count; ++i) {
        const IfdEntry entry = IfdBlockEntry(ifd0, i);
        if (entry.tag != TagExifIfdPointer) {
            continue;
        }
        // Only the first pointer counts; the sum wraps in 32 bits like every file offset here.
        const IfdBlock exifIfd = ReadIfd(file, entry.value + TiffHeaderOffset);
        if (exifIfd.bytes != nullptr) {
            const std::uint16_t exifCount = IfdEntryCount(exifIfd);
            for (std::uint16_t j = 0; j < exifCount; ++j) {
                DecodeExifEntry(file, IfdBlockEntry(exifIfd, j));
            }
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
    const std::uint8_t* bytes = block.bytes + 2 + EntrySize * index;
    IfdEntry entry;
    entry.tag = Word(bytes);
    entry.type = Word(bytes + 2);
    entry.count = Long(bytes + 4);
    entry.value = Long(bytes + 8);
    return entry;
}

void DecodeExifEntry(std::uint16_t file, const IfdEntry& entry)
{
    std::uint16_t value = 0;
    if (entry.tag == TagFocalLength) {
        if (ReadScaledRational(file, entry, 100, 16, &value)) {
            exifShot.focalLength = value;
        }
    } else if (entry.tag == TagFNumber) {
        if (ReadScaledRational(file, entry, 10, 8, &value)) {
            exifShot.fNumber = static_cast<std::uint8_t>(value);
        }
    } else if (entry.tag == TagMakerNote) {
        ReadMakerNote(file, entry.value);
    }
}

bool ReadScaledRational(std::uint16_t file, const IfdEntry& entry, std::uint32_t scale,
                        std::uint8_t fieldBits, std::uint16_t* value)
{
    std::uint8_t bytes[8];
    if (!ReadAt(file, entry.value + TiffHeaderOffset, bytes, sizeof bytes)) {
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
        DecodeMakerNoteEntry(file, IfdBlockEntry(block, i));
    }
    ReleaseIfd(block);
}

void DecodeMakerNoteEntry(std::uint16_t file, const IfdEntry& entry)
{
    if (entry.tag != TagShotData) {
        return;
    }
    // The record's type and count are not examined: a shorter record yields what follows it.
    std::uint8_t bytes[2];
    if (ReadAt(file, entry.value + TiffHeaderOffset + SubjectDistanceOffset, bytes, sizeof bytes)) {
        exifShot.subjectDistance = Word(bytes);
    }
}

}  // namespace
