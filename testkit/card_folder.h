// A card that a test builds: a folder of the tests' own to mount as drive D:, with a folder
// beside it that is not on the card, for what must stay out of the program's reach; and the
// card mounted for as long as an object lives.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "sim/camera/trace.h"
#include "sim/card/card.h"
#include "sim/camera/active.h"
#include "testkit/temp_folder.h"
#include "tools/camera_exif.h"

namespace test {

class CardFolder {
public:
    explicit CardFolder(const std::string& prefix = "lumivard-card");

    std::filesystem::path Card() const { return base_.Path() / "card"; }
    std::filesystem::path Outside() const { return base_.Path() / "outside"; }

    // A file holding `bytes` at `path`: below the card folder when relative, where it says when
    // absolute; its folders are made as needed.
    std::filesystem::path File(const std::filesystem::path& path, const std::string& bytes = "photo") const;
    std::filesystem::path File(const std::filesystem::path& path, const tools::Bytes& bytes) const;
    // A folder at `path`, with the folders above it, read as File reads it.
    std::filesystem::path Folder(const std::filesystem::path& path) const;
    // A photo of the camera's at `distanceCm`, so that the screen tells which one was read.
    std::filesystem::path Photo(const std::filesystem::path& path, std::uint16_t distanceCm = 300) const;

private:
    std::filesystem::path Place(const std::filesystem::path& path) const;

    TempFolder base_;
};

// The card folder `root` mounted as drive D: while the object lives; the newest mount answers
// the program's DOS calls when mounts nest.
class MountedCard {
public:
    explicit MountedCard(const std::filesystem::path& root, sim::Trace* trace = nullptr)
        : card_(root, trace), scope_(card_)
    {
    }
    MountedCard(const MountedCard&) = delete;
    MountedCard& operator=(const MountedCard&) = delete;

    sim::Card& card() { return card_; }

private:
    sim::Card card_;
    sim::ActiveScope<sim::Card> scope_;
};

// A card that takes seconds to list however a listing is made: DCIM\100CANON holds 10,000
// photos by links whose targets are each 4,000 bytes of "a/../", every name of which a lookup
// walks. For tests of what answers while the program waits on the card. 40 MB of links.
void WriteSlowToListCard(const std::filesystem::path& card);

// Through the program's DOS calls, on the card mounted now: every name that a search returns, to
// its end; and the first 256 bytes of a file, or "<not opened>".
std::vector<std::string> SearchAll(const char* pattern, std::uint16_t attributes);
std::string ReadWhole(const char* path);

}  // namespace test
