// The confined walk: a name of the card's host folder opened without ever leaving the card,
// whatever changes on the host while the program runs. Every name is opened relative to the
// descriptor of the folder before it, starting from one descriptor of the card folder, and without
// following a link; a link is followed by reading it and opening its target the same way, name by
// name from the card folder or from the link's own folder, so that ".." stops at the card and an
// absolute target counts only where it spells the card folder's own path. sim::HostFolder
// (sim/card/host_folder.h) indexes the folders it reaches so.
#pragma once

#include <sys/stat.h>

#include <memory>
#include <string>
#include <vector>

#include "sim/card/descriptor.h"

namespace sim {

// What opening a name inside the card reached.
struct Reached {
    Descriptor fd;
    struct stat info {};
    std::vector<std::string> chain;  // host names from the card folder to it, links resolved
    bool linked = false;             // a link was followed on the way
    int error = 0;                   // errno of an open that the host refused
};

// What the lookups of one call of the card (a listing, an open) have resolved so far: the
// folders on their way and where each link they followed led, with the links that took. A card
// can hold links that each walk far (40 links of 4,000 bytes each) and share the way, or go
// round in loops; with the cache a listing follows each link and walks each folder once, as
// the system's own lookups take them from its cache, and a loop is known when it is met again.
// A call keeps one only while it runs: what the host changes between two calls is seen.
struct WalkCache {
    WalkCache();
    ~WalkCache();
    WalkCache(const WalkCache&) = delete;
    WalkCache& operator=(const WalkCache&) = delete;

    struct Entries;
    std::unique_ptr<Entries> entries;
};

// The card folder for a walk inside it: its descriptor and its own path, as absolute links may
// spell it; and the cache of the call the walk is part of, if it has one.
struct CardRoot {
    int root = -1;
    const std::vector<std::vector<std::string>>* spellings = nullptr;
    WalkCache* cache = nullptr;
};

// A host path by its names, with "." and empty names (from "//") dropped; a path that ends in a
// separator or "." keeps a last ".": it names a folder.
std::vector<std::string> NamesOf(const std::string& path);

// Opens `name` in the folder `folder` (at `chain`, host names from the card folder) with
// `flags`, never leaving the card: each name is opened relative to the folder before it without
// following a link, and a link met on the way is read and its target followed the same way.
// A lookup follows at most 40 links, each of fewer than 4,096 bytes (the system's own limits),
// and costs what the text it follows costs, plus one opening of each folder above `folder` where
// ".." climbs there; with the call's cache, what an earlier lookup of the call walked costs one
// look in it. A card given up (sim/card/card_stop.h) ends every lookup with nothing reached.
Reached OpenInsideCard(const CardRoot& card, int folder, const std::vector<std::string>& chain,
                       const std::string& name, int flags);

// Opens for reading the plain file that `named` found (with O_PATH) as `name` of `folder`: only
// a file known to be a plain file is opened, since opening a device or a pipe can do things of
// its own. Through /proc, the file named is the file opened, whatever is put in its place
// meanwhile. Without it, the name is looked up again, without waiting should it be a pipe by then,
// and kept only if it is still the file checked. On failure errno says why.
Descriptor OpenForReading(const CardRoot& card, int folder, const std::vector<std::string>& chain,
                          const std::string& name, const Reached& named);

}  // namespace sim
