// What the photo reader must make of a file, worked out from its rules alone, on the file's bytes
// in memory: the fuzz target holds the reader to it for every input, the reader's tests hold it
// to their tables, and the tests and the benchmark convert other readers' rationals by its rule.
//
// It is written apart from the reader and as plainly as the rules read: every offset is formed
// in 32 bits with the carry, every value is read in one piece that must lie wholly inside the
// file, and an IFD block is had only while the program's heap still has room for it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "exif/exif_reader.h"
#include "platform/heap.h"

namespace test {

struct ExpectedShot {
    std::uint16_t focalLength = 0;
    std::uint8_t fNumber = 0;
    std::uint16_t subjectDistance = 0;
};

// A RATIONAL as the reader stores it: numerator x scale / denominator in 32 bits (the product
// wraps), cut to the field's `mask`; all ones of the field for a zero denominator.
inline std::uint32_t ScaledRational(std::uint32_t numerator, std::uint32_t denominator, std::uint32_t scale,
                                    std::uint32_t mask)
{
    if (denominator == 0) {
        return mask;
    }
    return static_cast<std::uint32_t>(numerator * scale) / denominator & mask;
}

// The fields' scales and widths.
constexpr std::uint32_t FocalLengthScale = 100;
constexpr std::uint32_t FocalLengthMask = 0xFFFF;
constexpr std::uint32_t FNumberScale = 10;
constexpr std::uint32_t FNumberMask = 0xFF;

// How far the reader's bounds reach: Bounded is the reader as it is; Unbounded is every entry
// read as often as it comes, with no limit on reads, which gives the same values for every file
// that takes no more than the reader's ExifReadsPerPhoto reads that way.
enum class ReadBounds { Bounded, Unbounded };

class ExifRules {
public:
    ExifRules(const std::uint8_t* bytes, std::size_t size, ReadBounds bounds = ReadBounds::Bounded)
        : bytes_(bytes), size_(size), bounded_(bounds == ReadBounds::Bounded)
    {
    }

    // Applies the photo to `shot` as the reader must; true when the Exif IFD was reached.
    bool Read(ExpectedShot* shot)
    {
        shot_ = shot;
        live_ = 0;
        reads_ = 0;
        lastMakerNote_.reset();
        lastRecord_.reset();
        const std::optional<std::uint16_t> order = ReadWord(TiffHeader);
        if (!order || *order != 0x4949) {
            return false;
        }
        const std::optional<Ifd> ifd0 = ReadIfd(Ifd0At);
        if (!ifd0) {
            return false;
        }
        for (std::uint16_t i = 0; i < ifd0->count; ++i) {
            DecodeExifEntry(Entry(*ifd0, i));
        }
        bool reached = false;
        for (std::uint16_t i = 0; i < ifd0->count; ++i) {
            const IfdEntry entry = Entry(*ifd0, i);
            if (entry.tag == 0x8769) {
                const std::optional<Ifd> exif = ReadIfd(entry.value + TiffHeader);
                if (exif) {
                    for (std::uint16_t j = 0; j < exif->count; ++j) {
                        DecodeExifEntry(Entry(*exif, j));
                    }
                    Release(*exif);
                    reached = true;
                }
                break;
            }
        }
        Release(*ifd0);
        return reached;
    }

    // The reads the last Read made, each of one piece of the file.
    unsigned Reads() const { return reads_; }

private:
    static constexpr std::uint32_t TiffHeader = 12;
    static constexpr std::uint32_t Ifd0At = 20;

    struct Ifd {
        std::uint32_t entriesAt;  // file offset of entry 0
        std::uint16_t count;
        std::uint32_t blockSize;
    };
    struct IfdEntry {
        std::uint16_t tag;
        std::uint32_t value;
    };

