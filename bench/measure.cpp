#include "bench/measure.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <sstream>

#include "app/app_state.h"
#include "app/browser.h"
#include "app/calculator.h"
#include "testkit/harness.h"

namespace bench {

namespace fs = std::filesystem;

namespace {

ProcIo ReadProcIo()
{
    ProcIo io;
    const int fd = ::open("/proc/self/io", O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return io;
    }
    char text[512];
    const ssize_t got = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (got <= 0) {
        return io;
    }
    text[got] = '\0';
    std::istringstream lines(text);
    std::string key;
    std::uint64_t value = 0;
    while (lines >> key >> value) {
        if (key == "rchar:") {
            io.bytes = value;
        } else if (key == "syscr:") {
            io.calls = value;
        }
    }
    return io;
}

// The host reads of one call of `work`, less what reading the counters itself costs.
ProcIo HostReadsOf(const std::function<void()>& work)
{
    const ProcIo first = ReadProcIo();
    const ProcIo second = ReadProcIo();
    const ProcIo before = ReadProcIo();
    work();
    const ProcIo after = ReadProcIo();
    ProcIo io;
    io.bytes = after.bytes - before.bytes - (second.bytes - first.bytes);
    io.calls = after.calls - before.calls - (second.calls - first.calls);
    return io;
}

double Microseconds(const timeval& time)
{
    return static_cast<double>(time.tv_sec) * 1e6 + static_cast<double>(time.tv_usec);
}

// Passes over the card for half a second: the kernel accounts CPU time in ticks, so the split
// means something only over many of them.
CpuSplit CpuOfPasses(const PhotoSet& set, Reader reader)
{
    rusage before{};
    rusage after{};
    getrusage(RUSAGE_SELF, &before);
    const auto start = std::chrono::steady_clock::now();
    std::size_t passes = 0;
    do {
        benchmark::DoNotOptimize(ReadAll(set, reader));
        ++passes;
    } while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(500));
    getrusage(RUSAGE_SELF, &after);
    const double photos = static_cast<double>(passes * set.photos.size());
    CpuSplit split;
    split.user = (Microseconds(after.ru_utime) - Microseconds(before.ru_utime)) / photos;
    split.kernel = (Microseconds(after.ru_stime) - Microseconds(before.ru_stime)) / photos;
    return split;
}

// The program started on `card`, as the benchmarks call its operations; no trace is kept.
std::unique_ptr<test::Harness> StartedCamera(const fs::path& card)
{
    auto camera = std::make_unique<test::Harness>(sim::FirmwareSettings{}, card, false);
    camera->StartUp();
    return camera;
}

void RegisterReader(const PhotoSet* set, Reader reader, bool cold)
{
    const std::string name = set->key + (cold ? "/cold/" : "/warm/") + ReaderName(reader);
    auto* registered = benchmark::RegisterBenchmark(name.c_str(), [set, reader, cold](benchmark::State& state) {
        test::ReaderRig rig(set->card);
        for (auto _ : state) {
            if (!cold) {
                benchmark::DoNotOptimize(ReadAll(*set, reader));
                continue;
            }
            std::chrono::steady_clock::duration spent{};
            for (std::size_t i = 0; i < set->photos.size(); ++i) {
                DropPages(set->photos[i].host);
                const auto start = std::chrono::steady_clock::now();
                benchmark::DoNotOptimize(ReadPhoto(*set, i, reader));
                spent += std::chrono::steady_clock::now() - start;
            }
            state.SetIterationTime(std::chrono::duration<double>(spent).count());
        }
        state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(set->photos.size()));
    });
    registered->Unit(benchmark::kMicrosecond);
    if (cold) {
        registered->UseManualTime();
    }
}

}  // namespace

PassCost CostOfPass(const PhotoSet& set)
{
    PassCost cost;
    for (Reader reader : Readers) {
        test::ReaderRig rig(set.card);
        cost.hostReads[reader] = HostReadsOf([&] { ReadAll(set, reader); });
        cost.cpu[reader] = CpuOfPasses(set, reader);
    }
    return cost;
}

DosCost DosCostOfPass(const PhotoSet& set)
{
    test::ReaderRig rig(set.card);
    ReadAll(set, Reader::This);
    return DosCost{rig.card().Counters(), rig.heap().PeakBytes()};
}

void DropPages(const fs::path& host)
{
    const int fd = ::open(host.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
        ::close(fd);
    }
}

