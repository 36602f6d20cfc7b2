// The ways of reading a photo's focal length, F-number and maker-note subject distance that the
// benchmark compares, on a card's photos: the program's own reader through the simulated card,
// its reads made as bare system calls, one 2 KiB read, exiv2 and libexif.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "testkit/exiv2_reader.h"
#include "testkit/reader_rig.h"

namespace bench {

// - This: ReadExifShot on the simulated card.
// - Floor: no reader; the program's reader's seeks and reads of each photo as bare system calls
//   (open, one pread each, close): what any reader that reads value by value this way pays at
//   least.
// - Block: no reader either; open, one pread of the first 2 KiB, close: what a reader that takes
//   the Exif block in with one read pays at least.
// - Exiv2, Libexif: the libraries, each given the photo's host path.
enum class Reader { This, Floor, Block, Exiv2, Libexif };

constexpr Reader Readers[] = {Reader::This, Reader::Floor, Reader::Block, Reader::Exiv2, Reader::Libexif};

// Its name on the command line, in benchmark names and in the system call counts; its label in
// the summary.
const char* ReaderName(Reader reader);
const char* ReaderLabel(Reader reader);
std::optional<Reader> ReaderNamed(const std::string& name);

constexpr std::uint16_t BlockBytes = 2048;

// One read that the program's reader makes of a photo: a DOS seek and read.
struct PhotoRead {
    std::uint32_t offset;
    std::uint16_t size;
};

// A card's photos, and what the summary calls them.
struct PhotoSet {
    std::string key;    // in benchmark names and in the system call counts
    std::string title;  // in the summary
    std::filesystem::path card;
    std::vector<test::CardPhoto> photos;
    // For each photo, the reads that the program's reader makes of it, in order (RecordReads).
    std::vector<std::vector<PhotoRead>> reads;
};

// The set of the photos under `card`, the program's reads of each recorded for the floor.
PhotoSet LoadSet(const std::string& key, const std::string& title, const std::filesystem::path& card);

// Reads photo `index` of the set with `reader` and gives a number made of the values, which the
// compiler must compute. For This, a test::ReaderRig on the set's card must be alive.
std::uint64_t ReadPhoto(const PhotoSet& set, std::size_t index, Reader reader);
// The same for every photo of the set, in order.
std::uint64_t ReadAll(const PhotoSet& set, Reader reader);

// The values as each of the three readers finds them.
test::ShotValues ReadWithThisReader(test::ReaderRig& rig, const test::CardPhoto& photo);
test::ShotValues ReadWithLibexif(const test::CardPhoto& photo);

// The three readers must find the same three values in every photo, or timing them means
// nothing. False, with the first photo they disagree on on standard error, when they do not.
bool ReadersAgree(const PhotoSet& set);

}  // namespace bench
