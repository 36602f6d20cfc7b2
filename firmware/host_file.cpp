#include "firmware/host_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace firmware {

namespace {

// A descriptor that closes itself.
struct Closing {
    int fd = -1;
    ~Closing()
    {
        if (fd >= 0) {
            ::close(fd);
        }
    }
};

const char* NotAFile(const struct stat& info)
{
    return S_ISDIR(info.st_mode) ? "it is a folder" : S_ISFIFO(info.st_mode) ? "it is a FIFO, not a file"
                                                                              : "it is a device, not a file";
}

// The regular file that `named` (O_PATH) names, open for reading: through /proc, the very file;
// without it, the path again, without waiting should it be a FIFO by now, kept only if it is
// still the file looked at.
int OpenNamed(int named, const std::string& path, const struct stat& looked)
{
    const int fd = ::open(("/proc/self/fd/" + std::to_string(named)).c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC);
    if (fd >= 0 || errno != ENOENT) {
        return fd;
    }
    Closing again{::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)};
    struct stat info {};
    if (again.fd < 0 || ::fstat(again.fd, &info) != 0 || info.st_dev != looked.st_dev ||
        info.st_ino != looked.st_ino || ::fcntl(again.fd, F_SETFL, 0) != 0) {
        errno = again.fd < 0 ? errno : ENOENT;
        return -1;
    }
    const int fd2 = again.fd;
    again.fd = -1;
    return fd2;
}

}  // namespace

bool ReadRegularFile(const std::string& path, const std::function<bool(std::uint64_t size, std::string* why)>& sizeFits,
                     std::vector<unsigned char>* bytes, std::string* why)
{
    const Closing named{::open(path.c_str(), O_PATH | O_CLOEXEC)};
    struct stat info {};
    if (named.fd < 0 || ::fstat(named.fd, &info) != 0) {
        *why = std::strerror(errno);
        return false;
    }
    if (!S_ISREG(info.st_mode)) {
        *why = NotAFile(info);
        return false;
    }
    if (!sizeFits(static_cast<std::uint64_t>(info.st_size), why)) {
        return false;
    }
    const Closing file{OpenNamed(named.fd, path, info)};
    if (file.fd < 0) {
        *why = std::strerror(errno);
        return false;
    }
    // One byte more than the file holds, to see it end where fstat said.
    bytes->assign(static_cast<std::size_t>(info.st_size) + 1, 0);
    std::size_t got = 0;
    while (got < bytes->size()) {
        const ssize_t part = ::read(file.fd, bytes->data() + got, bytes->size() - got);
        if (part < 0 && errno == EINTR) {
            continue;
        }
        if (part < 0) {
            *why = std::strerror(errno);
            return false;
        }
        if (part == 0) {
            break;
        }
        got += static_cast<std::size_t>(part);
    }
    if (got != static_cast<std::size_t>(info.st_size)) {
        *why = "it changed size while it was read";
        return false;
    }
    bytes->resize(got);
    return true;
}

}  // namespace firmware