Residence PagesLeftAfterDropping(const PhotoSet& set)
{
    const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    Residence residence;
    for (const test::CardPhoto& photo : set.photos) {
        const int fd = ::open(photo.host.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            continue;
        }
        // A page not yet written to the disk cannot be dropped: the cards are freshly written.
        ::fdatasync(fd);
        DropPages(photo.host);
        const off_t size = ::lseek(fd, 0, SEEK_END);
        void* mapped = size > 0 ? ::mmap(nullptr, static_cast<std::size_t>(size), PROT_READ, MAP_SHARED, fd, 0)
                                : MAP_FAILED;
        if (mapped != MAP_FAILED) {
            const std::size_t pages = (static_cast<std::size_t>(size) + page - 1) / page;
            std::vector<unsigned char> inCore(pages);
            if (::mincore(mapped, static_cast<std::size_t>(size), inCore.data()) == 0) {
                residence.pages += pages;
                for (const unsigned char flags : inCore) {
                    residence.resident += flags & 1;
                }
            }
            ::munmap(mapped, static_cast<std::size_t>(size));
        }
        ::close(fd);
    }
    return residence;
}

CallCount CountCalls(const fs::path& card, const std::function<void()>& prepare, const std::function<void()>& work)
{
    test::Harness camera(sim::FirmwareSettings{}, card);
    camera.StartUp();
    prepare();
    camera.ClearTrace();
    work();
    CallCount count;
    for (const std::string& line : camera.Lines()) {
        if (line.rfind("Host", 0) == 0) {
            ++count.host;
        } else if (line.rfind("Dos", 0) == 0) {
            ++count.file;
            if (line.rfind("DosFind", 0) == 0) {
                ++count.find;
            }
        }
    }
    return count;
}

void EnterBrowser()
{
    // The highlight goes up from the last photo, which the card maker writes without a maker
    // note, to one with all three values.
    appState.screen = ScreenBrowser;
    appState.rescanPending = 1;
    DrawBrowser(appState);
    BrowserKeyStep(KeyUp, appState);
}

std::size_t PhotosListed(const fs::path& card)
{
    const auto camera = StartedCamera(card);
    ScanCard(appState);
    return appState.photoCount;
}

void RegisterBenchmarks(const std::vector<const PhotoSet*>& sets, const fs::path& camera)
{
    for (const bool cold : {false, true}) {
        for (const PhotoSet* set : sets) {
            for (Reader reader : Readers) {
                RegisterReader(set, reader, cold);
            }
        }
    }
    benchmark::RegisterBenchmark("scan", [camera](benchmark::State& state) {
        const auto started = StartedCamera(camera);
        for (auto _ : state) {
            ScanCard(appState);
        }
    })->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("draw/calculator", [camera](benchmark::State& state) {
        const auto started = StartedCamera(camera);
        for (auto _ : state) {
            DrawCalculator(appState);
        }
    })->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("draw/browser", [camera](benchmark::State& state) {
        const auto started = StartedCamera(camera);
        EnterBrowser();
        for (auto _ : state) {
            DrawBrowser(appState);
        }
    })->Unit(benchmark::kMicrosecond);
}

void MedianReporter::ReportRuns(const std::vector<Run>& runs)
{
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
        if (run.error_occurred) {
            continue;
        }
        const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
        Measured& slot = measured_[run.run_name.function_name];
        if ((run.run_type == Run::RT_Iteration && slot.median) || (run.run_type == Run::RT_Aggregate && !median)) {
            continue;
        }
        // Every benchmark here reports in microseconds.
        slot.microseconds = run.GetAdjustedRealTime();
        slot.median = median;
    }
}

double MedianReporter::Microseconds(const std::string& name) const
{
    const auto found = measured_.find(name);
    return found == measured_.end() ? 0 : found->second.microseconds;
}

void IoPass(const PhotoSet& set, Reader reader)
{
    test::ReaderRig rig(set.card);
    benchmark::DoNotOptimize(ReadAll(set, reader));
    static const char begin[] = "lumivard-bench: begin";
    static const char end[] = "lumivard-bench: end";
    // Calls that fail at once and that a tracer shows with their text: the pass lies between.
    benchmark::DoNotOptimize(::write(-1, begin, sizeof begin - 1));
    benchmark::DoNotOptimize(ReadAll(set, reader));
    benchmark::DoNotOptimize(::write(-1, end, sizeof end - 1));
    std::printf("%s: read %zu photos\n", ReaderName(reader), set.photos.size());
}

}  // namespace bench
