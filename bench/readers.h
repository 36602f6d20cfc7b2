// The three ways of reading a photo's focal length, F-number and maker-note subject distance that
// the benchmarks compare: the program's own reader through the simulated card, exiv2 and
// libexif. Each gives the values in the program's units, so that they can be checked against
// one another before they are timed.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace sim {
class Card;
class Heap;
class Trace;
}  // namespace sim

namespace bench {

// The three values in the program's units: 0.01 mm, 0.1 and cm. An empty field is a tag that
// the reader did not find.
struct ShotValues {
    std::optional<std::uint32_t> focalLength;
    std::optional<std::uint32_t> fNumber;
    std::optional<std::uint32_t> subjectDistance;
};

// One photo of a card folder: where it lies on the desktop and the path the program opens.
struct Photo {
    std::filesystem::path host;
    std::string dosPath;  // "d:\DCIM\100CANON\img_0001.jpg", as the browser builds it
};

// Every photo under `card`/DCIM, in path order.
std::vector<Photo> PhotosOf(const std::filesystem::path& card);

// Writes a card of `photos` photos to `folder` with the card maker. False when it fails.
bool MakeCard(const std::filesystem::path& folder, int photos);

// Writes a card of `photos` photos that are all the camera's own file `sample`, spread over 8
// folders as the card maker spreads its photos (hard links where the file system allows, so
// that a large photo costs its space once). False when it fails.
bool MakeCardOf(const std::filesystem::path& folder, const std::filesystem::path& sample, int photos);

// The program's reader, ReadExifShot, with a card mounted at `card` and a heap answering it.
// The mount and the heap stay active while the object lives.
class ThisReader {
public:
    // With a trace, the card adds a line for each of its calls.
    explicit ThisReader(const std::filesystem::path& card, sim::Trace* trace = nullptr);
    ~ThisReader();
    ThisReader(const ThisReader&) = delete;
    ThisReader& operator=(const ThisReader&) = delete;

    // Reads the photo as the browser does. The program's record keeps a value that a photo
    // lacks, so for checking the values the record is cleared first and a field that stayed 0
    // counts as not found.
    ShotValues Read(const Photo& photo);
    // The same read without clearing or converting: what the browser's drawing costs.
    bool ReadOnly(const Photo& photo);

    sim::Card& card();
    sim::Heap& heap();

private:
    struct Mounted;
    std::unique_ptr<Mounted> mounted_;
};

ShotValues ReadWithExiv2(const Photo& photo);
ShotValues ReadWithLibexif(const Photo& photo);

// A value as the program stores it: numerator x scale / denominator in 32 bits, cut to `bits`,
// all ones for a zero denominator.
std::uint32_t Scaled(std::uint32_t numerator, std::uint32_t denominator, std::uint32_t scale,
                     unsigned bits);

}  // namespace bench
