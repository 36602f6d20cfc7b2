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

// The most reads a photo gets. A camera's photo takes about ten; a file whose entries point
// again and again at other maker notes, each with hundreds of records, would take as many as
// their product. Past them a read fails, as one beyond the end of the file does.
constexpr std::uint16_t ExifReadsPerPhoto = 128;

// Reads the photo at `path` (a NUL-terminated DOS path) into exifShot. True when the Exif IFD
// was reached and decoded.
bool ReadExifShot(const char* path);