    // `length` bytes at `offset`, or nothing when any of them lies beyond the end.
    bool Has(std::uint32_t offset, std::uint64_t length) const
    {
        return static_cast<std::uint64_t>(offset) + length <= size_;
    }
    std::uint8_t Byte(std::uint64_t at) const { return bytes_[at]; }
    std::uint16_t WordAt(std::uint64_t at) const
    {
        return static_cast<std::uint16_t>(Byte(at) | Byte(at + 1) << 8);
    }
    std::uint32_t LongAt(std::uint64_t at) const
    {
        return static_cast<std::uint32_t>(WordAt(at)) | static_cast<std::uint32_t>(WordAt(at + 2)) << 16;
    }
    // Whether the photo has a read left for one more piece, which it then spends.
    bool TakeRead()
    {
        if (bounded_ && reads_ == ExifReadsPerPhoto) {
            return false;
        }
        ++reads_;
        return true;
    }
    std::optional<std::uint16_t> ReadWord(std::uint32_t offset)
    {
        if (!TakeRead() || !Has(offset, 2)) {
            return std::nullopt;
        }
        return WordAt(offset);
    }

    std::optional<Ifd> ReadIfd(std::uint32_t offset)
    {
        const std::optional<std::uint16_t> written = ReadWord(offset);
        if (!written) {
            return std::nullopt;
        }
        // A count with the top bit set is negative: no entries.
        const std::uint16_t count = (*written & 0x8000) != 0 ? 0 : *written;
        const std::uint32_t blockSize = 2 + 12u * count;
        if (blockSize > HeapCapacity - live_) {
            return std::nullopt;
        }
        const std::uint32_t entriesAt = offset + 2;
        if (count != 0 && (!TakeRead() || !Has(entriesAt, 12u * count))) {
            return std::nullopt;
        }
        live_ += blockSize;
        return Ifd{entriesAt, count, blockSize};
    }
    void Release(const Ifd& ifd) { live_ -= ifd.blockSize; }

    IfdEntry Entry(const Ifd& ifd, std::uint16_t index) const
    {
        const std::uint64_t at = static_cast<std::uint64_t>(ifd.entriesAt) + 12u * index;
        return IfdEntry{WordAt(at), LongAt(at + 8)};
    }

    // The RATIONAL at TIFF offset `value`, scaled and cut to the field.
    std::optional<std::uint32_t> Rational(std::uint32_t value, std::uint32_t scale, std::uint32_t mask)
    {
        const std::uint32_t offset = value + TiffHeader;
        if (!TakeRead() || !Has(offset, 8)) {
            return std::nullopt;
        }
        return ScaledRational(LongAt(offset), LongAt(static_cast<std::uint64_t>(offset) + 4), scale, mask);
    }

    void DecodeExifEntry(const IfdEntry& entry)
    {
        if (entry.tag == 0x920A) {
            if (const auto value = Rational(entry.value, FocalLengthScale, FocalLengthMask)) {
                shot_->focalLength = static_cast<std::uint16_t>(*value);
            }
        } else if (entry.tag == 0x829D) {
            if (const auto value = Rational(entry.value, FNumberScale, FNumberMask)) {
                shot_->fNumber = static_cast<std::uint8_t>(*value);
            }
        } else if (entry.tag == 0x927C) {
            // Read again right after itself, a maker note gives what it gave.
            if (bounded_ && lastMakerNote_ == entry.value) {
                return;
            }
            lastMakerNote_ = entry.value;
            ReadMakerNote(entry.value);
        }
    }

    void ReadMakerNote(std::uint32_t tiffOffset)
    {
        const std::optional<Ifd> note = ReadIfd(tiffOffset + TiffHeader);
        if (!note) {
            return;
        }
        for (std::uint16_t i = 0; i < note->count; ++i) {
            const IfdEntry entry = Entry(*note, i);
            if (entry.tag == 4 && !(bounded_ && lastRecord_ == entry.value)) {
                lastRecord_ = entry.value;
                // Word 19 of the shot-data record.
                if (const auto distance = ReadWord(entry.value + TiffHeader + 38)) {
                    shot_->subjectDistance = *distance;
                }
            }
        }
        Release(*note);
    }

    const std::uint8_t* bytes_;
    std::size_t size_;
    ExpectedShot* shot_ = nullptr;
    std::uint32_t live_ = 0;  // heap bytes held by the blocks alive now
    bool bounded_;
    unsigned reads_ = 0;
    // The TIFF offsets of the maker note and of the shot-data record read last.
    std::optional<std::uint32_t> lastMakerNote_;
    std::optional<std::uint32_t> lastRecord_;
};

}  // namespace test
