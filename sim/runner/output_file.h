// A file that a runner writes for the user (a screenshot, a trace), written whole or not at all.
//
// A regular file (or a path where nothing is yet) is written to a temporary file beside it and
// renamed over it only when complete: a failure, or a run that ends early, leaves whatever was
// at the path as it was. Anything else (a device, a FIFO, standard output as "-") is written to
// directly and never removed. Every error names the file in quotes and gives the system's reason.
#pragma once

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
    // that a folder that cannot be written is found out now. False with one line in `error`.
    bool Open(const std::string& path, const std::string& what, OnEarlyExit onEarlyExit,
              std::string* error);
    bool IsOpen() const { return fd_ >= 0; }

    // Appends bytes; a failure is remembered and reported by Commit.
    void Write(const void* bytes, std::size_t size);

    // Flushes, closes and puts the file in place. False with one line in `error` when anything
    // could not be written; the temporary file is then removed.
    bool Commit(std::string* error);

    // Whether two output paths name the same file (both existing and one file, or one path).
    static bool SameFile(const std::string& first, const std::string& second);

protected:
    int overflow(int c) override;
    int sync() override;
    std::streamsize xsputn(const char* bytes, std::streamsize size) override;

private:
    friend void FinishOutputFilesAtExit();
    bool Flush();
    void Close();

    std::string path_;
    std::string what_;
    std::string temporary_;  // empty when written directly
    int fd_ = -1;
    bool ownsFd_ = false;
    OnEarlyExit onEarlyExit_ = OnEarlyExit::Discard;
    int errno_ = 0;  // the first write error
    std::vector<char> buffer_;
};

// Writes `bytes` to `path` as an OutputFile does: whole or not at all.
bool WriteOutputFile(const std::string& path, const std::string& what, const std::vector<unsigned char>& bytes,
                     std::string* error);

}  // namespace sim
