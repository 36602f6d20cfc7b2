#include "bench/report.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace bench {

namespace {

constexpr double FrameMicroseconds = 1e6 / 60;

std::string Number(double value, int decimals = 1)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

// A time in µs, or "not measured" for one that a benchmark filter left out (Microseconds gives 0).
std::string Time(double microseconds)
{
    return microseconds > 0 ? Number(microseconds) + " µs" : "not measured";
}

// A goal's verdict; "not measured" when a figure it rests on was not taken in this run (a
// benchmark filter left it out), rather than a comparison with nothing.
std::string Met(bool met, bool measuredAll = true)
{
    if (!measuredAll) {
        return "not measured";
    }
    return met ? "met" : "NOT met";
}

// A reader's time per photo, µs: warm or cold.
double PerPhoto(const MedianReporter& times, const PhotoSet& set, const char* cache, Reader reader)
{
    return times.Microseconds(set.key + "/" + cache + "/" + ReaderName(reader)) /
           static_cast<double>(set.photos.size());
}

}  // namespace

SyscallTable ReadSyscalls(const std::string& path)
{
    SyscallTable table;
    if (path.empty()) {
        return table;
    }
    std::ifstream in(path);
    std::string line;
    std::vector<std::string> columns;
    while (std::getline(in, line)) {
        std::vector<std::string> fields;
        std::istringstream split(line);
        std::string field;
        while (std::getline(split, field, '\t')) {
            fields.push_back(field);
        }
        if (fields.empty()) {
            continue;
        }
        if (columns.empty()) {
            columns = fields;
            continue;
        }
        for (std::size_t i = 1; i < fields.size() && i < columns.size(); ++i) {
            table[fields[0]][columns[i]] = std::strtod(fields[i].c_str(), nullptr);
        }
    }
    return table;
}

void PrintReaderTable(const ReaderFigures& figures, const MedianReporter& times, const SyscallTable& syscalls)
{
    const PhotoSet& set = *figures.set;
    const PassCost& cost = figures.cost;
    const double count = static_cast<double>(set.photos.size());
    const double ours = PerPhoto(times, set, "warm", Reader::This);
    const double oursCold = PerPhoto(times, set, "cold", Reader::This);
    std::printf("\n### Reading focal length, F-number and subject distance: %zu %s\n\n", set.photos.size(),
                set.title.c_str());
    std::printf("| reader | time per photo, warm cache | in the program | in the kernel | this reader is |"
                " time per photo, cold cache | this reader is |"
                " bytes read per photo | read calls per photo | system calls per photo | bytes mapped per photo |\n");
    std::printf("|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n");
    for (Reader reader : Readers) {
        const CpuSplit& cpu = cost.cpu.at(reader);
        const double warm = PerPhoto(times, set, "warm", reader);
        const double cold = PerPhoto(times, set, "cold", reader);
        const ProcIo& io = cost.hostReads.at(reader);
        const auto found = syscalls.find(set.key + "/" + ReaderName(reader));
        const auto column = [&](const char* name) {
            if (found == syscalls.end() || found->second.count(name) == 0) {
                return std::string("n/a");
            }
            return Number(found->second.at(name), name == std::string("calls") ? 1 : 0);
        };
        // Beside the floors the reader is slower; beside the libraries, faster.
        const auto ratio = [&](double mine, double theirs) {
            if (mine <= 0 || theirs <= 0) {
                return std::string("not measured");
            }
            switch (reader) {
            case Reader::This:
                return std::string("—");
            case Reader::Floor:
                return Number(mine / theirs) + "× the floor";
            case Reader::Block:
                return Number(mine / theirs) + "× the 2 KiB read";
            default:
                return Number(theirs / mine) + "× faster";
            }
        };
        std::printf("| %s | %s | %s µs | %s µs | %s | %s | %s | %s | %s | %s | %s |\n", ReaderLabel(reader),
                    Time(warm).c_str(), Number(cpu.user).c_str(), Number(cpu.kernel).c_str(),
                    ratio(ours, warm).c_str(), Time(cold).c_str(), ratio(oursCold, cold).c_str(),
                    Number(static_cast<double>(io.bytes) / count, 0).c_str(),
                    Number(static_cast<double>(io.calls) / count).c_str(), column("calls").c_str(),
                    column("mapped").c_str());
    }
    const Residence& left = figures.afterDropping;
    std::printf("\nCold cache: each file's pages dropped with posix_fadvise(POSIX_FADV_DONTNEED) just before it"
                " is read (the drop not timed; folder entries and inodes stay cached); after the drops %zu of"
                " the files' %zu pages were still cached%s.\n",
                left.resident, left.pages,
                left.resident * 10 > left.pages ? ": the file system keeps them, and the cold figures are not cold"
                                                : "");
}

