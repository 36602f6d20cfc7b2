// A file that a runner writes for the user (a screenshot, a trace), written whole or not at all.
//
// A regular file (or a path where nothing is yet) is written to a temporary file beside it and
// renamed over it only when complete: a failure, or a run that ends early, leaves whatever was
// at the path as it was, and the temporary file goes (also when a signal ends the run, once
// EndCleanlyOnSignals is in place, and when the folder was moved away meanwhile: it is reached
// by a descriptor of the folder, not by its name). Anything else (a device, a FIFO, standard
// output as "-") is written to directly and never removed. Every error names the file in quotes
// and gives the system's reason.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <climits>
#include <cstddef>
#include <streambuf>
#include <string>
#include <vector>

namespace sim {

class OutputFile : public std::streambuf {
public:
    OutputFile() = default;
    ~OutputFile() override;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // What to do with the file if the process exits before Commit (a fault ends a run that
    // way): keep what was written, as for a trace, or leave the path untouched.
    enum class OnEarlyExit { Keep, Discard };

    // Opens `path` for `what` ("the trace", "the screenshot"): creates the temporary file, so
    // that a folder that cannot be written is found out now. False with one line in `error`:
    // for a file there that the user may not write (as the shell would refuse it, though its
    // folder would let the file be replaced), and for standard output ("-", /dev/stdout or any
    // other name of it) when it was closed when the runner started.
    bool Open(const std::string& path, const std::string& what, OnEarlyExit onEarlyExit,
              std::string* error);
    bool IsOpen() const { return fd_ >= 0; }

    // Whether the bytes of two open files reach one file: the same device and inode (standard
    // output's, a device's, a FIFO's, the file a temporary replaces; never the null device's,
    // which keeps nothing), or, for files not there yet, the same name in the same folder.
    bool SameTarget(const OutputFile& other) const;

    // The path as the user gave it.
    const std::string& path() const { return path_; }

    // Appends bytes; a failure is remembered and reported by Commit.
    void Write(const void* bytes, std::size_t size);

    // Flushes, closes and puts the file in place. False with one line in `error` when anything
    // could not be written; the temporary file is then removed.
    bool Commit(std::string* error);

    // Closes without putting anything in place: the path keeps what it had.
    void Discard();

protected:
    int overflow(int c) override;
    int sync() override;
    std::streamsize xsputn(const char* bytes, std::streamsize size) override;

private:
    friend void FinishOutputFilesAtExit();
    // The file descriptor for path_: standard output, a temporary file beside the file to make
    // or replace, or a device or pipe as it is.
    bool OpenTarget(std::string* error);
    bool OpenTemporary(const struct stat* replaced, std::string* error);
    bool Flush();
    void DropTemporary();
    // The signal cleanup: removes the temporary file, as a handler may.
    static void RemoveTemporary(void* file);

    std::string path_;    // as given, for messages
    std::string target_;  // what the temporary file is renamed to: path_, its links followed
    std::string what_;
    int fd_ = -1;
    bool ownsFd_ = false;
    OnEarlyExit onEarlyExit_ = OnEarlyExit::Discard;
    int errno_ = 0;  // the first write error
    std::vector<char> buffer_;

    // The file the bytes reach, when it is there: its device and inode.
    bool identified_ = false;
    dev_t device_ = 0;
    ino_t inode_ = 0;
    bool nullDevice_ = false;  // which takes what any number of outputs write
    // A file still to be made or replaced: the folder it goes in, and its name there.
    dev_t folderDevice_ = 0;
    ino_t folderInode_ = 0;
    std::string targetName_;

    // The temporary file, by a descriptor of its folder and its name there (no name: none).
    int folderFd_ = -1;
    char temporaryName_[NAME_MAX + 1] = {};
    int signalSlot_ = -1;
};

// Writes `bytes` to `path` as an OutputFile does: whole or not at all.
bool WriteOutputFile(const std::string& path, const std::string& what, const std::vector<unsigned char>& bytes,
                     std::string* error);

// How a message names an output's path: "standard output" for "-", else the path in quotes.
std::string OutputPlace(const std::string& path);

// Opens /dev/null on each standard descriptor (0, 1, 2) that is closed, so that no file opened
// later takes its number and gets what is meant for standard output or standard error. Every
// runner calls it before anything else; false when /dev/null cannot be opened.
bool GuardStandardDescriptors();

}  // namespace sim
