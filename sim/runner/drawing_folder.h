// --screenshots DIR: every drawing as a PNG file of its own, 0001.png, 0002.png, ... in the
// order the program presented them. Written whole or not at all, as the runners' other outputs:
// the files go into a folder of the run's own beside DIR (.DIR.XXXXXX), which takes DIR's place
// when the run ends well; a run that fails or is ended by a signal leaves DIR as it was. DIR
// must be new or empty, so that the folder holds this run's drawings and nothing else.
#pragma once

#include <climits>
#include <cstddef>
#include <string>

#include "sim/camera/display_memory.h"

namespace sim {

class DrawingFolder {
public:
    DrawingFolder() = default;
    ~DrawingFolder();
    DrawingFolder(const DrawingFolder&) = delete;
    DrawingFolder& operator=(const DrawingFolder&) = delete;

    // Checks DIR and makes the folder of the run's own beside it. False with one line.
    bool Open(const std::string& path, std::string* error);
    bool IsOpen() const { return folderFd_ >= 0; }

    // The next drawing's file; a failure is kept for Commit to tell.
    void Add(const Frame& frame);
    std::size_t Count() const { return count_; }

    // Puts the drawings at DIR. False with one line, the drawings then gone.
    bool Commit(std::string* error);
    // Takes the drawings away: DIR stays as it was.
    void Discard();

private:
    static void RemoveAll(void* folder);  // as a signal handler may
    friend void DiscardDrawingFoldersAtExit();

    std::string path_;                 // as given
    int parentFd_ = -1;                // the folder DIR lies in
    int folderFd_ = -1;                // the run's own folder
    char name_[NAME_MAX + 1] = {};     // its name in parentFd_
    char target_[NAME_MAX + 1] = {};   // DIR's name there
    volatile std::size_t count_ = 0;   // files written, for the signal's cleanup
    int signalSlot_ = -1;
    std::string error_;
};

}  // namespace sim
