// The benchmark's summary in Markdown: the readers' tables, the scan and the drawings, the goals.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "bench/measure.h"
#include "bench/readers.h"

namespace bench {

// Per-photo system call counts, by "SET/READER" and then by column ("calls", "reads", "bytes",
// "mapped"), as scripts/bench.sh writes them: a header line of column names, then a line per
// reader, tab-separated, the key first. Empty for an empty path or a file that cannot be read.
using SyscallTable = std::map<std::string, std::map<std::string, double>>;
SyscallTable ReadSyscalls(const std::string& path);

// Everything a reader table rests on.
struct ReaderFigures {
    const PhotoSet* set = nullptr;
    PassCost cost;
    DosCost dos;
    Residence afterDropping;
};

void PrintReaderTable(const ReaderFigures& figures, const MedianReporter& times, const SyscallTable& syscalls);

// The scan and the two drawings, with the calls each makes.
struct CameraFigures {
    std::size_t folders = 0;
    std::size_t photosListed = 0;
    CallCount scan;
    CallCount calculator;
    CallCount browser;
};

void PrintCameraTable(const CameraFigures& figures, const MedianReporter& times);

// What the program asks of the card and the firmware, the same on every machine: its reader's
// DOS calls per photo of each set, and the calls of the scan and the drawings.
void PrintCounts(const std::vector<ReaderFigures>& readers, const CameraFigures& figures);

void PrintGoals(const std::vector<ReaderFigures>& readers, const MedianReporter& times);

}  // namespace bench
