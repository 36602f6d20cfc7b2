// Reads the focal length, F-number and subject distance from a photo's Exif block, in the
// layout that the camera writes: the Exif segment right behind the start-of-image marker, Intel
// byte order, and the camera's maker note.
#pragma once

#include <cstdint>

struct ExifShot {
    std::uint16_t focalLength;      // 0.01 mm
    std::uint8_t fNumber;           // 0.1
    std::uint16_t subjectDistance;  // cm
};

// The values last read; a read changes only the fields whose tags it finds.
extern ExifShot exifShot;

// Reads the photo at `path` (a NUL-terminated DOS path) into exifShot. True when the Exif IFD
// was reached and decoded.
bool ReadExifShot(const char* path);

// The reader's own steps, declared here so that tests can reach each one. `file` is an open DOS
// handle.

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
