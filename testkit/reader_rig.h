// The photo reader on the simulated camera's storage: a card folder mounted as drive D: and the
// program's heap, answering the program's calls while the rig lives (the innermost rig answers
// when they nest), so that ReadExifShot reaches the bytes through the same DOS file services as
// on the camera.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "exif/exif_reader.h"
#include "sim/camera/active.h"
#include "sim/card/card.h"
#include "sim/native/native_heap.h"
#include "sim/camera/trace.h"
#include "testkit/temp_folder.h"
#include "tools/camera_exif.h"

namespace test {

// One read and what it left behind.
struct ReaderRun {
    bool reached = false;  // ReadExifShot's result
    ExifShot shot{};       // exifShot after the read
    std::size_t openFiles = 0;
    std::size_t liveBlocks = 0;
};

class ReaderRig {
public:
    // With a trace, the card and the heap add a line for each of their calls.
    explicit ReaderRig(const std::filesystem::path& card, sim::Trace* trace = nullptr);
    ReaderRig(const ReaderRig&) = delete;
    ReaderRig& operator=(const ReaderRig&) = delete;

    // ReadExifShot on `dosPath` with exifShot holding `before` beforehand.
    ReaderRun Read(const std::string& dosPath, const ExifShot& before = {});

    sim::Card& card() { return card_; }
    sim::NativeHeap& heap() { return heap_; }

private:
    sim::Card card_;
    sim::NativeHeap heap_;
    sim::ActiveScope<sim::Card> cardScope_;
    sim::ActiveScope<sim::NativeHeap> heapScope_;
};

// A temporary card whose photos lie in DCIM\100CANON, mounted with a heap, every call of the
// card and the heap traced.
class PhotoFolderRig {
public:
    explicit PhotoFolderRig(const std::string& prefix = "lumivard-photos");

    // The path the browser opens for photo `imageNumber` of the folder: "d:\DCIM\100CANON\img_0001.jpg".
    static std::string DosPath(int imageNumber = 1);

    // Writes IMG_nnnn.JPG, replacing what was there.
    void Write(int imageNumber, const tools::Bytes& photo) const;
    // Reads photo `imageNumber` starting from `before`, the trace cleared first.
    ReaderRun Read(int imageNumber, const ExifShot& before = {});

    const std::filesystem::path& Root() const { return folder_.Path(); }
    const std::vector<std::string>& Lines() const { return trace_.Lines(); }
    ReaderRig& rig() { return rig_; }

private:
    TempFolder folder_;
    sim::Trace trace_;
    ReaderRig rig_;
};

// One photo of a card folder: where it lies on the desktop and the path the program opens.
struct CardPhoto {
    std::filesystem::path host;
    std::string dosPath;  // "d:\DCIM\100CANON\img_0001.jpg", as the browser builds it
};

// Every plain file in the folders under `card`/DCIM, in host path order.
std::vector<CardPhoto> PhotosOf(const std::filesystem::path& card);

}  // namespace test
