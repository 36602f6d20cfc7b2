// What a card shows of a host folder, by the rules docs/card.md gives, written from that page and
// apart from the simulated card (sim/card/), which it is held against: an image of the card
// made from the card's own view could not show a fault the view has, a listing made by these
// rules can. It covers the rules a card of the tests' own needs (names and aliases, case twins,
// links in and out, what is not a file or folder, times, "." and ".."), not every corner of them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace test {

// One entry of a folder as DOS lists it.
struct CardRulesEntry {
    std::string name;          // the FAT name, "." and ".." included
    bool folder = false;
    std::uintmax_t size = 0;   // a file's
    std::string when;          // its time of last change as DOS keeps it: "2023-11-14 22:13:20"
    std::filesystem::path host;  // what it is on the host (empty for "." and "..")
};

// One folder of the card: its path below D: ("" for the root, then "\DCIM", "\DCIM\100CANON")
// and its entries in the order a directory search returns them.
struct CardRulesFolder {
    std::string path;
    std::vector<CardRulesEntry> entries;
};

// Every folder of the card folder `card`, the root first, each followed by the folders below it
// in the order listed.
std::vector<CardRulesFolder> CardByItsRules(const std::filesystem::path& card);

// What DOSBox's D: holds of the card `cardFolder` listed as above (docs/dosbox.md): "a folder is on D: once, where the
// listing first meets it". The listing goes breadth first from the root, in each folder's
// order; a folder entry whose host folder was met before is left out, with everything below it.
std::vector<CardRulesFolder> EachFolderOnce(const std::filesystem::path& cardFolder,
                                            const std::vector<CardRulesFolder>& card);

}  // namespace test
