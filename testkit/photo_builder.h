// Photos bent byte by byte for the reader's tests: where the camera's IFDs, entries and values
// lie in a file that tools::BarePhoto lays out, and the little-endian words read and written
// there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "tools/camera_exif.h"

namespace test {

using tools::Bytes;

// Every TIFF offset counts from the TIFF header, which lies at file offset 12.
constexpr std::size_t TiffHeaderFileOffset = 12;

// The file offset of IFD `ifd` of a photo laid out from `ifds`: its entry count.
std::size_t IfdFileOffset(const std::vector<tools::TiffIfd>& ifds, std::size_t ifd);
// The index of the first entry `tag` of `ifd`; throws when there is none.
std::size_t EntryIndex(const tools::TiffIfd& ifd, std::uint16_t tag);
// The file offset of that entry's 12 bytes in IFD `ifd`.
std::size_t EntryFileOffset(const std::vector<tools::TiffIfd>& ifds, std::size_t ifd, std::uint16_t tag);
// Drops the first entry `tag`; throws when there is none.
void EraseTag(tools::TiffIfd& ifd, std::uint16_t tag);

std::uint16_t WordAt(const Bytes& file, std::size_t at);
std::uint32_t LongAt(const Bytes& file, std::size_t at);
void PutWord(Bytes& file, std::size_t at, std::uint16_t value);
void PutLong(Bytes& file, std::size_t at, std::uint32_t value);
std::uint32_t SizeOf(const Bytes& file);

// The photo of `ifds` whose entry `tag` of IFD `ifd` holds `value(file)` in its value field.
Bytes WithEntryValue(const std::vector<tools::TiffIfd>& ifds, std::size_t ifd, std::uint16_t tag,
                     const std::function<std::uint32_t(const Bytes&)>& value);

// The photo of `ifds` whose IFD `ifd` says it holds `count` entries.
Bytes WithEntryCount(const std::vector<tools::TiffIfd>& ifds, std::size_t ifd, std::uint16_t count);

// A shot of the camera's with these values and the rest as the camera writes them.
tools::CameraShot Shot(tools::Rational focal, tools::Rational fNumber, std::uint16_t distanceCm);

}  // namespace test
