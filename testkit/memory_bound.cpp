// Linked into every test program: a program whose memory passes test::MemoryBoundBytes says so
// in one line and ends, before a fault that grows without end (a photo search that loops, each
// pass adding to a kept trace) takes the machine's memory from everything else that runs.
//
// The bound is watched rather than set as a limit of the system: an address-space limit would
// also stop the sanitizers, which reserve terabytes they never touch, and would be inherited by
// the programs a test starts. A thread of its own reads the program's resident size ten times a
// second; it is made before main, touches nothing that static destructors take down, and ends
// the program with _exit, so that it can never race the program's own ending.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "testkit/bounds.h"

namespace {

// The exit status of a program ended at the bound: what a shell reports for one killed by the
// kernel's out-of-memory killer, so that it reads as what it is.
constexpr int EndedAtTheBound = 137;

// The resident bytes of this process, from /proc/self/statm (in pages); 0 when it cannot be read.
std::size_t ResidentBytes()
{
    const int file = ::open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
    if (file < 0) {
        return 0;
    }
    char text[128];
    const ssize_t got = ::read(file, text, sizeof text - 1);
    ::close(file);
    if (got <= 0) {
        return 0;
    }
    text[got] = '\0';
    unsigned long long size = 0;
    unsigned long long resident = 0;
    if (std::sscanf(text, "%llu %llu", &size, &resident) != 2) {
        return 0;
    }
    return static_cast<std::size_t>(resident) * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

[[noreturn]] void Watch()
{
    for (;;) {
        const std::size_t resident = ResidentBytes();
        if (resident > test::MemoryBoundBytes) {
            char line[256];
            const int length = std::snprintf(
                line, sizeof line,
                "test: this program holds %zu MiB, more than the %zu MiB a test program may hold "
                "(testkit/bounds.h): ended\n",
                resident >> 20, test::MemoryBoundBytes >> 20);
            if (length > 0) {
                const ssize_t written = ::write(STDERR_FILENO, line, static_cast<std::size_t>(length));
                static_cast<void>(written);
            }
            ::_exit(EndedAtTheBound);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

struct MemoryBound {
    MemoryBound() { std::thread(Watch).detach(); }
};

const MemoryBound bound;

}  // namespace
