// Drive D: under DOSBox: what the simulated card shows of the card folder, written into a
// hard-disk image of one FAT16 partition that DOSBox mounts with IMGMOUNT. DOSBox never sees a
// host folder of the user's: its own FAT code answers the program's searches and reads from
// the image, as DOS answers them from a real card.
//
// The image is read from the card the way the program reads it, through sim::Card's DOS calls:
// every folder listed with FindFirst/FindNext, every file copied with Open/Read. So D: holds the
// names, 8.3 aliases, attributes, times, sizes and order that lumivard shows, and nothing that
// the card hides (links that lead out of the card, the second of two names that differ only in
// case, pipes and devices): the card's rules, and no second set of them. Each folder's entries
// are written in the card's order, the order in which a FAT folder's search then returns them.
//
// Three things a FAT drive cannot have are left out, where lumivard would still show them: a
// folder whose path below D: ("\DCIM\100CANON") is longer than the 64 characters DOS can name;
// in the root, entries beyond the 65,520 a FAT16 root holds; and a folder that the card reaches
// again through a link (back to a folder above it, or beside it), which a FAT folder cannot
// hold a second time and a link back would have hold itself without end: each host folder is
// on D: once, where the listing first meets it. A file that the host would not let be
// read is on D: with the bytes that could be read, which may be none.
//
// The layout: a master boot record with one partition from sector 63, on a disk of 16 heads and
// 63 sectors a track (the geometry IMGMOUNT's -size 512,63,16,CYLINDERS gives); FAT16 with two
// FATs and a root of at least 512 entries; each folder and each file in clusters of its own,
// one after another in the order listed. The clusters are the smallest (512 bytes to 32 KB)
// that hold the card in at most 65,524 of them; never fewer than 4,096 are made, fewer than
// 4,085 would be read as FAT12; the disk is never smaller than 8 cylinders (4 MB), as DOSBox
// takes a smaller image for a floppy disk. What is never written is a hole of a sparse file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

namespace sim {

struct CardImage {
    std::uint32_t cylinders = 0;  // of 16 heads and 63 sectors of 512 bytes, for IMGMOUNT's -size
    std::uint32_t clusterBytes = 0;
    std::uint64_t folders = 0;    // below the root
    std::uint64_t files = 0;
    std::uint64_t fileBytes = 0;  // the bytes copied into the files
};

// Writes the image of the card folder `card` to `image`, a path where nothing is yet. False with
// one line in `error` for a card that a FAT16 partition cannot hold, a file that cannot be
// written, when `stopped` (asked between files and between pieces of a file) says to stop, or
// when `room` (asked once the card is listed, with the most bytes the image will take on disk,
// before anything is written) says there is none.
bool WriteCardImage(const std::filesystem::path& card, const std::filesystem::path& image,
                    const std::function<bool()>& stopped, CardImage* written, std::string* error,
                    const std::function<bool(std::uint64_t bytes, std::string* error)>& room = {});

}  // namespace sim
