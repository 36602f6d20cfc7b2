// What the benchmark measures: the readers' time per photo with the page cache warm and cold, the
// host reads and CPU time of a pass, the DOS calls of the program's reader, and the card scan
// and the drawings on the simulated camera with the calls they make.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/readers.h"
#include "sim/card/card.h"

namespace bench {

// What reaches the host's files, as the kernel counts it for this process (/proc/self/io): bytes
// that read-like calls delivered (buffered ones included, which no wrapper in the program could
// see) and how many such calls there were.
struct ProcIo {
    std::uint64_t bytes = 0;
    std::uint64_t calls = 0;
};

// CPU time per photo in the program and in the kernel, µs.
struct CpuSplit {
    double user = 0;
    double kernel = 0;
};

// What one pass over a card costs in host reads and CPU time, for each reader.
struct PassCost {
    std::map<Reader, ProcIo> hostReads;
    std::map<Reader, CpuSplit> cpu;
};

PassCost CostOfPass(const PhotoSet& set);

// What one pass of the program's reader over a card asks of the card and its heap: the same on
// every machine.
struct DosCost {
    sim::CardCounters dosCalls;
    std::uint32_t peakHeap = 0;
};

DosCost DosCostOfPass(const PhotoSet& set);

// Drops the page cache's pages of the file, as posix_fadvise(POSIX_FADV_DONTNEED) does for any
// user: the next read comes from the disk. The folders' entries and the inodes stay cached.
void DropPages(const std::filesystem::path& host);
// Writes each file of the set out to the disk and drops its pages: how many of them are still in
// the page cache after that, and of how many. A file system that keeps its files in memory
// (tmpfs) keeps them all.
struct Residence {
    std::size_t resident = 0;
    std::size_t pages = 0;
};
Residence PagesLeftAfterDropping(const PhotoSet& set);

// What one run of work on the started program asks of the camera, from its trace.
struct CallCount {
    std::size_t host = 0;
    std::size_t file = 0;
    std::size_t find = 0;
};
CallCount CountCalls(const std::filesystem::path& card, const std::function<void()>& prepare,
                     const std::function<void()>& work);

// The browser with its card scanned once, so that a drawing is one drawing and one photo read.
void EnterBrowser();

// The photos that a scan of `card` lists.
std::size_t PhotosListed(const std::filesystem::path& card);

// The benchmarks, by name:
// - SET/warm/READER: a pass over the set's photos with the page cache warm;
// - SET/cold/READER: the same with each file's pages dropped before it is read (the time of the
//   drops left out);
// - scan, draw/calculator, draw/browser: on the program started on `camera`.
void RegisterBenchmarks(const std::vector<const PhotoSet*>& sets, const std::filesystem::path& camera);

// The median real time of each benchmark's iteration, µs, kept as the runs are reported.
class MedianReporter : public benchmark::ConsoleReporter {
public:
    // Plain text: the output goes to files and into the README as often as to a terminal.
    MedianReporter() : ConsoleReporter(OO_None) {}
    void ReportRuns(const std::vector<Run>& runs) override;

    // 0 when the benchmark did not run (a filter left it out).
    double Microseconds(const std::string& name) const;
    // Whether any benchmark ran: none does when they are only listed.
    bool MeasuredAny() const { return !measured_.empty(); }

private:
    struct Measured {
        double microseconds = 0;
        bool median = false;  // the median has been seen
    };
    std::map<std::string, Measured> measured_;
};

// Reads every photo once to warm up, then once more between two marker calls, write(-1,
// "lumivard-bench: begin"/"end"), so that a system call tracer can count exactly the calls of
// one pass (scripts/count-syscalls.awk).
void IoPass(const PhotoSet& set, Reader reader);

}  // namespace bench
