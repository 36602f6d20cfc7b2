#include "sim/runner/output_file.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace sim {

namespace {

constexpr std::size_t BufferSize = 1 << 16;

// The files not yet committed, for a process that exits before its runner commits them.
std::vector<OutputFile*>& LiveFiles()
{
    static std::vector<OutputFile*> files;
    return files;
}

std::string Quoted(const std::string& path)
{
    return "'" + path + "'";
}

std::string Problem(const std::string& what, const std::string& path, int error)
{
    return "cannot write " + what + " to " + (path == "-" ? std::string("standard output") : Quoted(path)) +
           ": " + std::strerror(error);
}

// A path's folder ("." when it has none) and its last name.
std::pair<std::string, std::string> FolderAndName(const std::string& path)
{
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) {
        return {".", path};
    }
    return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

}  // namespace

void FinishOutputFilesAtExit()
{
    // Copied: committing a file takes it off the list.
    const std::vector<OutputFile*> files = LiveFiles();
    for (OutputFile* file : files) {
        if (file->onEarlyExit_ == OutputFile::OnEarlyExit::Keep) {
            std::string ignored;
            file->Commit(&ignored);
        } else {
            file->Close();
        }
    }
}

OutputFile::~OutputFile()
{
    Close();
}

bool OutputFile::Open(const std::string& path, const std::string& what, OnEarlyExit onEarlyExit,
                      std::string* error)
{
    Close();
    path_ = path;
    what_ = what;
    onEarlyExit_ = onEarlyExit;
    errno_ = 0;
    buffer_.assign(BufferSize, '\0');
    setp(buffer_.data(), buffer_.data() + buffer_.size());

    if (path == "-") {
        fd_ = STDOUT_FILENO;
        ownsFd_ = false;
    } else {
        struct stat info {};
        const bool exists = ::stat(path.c_str(), &info) == 0;
        if (path.empty() || (!exists && errno != ENOENT)) {
            *error = Problem(what, path, path.empty() ? ENOENT : errno);
            return false;
        }
        if (exists && !S_ISREG(info.st_mode)) {
            // A device or a pipe takes the bytes as they come; it is never replaced.
            fd_ = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
            if (fd_ < 0) {
                *error = Problem(what, path, errno);
                return false;
            }
            ownsFd_ = true;
        } else {
            // A link to a file is followed: the file it names is the one replaced.
            std::string target = path;
            if (exists) {
                char resolved[PATH_MAX];
                if (::realpath(path.c_str(), resolved) != nullptr) {
                    target = resolved;
                }
            }
            const auto [folder, name] = FolderAndName(target);
            std::string temporary = folder + "/." + name + ".XXXXXX";
            fd_ = ::mkostemp(temporary.data(), O_CLOEXEC);
            if (fd_ < 0) {
                *error = Problem(what, path, errno);
                return false;
            }
            // The mode a new file would get, or the one the replaced file had.
            const mode_t mask = ::umask(0);
            ::umask(mask);
            ::fchmod(fd_, exists ? (info.st_mode & 07777) : (0666 & ~mask));
            ownsFd_ = true;
            temporary_ = temporary;
            path_ = target;
        }
    }
    std::vector<OutputFile*>& live = LiveFiles();
    if (live.empty()) {
        static const bool registered = std::atexit(FinishOutputFilesAtExit) == 0;
        (void)registered;
    }
    live.push_back(this);
    return true;
}

void OutputFile::Write(const void* bytes, std::size_t size)
{
    xsputn(static_cast<const char*>(bytes), static_cast<std::streamsize>(size));
}

std::streamsize OutputFile::xsputn(const char* bytes, std::streamsize size)
{
    if (fd_ < 0) {
        return 0;
    }
    std::streamsize done = 0;
    while (done < size) {
        const std::streamsize room = epptr() - pptr();
        if (room == 0 && !Flush()) {
            return done;
        }
        const std::streamsize part = std::min(room == 0 ? epptr() - pptr() : room, size - done);
        std::memcpy(pptr(), bytes + done, static_cast<std::size_t>(part));
        pbump(static_cast<int>(part));
        done += part;
    }
    return done;
}

int OutputFile::overflow(int c)
{
    if (fd_ < 0 || !Flush()) {
        return traits_type::eof();
    }
    if (c != traits_type::eof()) {
        *pptr() = static_cast<char>(c);
        pbump(1);
    }
    return traits_type::not_eof(c);
}

int OutputFile::sync()
{
    return Flush() ? 0 : -1;
}

bool OutputFile::Flush()
{
    const char* at = pbase();
    const char* end = pptr();
    while (at < end && errno_ == 0) {
        const ssize_t written = ::write(fd_, at, static_cast<std::size_t>(end - at));
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            errno_ = written < 0 ? errno : EIO;
            break;
        }
        at += written;
    }
    // What could not be written is dropped: the error is reported once, at the end.
    setp(buffer_.data(), buffer_.data() + buffer_.size());
    return errno_ == 0;
}

bool OutputFile::Commit(std::string* error)
{
    if (fd_ < 0) {
        return true;
    }
    Flush();
    if (ownsFd_ && ::close(fd_) != 0 && errno_ == 0) {
        errno_ = errno;
    }
    fd_ = -1;
    if (errno_ == 0 && !temporary_.empty() && ::rename(temporary_.c_str(), path_.c_str()) != 0) {
        errno_ = errno;
    }
    if (!temporary_.empty()) {
        if (errno_ != 0) {
            ::unlink(temporary_.c_str());
        }
        temporary_.clear();
    }
    std::vector<OutputFile*>& live = LiveFiles();
    live.erase(std::remove(live.begin(), live.end(), this), live.end());
    if (errno_ != 0) {
        *error = Problem(what_, path_, errno_);
        return false;
    }
    return true;
}

void OutputFile::Close()
{
    if (fd_ >= 0 && ownsFd_) {
        ::close(fd_);
    }
    fd_ = -1;
    if (!temporary_.empty()) {
        ::unlink(temporary_.c_str());
        temporary_.clear();
    }
    std::vector<OutputFile*>& live = LiveFiles();
    live.erase(std::remove(live.begin(), live.end(), this), live.end());
}

bool OutputFile::SameFile(const std::string& first, const std::string& second)
{
    if (first == "-" || second == "-") {
        return false;
    }
    struct stat a {}, b {};
    if (::stat(first.c_str(), &a) == 0 && ::stat(second.c_str(), &b) == 0) {
        return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
    }
    // Neither is there yet: the same path, once its folder is resolved.
    char folderA[PATH_MAX], folderB[PATH_MAX];
    const auto split = [](const std::string& path, char* folder) {
        const auto [parent, name] = FolderAndName(path);
        return ::realpath(parent.c_str(), folder) != nullptr ? std::string(folder) + "/" + name : path;
    };
    return split(first, folderA) == split(second, folderB);
}

bool WriteOutputFile(const std::string& path, const std::string& what, const std::vector<unsigned char>& bytes,
                     std::string* error)
{
    OutputFile file;
    if (!file.Open(path, what, OutputFile::OnEarlyExit::Discard, error)) {
        return false;
    }
    file.Write(bytes.data(), bytes.size());
    return file.Commit(error);
}

}  // namespace sim
