/*
 * Runs the program's photo reader on a card folder of the host. Read seeds the global exifShot,
 * calls the reader, then gathers its result, the global and the counts of open files and live
 * blocks. The folder rig adds a temporary card and one trace that card and heap share.
 */
#include "testkit/reader_rig.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace test {

namespace fs = std::filesystem;

ReaderRig::ReaderRig(const fs::path& card, sim::Trace* trace)
    : card_(card, trace), heap_(trace), cardScope_(card_), heapScope_(heap_)
{
}

ReaderRun ReaderRig::Read(const std::string& dosPath, const ExifShot& before)
{
    exifShot = before;
    ReaderRun run;
    run.reached = ReadExifShot(dosPath.c_str());
    run.shot = exifShot;
    run.openFiles = card_.OpenFiles();
    run.liveBlocks = heap_.LiveBlocks();
    return run;
}

// Members are built in declaration order: the folder and the trace must exist before the rig that
// takes them.
PhotoFolderRig::PhotoFolderRig(const std::string& prefix) : folder_(prefix), rig_(folder_.Path(), &trace_)
{
    fs::create_directories(folder_.Path() / "DCIM" / "100CANON");
}

std::string PhotoFolderRig::DosPath(int imageNumber)
{
    char path[40];
    std::snprintf(path, sizeof path, "d:\\DCIM\\100CANON\\img_%04d.jpg", imageNumber);
    return path;
}

void PhotoFolderRig::Write(int imageNumber, const tools::Bytes& photo) const
{
    char name[16];
    // Four digits are a minimum: 7 gives IMG_0007.JPG, and 16 bytes hold up to seven digits with
    // the terminator.
    std::snprintf(name, sizeof name, "IMG_%04d.JPG", imageNumber);
    folder_.Write(fs::path("DCIM") / "100CANON" / name, photo);
}

ReaderRun PhotoFolderRig::Read(int imageNumber, const ExifShot& before)
{
    trace_.Clear();
    return rig_.Read(DosPath(imageNumber), before);
}

std::vector<CardPhoto> PhotosOf(const fs::path& card)
{
    std::vector<CardPhoto> photos;
    std::error_code error;
    // Through the error code, a missing DCIM gives an empty list, and a failed step ends the walk
    // with what was found.
    for (fs::recursive_directory_iterator it(card / "DCIM", error), end; !error && it != end; it.increment(error)) {
        if (!it->is_regular_file()) {
            continue;
        }
        const fs::path& host = it->path();
        std::string name = host.filename().string();
        std::transform(name.begin(), name.end(), name.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        photos.push_back(CardPhoto{host, "d:\\DCIM\\" + host.parent_path().filename().string() + "\\" + name});
    }
    // Directory order is unspecified; sorting makes the list repeatable.
    std::sort(photos.begin(), photos.end(), [](const CardPhoto& a, const CardPhoto& b) { return a.host < b.host; });
    return photos;
}

}  // namespace test