// The scan and the drawings, as both tables name them.
std::string ScanWhat(const CameraFigures& figures)
{
    return "ScanCard: " + std::to_string(figures.folders) + " folders, " + std::to_string(figures.photosListed) +
           " photos listed";
}
constexpr const char* CalculatorWhat = "DrawCalculator: one complete drawing";
constexpr const char* BrowserWhat = "DrawBrowser: one complete drawing with its photo read";

void PrintCameraTable(const CameraFigures& figures, const MedianReporter& times)
{
    std::printf("\n### The card scan and the drawings on the desktop's stand-in for the firmware\n\n");
    std::printf("The times measure the stand-in, not the program: they include the simulated camera's DOS"
                " searches over host folders and its own drawing of every box, dot and glyph and of the"
                " presented picture, in answer to the program's calls.\n\n");
    std::printf("| what | time |\n|---|---:|\n");
    std::printf("| %s | %s |\n", ScanWhat(figures).c_str(), Time(times.Microseconds("scan")).c_str());
    std::printf("| %s | %s |\n", CalculatorWhat, Time(times.Microseconds("draw/calculator")).c_str());
    std::printf("| %s | %s |\n", BrowserWhat, Time(times.Microseconds("draw/browser")).c_str());
}

void PrintCounts(const std::vector<ReaderFigures>& readers, const CameraFigures& figures)
{
    std::printf("| this reader, per photo of | opens | seeks | reads | bytes read | heap held at most |\n");
    std::printf("|---|---:|---:|---:|---:|---:|\n");
    for (const ReaderFigures& reader : readers) {
        const sim::CardCounters& dos = reader.dos.dosCalls;
        const double count = static_cast<double>(reader.set->photos.size());
        const auto per = [&](std::uint64_t calls, int decimals) {
            return Number(static_cast<double>(calls) / count, decimals);
        };
        std::printf("| %s | %s | %s | %s | %s | %u bytes |\n", reader.set->title.c_str(), per(dos.opens, 1).c_str(),
                    per(dos.seeks, 1).c_str(), per(dos.reads, 1).c_str(), per(dos.bytesRead, 0).c_str(),
                    reader.dos.peakHeap);
    }
    std::printf("\n| what | host calls | file calls |\n|---|---:|---:|\n");
    std::printf("| %s | %zu | %zu (%zu searches) |\n", ScanWhat(figures).c_str(), figures.scan.host, figures.scan.file,
                figures.scan.find);
    std::printf("| %s | %zu | %zu |\n", CalculatorWhat, figures.calculator.host, figures.calculator.file);
    std::printf("| %s | %zu | %zu |\n", BrowserWhat, figures.browser.host, figures.browser.file);
}

void PrintGoals(const std::vector<ReaderFigures>& readers, const MedianReporter& times)
{
    std::printf("\n### Goals\n\n");
    for (const ReaderFigures& figures : readers) {
        const PhotoSet& set = *figures.set;
        const double count = static_cast<double>(set.photos.size());
        const double oursBytes = static_cast<double>(figures.dos.dosCalls.bytesRead) / count;
        const double exiv2Bytes = static_cast<double>(figures.cost.hostReads.at(Reader::Exiv2).bytes) / count;
        std::printf("- %s: at most 1 KiB read per photo: %s bytes, %s; at least 20× fewer bytes than exiv2: %s×, %s\n",
                    set.title.c_str(), Number(oursBytes, 0).c_str(), Met(oursBytes <= 1024).c_str(),
                    Number(exiv2Bytes / oursBytes).c_str(), Met(exiv2Bytes >= 20 * oursBytes).c_str());
    }
    const double calculator = times.Microseconds("draw/calculator");
    const double browser = times.Microseconds("draw/browser");
    const double slowest = std::max(calculator, browser);
    std::printf("- one complete drawing on the stand-in well under a 60 Hz frame (%s µs): the slower takes %s µs,"
                " %s of a frame, %s\n",
                Number(FrameMicroseconds, 0).c_str(), Number(slowest).c_str(),
                (Number(100 * slowest / FrameMicroseconds) + " %").c_str(),
                Met(slowest < FrameMicroseconds / 10, calculator > 0 && browser > 0).c_str());
}

}  // namespace bench
