#include "sim/camera/fault.h"

#include <cstdio>
#include <cstdlib>

#include "firmware/exit_status.h"
#include "sim/camera/trace.h"

namespace sim {

namespace {

FaultReporter reporter{"lumivard", nullptr};

}  // namespace

void SetFaultReporter(const FaultReporter& newReporter)
{
    reporter = newReporter;
}

void Fault(const char* what)
{
    const std::string where = reporter.where != nullptr ? reporter.where() : std::string();
    Trace::FlushAll();
    // std::cout writes through stdout's buffer (it is synced with C's streams), so this flushes
    // what the runner printed either way.
    std::fflush(stdout);
    std::fprintf(stderr, "%s: program fault%s%s: %s\n", reporter.runner, where.empty() ? "" : " at ",
                 where.c_str(), what);
    std::exit(firmware::ExitProgramFault);
}

void Fault(const std::string& what)
{
    Fault(what.c_str());
}

int CleanEndStatus(int status, std::size_t openFiles, std::size_t heapBlocks)
{
    if (openFiles == 0 && heapBlocks == 0) {
        return status;
    }
    std::fprintf(stderr, "%s: program fault: it ended with %zu files open and %zu heap blocks held\n",
                 reporter.runner, openFiles, heapBlocks);
    return firmware::ExitProgramFault;
}

}  // namespace sim
