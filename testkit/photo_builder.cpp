/*
 * Changes chosen fields of a generated photo in place, so the file keeps its length. Positions are
 * worked out from the same IFD list that the photo is laid out from, so both steps need the list
 * unchanged. Bytes are reached through at(), which throws past the end of the file.
 */
#include "testkit/photo_builder.h"

#include <stdexcept>

namespace test {

std::size_t IfdFileOffset(const std::vector<tools::TiffIfd>& ifds, std::size_t ifd)
{
    return TiffHeaderFileOffset + tools::TiffIfdOffsets(ifds).at(ifd);
}

std::size_t EntryIndex(const tools::TiffIfd& ifd, std::uint16_t tag)
{
    for (std::size_t i = 0; i < ifd.entries.size(); ++i) {
        if (ifd.entries[i].tag == tag) {
            return i;
        }
    }
    throw std::logic_error("no such tag in the fixture");
}

std::size_t EntryFileOffset(const std::vector<tools::TiffIfd>& ifds, std::size_t ifd, std::uint16_t tag)
{
    // Two bytes of entry count precede the 12-byte entries: index 3 starts 2 + 36 = 38 bytes into
    // the IFD.
    return IfdFileOffset(ifds, ifd) + 2 + 12 * EntryIndex(ifds.at(ifd), tag);
}

void EraseTag(tools::TiffIfd& ifd, std::uint16_t tag)
{
    // Later entries move up by one, so offsets worked out before the erasure no longer hold.
    ifd.entries.erase(ifd.entries.begin() + static_cast<std::ptrdiff_t>(EntryIndex(ifd, tag)));
}

std::uint16_t WordAt(const Bytes& file, std::size_t at)
{
    return static_cast<std::uint16_t>(file.at(at) | file.at(at + 1) << 8);
}

std::uint32_t LongAt(const Bytes& file, std::size_t at)
{
    // The high word is widened before the shift; as an int, 0x8000 would reach the sign bit.
    return static_cast<std::uint32_t>(WordAt(file, at)) | static_cast<std::uint32_t>(WordAt(file, at + 2)) << 16;
}

void PutWord(Bytes& file, std::size_t at, std::uint16_t value)
{
    file.at(at) = static_cast<std::uint8_t>(value);
    file.at(at + 1) = static_cast<std::uint8_t>(value >> 8);
}

void PutLong(Bytes& file, std::size_t at, std::uint32_t value)
{
    PutWord(file, at, static_cast<std::uint16_t>(value));
    PutWord(file, at + 2, static_cast<std::uint16_t>(value >> 16));
}

std::uint32_t SizeOf(const Bytes& file)
{
    return static_cast<std::uint32_t>(file.size());
}

Bytes WithEntryValue(const std::vector<tools::TiffIfd>& ifds, std::size_t ifd, std::uint16_t tag,
                     const std::function<std::uint32_t(const Bytes&)>& value)
{
    Bytes file = tools::BarePhoto(ifds);
    // The value field follows tag (2), type (2) and count (4), hence 8; the callback sees the
    // photo before this change.
    PutLong(file, EntryFileOffset(ifds, ifd, tag) + 8, value(file));
    return file;
}

Bytes WithEntryCount(const std::vector<tools::TiffIfd>& ifds, std::size_t ifd, std::uint16_t count)
{
    Bytes file = tools::BarePhoto(ifds);
    PutWord(file, IfdFileOffset(ifds, ifd), count);
    return file;
}

tools::CameraShot Shot(tools::Rational focal, tools::Rational fNumber, std::uint16_t distanceCm)
{
    tools::CameraShot shot;
    shot.focalLength = focal;
    shot.fNumber = fNumber;
    shot.subjectDistanceCm = distanceCm;
    return shot;
}

}  // namespace test
