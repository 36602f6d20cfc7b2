// Cards that the comparisons of the other runners with the native one browse, beyond the
// built-in sample card and the real camera files: written by the test into a folder of its own,
// the same bytes every time.
#pragma once

#include <cstddef>
#include <filesystem>

namespace test {

// 63 small photos dealt round nine folders, 100CANON to 108CANON, seven to a folder. Their
// image numbers (1 to 46) are scrambled across the card, and 17 of them stand in two folders,
// so that the list is in no order that the sort could take for granted: its blocks and their
// merges all move entries, and equal numbers must keep the order the folders were found in.
// The ninth folder is found and not scanned, so the list holds 56 photos. Each photo has a
// focal length, F-number and distance of its own, so that which one is read shows.
void WriteShuffledCard(const std::filesystem::path& card);

// Photo 1 of DCIM\100CANON is a good one; photos 2 to BrokenPhotoCount() are broken each in its
// own way: another byte order, the Exif segment not first, cut short at every kind of place,
// entry counts that are negative or need more than the heap, pointers beyond the end of the
// file or wrapping round 32 bits, zero denominators, a record that runs off the end; and one
// that is good but holds its FocalLength 64 KiB into the file.
void WriteBrokenPhotosCard(const std::filesystem::path& card);
std::size_t BrokenPhotoCount();

// Image numbers of four digits with an odd first digit (1357, 3579, 5791, 7913, 9135) in two
// folders, names whose four places hold other than digits (IMG_12A4, IMG_1-34, IMG_0X12, and a
// folder A01CANON), which the camera passes over, and photo 9135, whose focal length and
// F-number lie in IFD0 alone.
void WriteNumbersAndNamesCard(const std::filesystem::path& card);
constexpr int NumbersAndNamesPhotos = 5;  // those the camera lists

// Photos at the edges of what the browser draws and reads: focal lengths so short that the
// angle lines are shallow, or leave the screen, a photo whose Exif IFD holds 300 entries, the
// values it gives among the last, one whose maker note IFD0 and the Exif IFD both name, one whose
// off-screen lines' walk meets an error term of exactly 0, a maker note of two records, and one
// that names its one record twice.
void WriteEdgeShotsCard(const std::filesystem::path& card);
constexpr int EdgeShotsPhotos = 8;

// One photo more than the browser lists, in one folder: IMG_0001 to IMG_0251.
void WriteCrowdedCard(const std::filesystem::path& card);
constexpr int CrowdedPhotos = 251;

}  // namespace test
