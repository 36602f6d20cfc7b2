// lumivard-bench: how fast and how frugal the program is, against the tools a photographer would
// use instead.
//
//   lumivard-bench [--card=DIR] [--camera-card=DIR] [--syscalls=FILE] [Google Benchmark flags]
//       times the photo readers, the card scan and the two result screens' drawings, then
//       prints a summary in Markdown. The readers read two cards of 250 photos: the card maker's
//       (--card) and one of a real camera's file (--camera-card); a card not given is written
//       to a temporary folder. --syscalls names the per-photo system call counts that
//       scripts/bench.sh gathers with strace (see --io-pass).
//   lumivard-bench --write-cards=DIR
//       writes both cards, to DIR/made and DIR/camera, and ends.
//   lumivard-bench --io-pass=this|floor|exiv2|libexif --card=DIR
//       reads every photo of the card once to warm up, then once more between two marker
//       calls, write(-1, "lumivard-bench: begin"/"end"), so that a system call tracer can count
//       exactly the calls of one pass.
//
// All readers run in this one process, on the same files, with the page cache warm.

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/app_state.h"
#include "app/browser.h"
#include "app/calculator.h"
#include "app/main_loop.h"
#include "bench/readers.h"
#include "exif/exif_reader.h"
#include "sim/active.h"
#include "sim/camera.h"
#include "sim/card.h"
#include "sim/font.h"
#include "sim/trace.h"
#include "tests/temp_folder.h"

namespace fs = std::filesystem;

namespace {

constexpr int CardPhotos = 250;
constexpr double FrameMicroseconds = 1e6 / 60;

// ---------------------------------------------------------------------------------------------
// What reaches the host's files, as the kernel counts it for this process: bytes that read-like
// calls delivered (buffered ones included, which no wrapper in the program could see) and how
// many such calls there were.

struct ProcIo {
    std::uint64_t bytes = 0;
    std::uint64_t calls = 0;
};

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

// ---------------------------------------------------------------------------------------------
// The photos and the readers.

// One read that the program's reader makes of a photo: a DOS seek and read.
struct PhotoRead {
    std::uint32_t offset;
    std::uint16_t size;
};

// A card's photos, and what the summary calls them.
struct PhotoSet {
    std::string key;    // in benchmark names and in the system call counts
    std::string title;  // in the summary
    fs::path card;
    std::vector<bench::Photo> photos;
    // For each photo, the reads that the program's reader makes of it, in order.
    std::vector<std::vector<PhotoRead>> reads;
};

// The floor is no reader: it makes the program's reader's reads of each photo as bare system
// calls (open, one pread each, close), what any reader that reads this way must pay at least.
enum class Reader { This, Floor, Exiv2, Libexif };

constexpr Reader Readers[] = {Reader::This, Reader::Floor, Reader::Exiv2, Reader::Libexif};

const char* ReaderName(Reader reader)
{
    switch (reader) {
    case Reader::This:
        return "this";
    case Reader::Floor:
        return "floor";
    case Reader::Exiv2:
        return "exiv2";
    default:
        return "libexif";
    }
}

// The program's reader's seeks and reads of every photo, from the card's trace.
void RecordReads(PhotoSet& set)
{
    sim::Trace trace(nullptr, true);
    bench::ThisReader ours(set.card, &trace);
    set.reads.clear();
    for (const bench::Photo& photo : set.photos) {
        trace.Clear();
        ours.ReadOnly(photo);
        std::vector<PhotoRead> reads;
        std::uint32_t offset = 0;
        for (const std::string& line : trace.Lines()) {
            unsigned handle = 0;
            unsigned long value = 0;
            if (std::sscanf(line.c_str(), "DosSeek %u %lu", &handle, &value) == 2) {
                offset = static_cast<std::uint32_t>(value);
            } else if (std::sscanf(line.c_str(), "DosRead %u %lu", &handle, &value) == 2) {
                reads.push_back(PhotoRead{offset, static_cast<std::uint16_t>(value)});
                offset += static_cast<std::uint32_t>(value);
            }
        }
        set.reads.push_back(std::move(reads));
    }
}

std::uint64_t FloorPass(const PhotoSet& set)
{
    std::uint64_t sum = 0;
    unsigned char buffer[0x10000];
    for (std::size_t i = 0; i < set.photos.size(); ++i) {
        const int fd = ::open(set.photos[i].host.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            continue;
        }
        for (const PhotoRead& read : set.reads[i]) {
            if (::pread(fd, buffer, read.size, read.offset) > 0) {
                sum += buffer[0];
            }
        }
        ::close(fd);
    }
    return sum;
}

std::optional<Reader> ReaderNamed(const std::string& name)
{
    for (Reader reader : Readers) {
        if (name == ReaderName(reader)) {
            return reader;
        }
    }
    return std::nullopt;
}

// Reads every photo once and folds the values into a number the compiler must compute.
std::uint64_t ReadAll(const PhotoSet& set, Reader reader, bench::ThisReader* ours)
{
    if (reader == Reader::Floor) {
        return FloorPass(set);
    }
    std::uint64_t sum = 0;
    for (const bench::Photo& photo : set.photos) {
        if (reader == Reader::This) {
            ours->ReadOnly(photo);
            sum += exifShot.focalLength + exifShot.fNumber + exifShot.subjectDistance;
            continue;
        }
        const bench::ShotValues values =
            reader == Reader::Exiv2 ? bench::ReadWithExiv2(photo) : bench::ReadWithLibexif(photo);
        sum += values.focalLength.value_or(0) + values.fNumber.value_or(0) +
               values.subjectDistance.value_or(0);
    }
    return sum;
}

std::string Show(const std::optional<std::uint32_t>& value)
{
    return value ? std::to_string(*value) : "-";
}

std::string Show(const bench::ShotValues& values)
{
    return Show(values.focalLength) + " " + Show(values.fNumber) + " " + Show(values.subjectDistance);
}

// The three readers must find the same three values in every photo, or timing them means
// nothing. False, with the first photo they disagree on, when they do not.
bool ReadersAgree(const PhotoSet& set)
{
    bench::ThisReader ours(set.card);
    for (const bench::Photo& photo : set.photos) {
        const std::string mine = Show(ours.Read(photo));
        const std::string exiv2 = Show(bench::ReadWithExiv2(photo));
        const std::string libexif = Show(bench::ReadWithLibexif(photo));
        if (mine != exiv2 || mine != libexif || mine.rfind("- ", 0) == 0) {
            std::fprintf(stderr, "lumivard-bench: %s: this reader %s, exiv2 %s, libexif %s\n",
                         photo.host.c_str(), mine.c_str(), exiv2.c_str(), libexif.c_str());
            return false;
        }
    }
    return true;
}

// CPU time per photo in the program and in the kernel.
struct CpuSplit {
    double user = 0;    // µs
    double kernel = 0;  // µs
};

double Microseconds(const timeval& time)
{
    return static_cast<double>(time.tv_sec) * 1e6 + static_cast<double>(time.tv_usec);
}

// Passes over the card for half a second: the kernel accounts CPU time in ticks, so the split
// means something only over many of them.
CpuSplit CpuOfPasses(const PhotoSet& set, Reader reader, bench::ThisReader* ours)
{
    rusage before{};
    rusage after{};
    getrusage(RUSAGE_SELF, &before);
    const auto start = std::chrono::steady_clock::now();
    std::size_t passes = 0;
    do {
        benchmark::DoNotOptimize(ReadAll(set, reader, ours));
        ++passes;
    } while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(500));
    getrusage(RUSAGE_SELF, &after);
    const double photos = static_cast<double>(passes * set.photos.size());
    CpuSplit split;
    split.user = (Microseconds(after.ru_utime) - Microseconds(before.ru_utime)) / photos;
    split.kernel = (Microseconds(after.ru_stime) - Microseconds(before.ru_stime)) / photos;
    return split;
}

// What one pass over a card costs in host reads and CPU time, for each reader, and in DOS calls
// for ours.
struct PassCost {
    std::map<Reader, ProcIo> hostReads;
    std::map<Reader, CpuSplit> cpu;
    sim::CardCounters dosCalls;
    std::uint32_t peakHeap = 0;
};

PassCost CostOfPass(const PhotoSet& set)
{
    PassCost cost;
    {
        bench::ThisReader ours(set.card);
        cost.hostReads[Reader::This] = HostReadsOf([&] { ReadAll(set, Reader::This, &ours); });
        cost.dosCalls = ours.card().Counters();
        cost.peakHeap = ours.heap().PeakBytes();
        cost.cpu[Reader::This] = CpuOfPasses(set, Reader::This, &ours);
    }
    for (Reader reader : {Reader::Floor, Reader::Exiv2, Reader::Libexif}) {
        cost.hostReads[reader] = HostReadsOf([&] { ReadAll(set, reader, nullptr); });
        cost.cpu[reader] = CpuOfPasses(set, reader, nullptr);
    }
    return cost;
}

// The folders that hold the set's photos.
std::size_t FolderCount(const PhotoSet& set)
{
    std::vector<fs::path> folders;
    for (const bench::Photo& photo : set.photos) {
        if (std::find(folders.begin(), folders.end(), photo.host.parent_path()) == folders.end()) {
            folders.push_back(photo.host.parent_path());
        }
    }
    return folders.size();
}

// ---------------------------------------------------------------------------------------------
// The simulated camera with the program started on it, for the scan and the drawings.

class NoInput : public sim::InputSource {
public:
    std::uint32_t NextEventWord() override { return 0; }
};

const sim::Font& BenchFont()
{
    return sim::Font::BuiltIn();
}

class StartedCamera {
public:
    StartedCamera(const fs::path& card, sim::Trace* trace)
        : camera_(sim::CameraSettings{sim::FirmwareSettings{}, card}, input_, BenchFont(), trace),
          firmwareScope_(camera_.firmware()), cardScope_(camera_.card()), heapScope_(camera_.heap())
    {
        ::StartUp();
    }

    sim::Camera& camera() { return camera_; }

private:
    NoInput input_;
    sim::Camera camera_;
    sim::ActiveScope<sim::Firmware> firmwareScope_;
    sim::ActiveScope<sim::Card> cardScope_;
    sim::ActiveScope<sim::Heap> heapScope_;
};

// The browser with its card scanned once, so that a drawing is one drawing and one photo read.
// The highlight goes up from the last photo, which the card maker writes without a maker note,
// to one with all three values.
void EnterBrowser()
{
    appState.screen = ScreenBrowser;
    appState.rescanPending = 1;
    DrawBrowser(appState);
    BrowserKeyStep(KeyUp, appState);
}

// What one run of `work` asks of the camera, from its trace.
struct CallCount {
    std::size_t host = 0;
    std::size_t file = 0;
    std::size_t find = 0;
};

CallCount CountCalls(const fs::path& card, const std::function<void()>& prepare,
                     const std::function<void()>& work)
{
    sim::Trace trace(nullptr, true);
    StartedCamera started(card, &trace);
    prepare();
    trace.Clear();
    work();
    CallCount count;
    for (const std::string& line : trace.Lines()) {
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

// ---------------------------------------------------------------------------------------------
// The results, kept for the summary.

struct Measured {
    double microseconds = 0;  // real time of one iteration: the median of the repetitions
    bool aggregate = false;   // the median has been seen
};

std::map<std::string, Measured> measured;

class SummaryReporter : public benchmark::ConsoleReporter {
public:
    // Plain text: the output goes to files and into the README as often as to a terminal.
    SummaryReporter() : ConsoleReporter(OO_None) {}

    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred) {
                continue;
            }
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            Measured& slot = measured[run.run_name.function_name];
            if (run.run_type == Run::RT_Iteration && slot.aggregate) {
                continue;
            }
            if (run.run_type == Run::RT_Aggregate && !median) {
                continue;
            }
            // Every benchmark here reports in microseconds.
            slot.microseconds = run.GetAdjustedRealTime();
            slot.aggregate = median;
        }
    }
};

// Per-photo system call counts from scripts/bench.sh: a header line of column names, then a
// line per reader, tab-separated, the reader's name first.
std::map<std::string, std::map<std::string, double>> ReadSyscalls(const std::string& path)
{
    std::map<std::string, std::map<std::string, double>> table;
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

std::string Number(double value, int decimals = 1)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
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

// ---------------------------------------------------------------------------------------------

int IoPass(const PhotoSet& set, Reader reader)
{
    std::unique_ptr<bench::ThisReader> ours;
    if (reader == Reader::This) {
        ours = std::make_unique<bench::ThisReader>(set.card);
    }
    benchmark::DoNotOptimize(ReadAll(set, reader, ours.get()));
    static const char begin[] = "lumivard-bench: begin";
    static const char end[] = "lumivard-bench: end";
    // Calls that fail at once and that a tracer shows with their text: the pass lies between.
    benchmark::DoNotOptimize(::write(-1, begin, sizeof begin - 1));
    benchmark::DoNotOptimize(ReadAll(set, reader, ours.get()));
    benchmark::DoNotOptimize(::write(-1, end, sizeof end - 1));
    std::printf("%s: read %zu photos\n", ReaderName(reader), set.photos.size());
    return 0;
}


const fs::path CameraSample = fs::path(LUMIVARD_SAMPLES_DIR) / "canon-sd300.jpg";

bool WriteMadeCard(const fs::path& folder)
{
    if (!bench::MakeCard(folder, CardPhotos)) {
        std::fprintf(stderr, "lumivard-bench: cannot write the card maker's card to %s\n", folder.c_str());
        return false;
    }
    return true;
}

bool WriteCameraCard(const fs::path& folder)
{
    if (!bench::MakeCardOf(folder, CameraSample, CardPhotos)) {
        std::fprintf(stderr, "lumivard-bench: cannot write a card of %s to %s\n", CameraSample.c_str(),
                     folder.c_str());
        return false;
    }
    return true;
}

void PrintReaderTable(const PhotoSet& set, const PassCost& cost,
                      const std::map<std::string, std::map<std::string, double>>& syscalls)
{
    const double count = static_cast<double>(set.photos.size());
    const auto perPhoto = [&](Reader reader) {
        return measured[set.key + "/read/" + ReaderName(reader)].microseconds / count;
    };
    const double ours = perPhoto(Reader::This);
    std::printf("\n### Reading focal length, F-number and subject distance: %zu %s\n\n", set.photos.size(),
                set.title.c_str());
    std::printf("| reader | time per photo | in the program | in the kernel | this reader is |"
                " bytes read per photo | read calls per photo | system calls per photo |"
                " bytes mapped per photo |\n");
    std::printf("|---|---:|---:|---:|---:|---:|---:|---:|---:|\n");
    for (Reader reader : Readers) {
        const char* label = reader == Reader::This    ? "this reader (ReadExifShot on the simulated card)"
                            : reader == Reader::Floor ? "its reads as bare system calls (the floor)"
                            : reader == Reader::Exiv2 ? "exiv2 " LUMIVARD_EXIV2_VERSION
                                                      : "libexif " LUMIVARD_LIBEXIF_VERSION;
        const CpuSplit& cpu = cost.cpu.at(reader);
        const double time = perPhoto(reader);
        const ProcIo& io = cost.hostReads.at(reader);
        const auto found = syscalls.find(set.key + "/" + ReaderName(reader));
        const auto column = [&](const char* name) {
            if (found == syscalls.end() || found->second.count(name) == 0) {
                return std::string("n/a");
            }
            return Number(found->second.at(name), name == std::string("calls") ? 1 : 0);
        };
        const std::string ratio = reader == Reader::This    ? "—"
                                  : reader == Reader::Floor ? Number(ours / time) + "× the floor"
                                                            : Number(time / ours) + "× faster";
        std::printf("| %s | %s µs | %s µs | %s µs | %s | %s | %s | %s | %s |\n", label, Number(time, 1).c_str(),
                    Number(cpu.user, 1).c_str(), Number(cpu.kernel, 1).c_str(), ratio.c_str(),
                    Number(static_cast<double>(io.bytes) / count, 0).c_str(),
                    Number(static_cast<double>(io.calls) / count).c_str(), column("calls").c_str(),
                    column("mapped").c_str());
    }
    const sim::CardCounters& dos = cost.dosCalls;
    std::printf("\nThis reader's DOS calls per photo, as the camera makes them: %s open, %s seeks, %s reads"
                " (%s bytes), 1 close; the heap held at most %u bytes.\n",
                Number(static_cast<double>(dos.opens) / count).c_str(),
                Number(static_cast<double>(dos.seeks) / count).c_str(),
                Number(static_cast<double>(dos.reads) / count).c_str(),
                Number(static_cast<double>(dos.bytesRead) / count).c_str(), cost.peakHeap);
}

void PrintReaderGoals(const PhotoSet& set, const PassCost& cost)
{
    const double count = static_cast<double>(set.photos.size());
    const auto time = [&](Reader reader) {
        return measured[set.key + "/read/" + ReaderName(reader)].microseconds / count;
    };
    const double oursBytes = static_cast<double>(cost.dosCalls.bytesRead) / count;
    const double exiv2Bytes = static_cast<double>(cost.hostReads.at(Reader::Exiv2).bytes) / count;
    const double ours = time(Reader::This);
    std::printf("- %s: at most 1 KiB read per photo: %s bytes, %s; at least 20× fewer bytes than exiv2: %s×, %s;"
                " at least 20× faster than exiv2: %s×, %s; at least 10× faster than libexif: %s×, %s\n",
                set.title.c_str(), Number(oursBytes, 0).c_str(), Met(oursBytes <= 1024).c_str(),
                Number(exiv2Bytes / oursBytes).c_str(), Met(exiv2Bytes >= 20 * oursBytes).c_str(),
                Number(time(Reader::Exiv2) / ours).c_str(),
                Met(time(Reader::Exiv2) >= 20 * ours, ours > 0 && time(Reader::Exiv2) > 0).c_str(),
                Number(time(Reader::Libexif) / ours).c_str(),
                Met(time(Reader::Libexif) >= 10 * ours, ours > 0 && time(Reader::Libexif) > 0).c_str());
}

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    std::optional<fs::path> madeCard;
    std::optional<fs::path> cameraCard;
    std::optional<fs::path> writeCards;
    std::optional<Reader> ioPass;
    std::string syscallsPath;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        const auto value = [&](const char* option) -> std::optional<std::string> {
            const std::string prefix = std::string(option) + "=";
            if (argument.rfind(prefix, 0) != 0) {
                return std::nullopt;
            }
            return argument.substr(prefix.size());
        };
        if (const auto card = value("--card")) {
            madeCard = *card;
        } else if (const auto camera = value("--camera-card")) {
            cameraCard = *camera;
        } else if (const auto folder = value("--write-cards")) {
            writeCards = *folder;
        } else if (const auto path = value("--syscalls")) {
            syscallsPath = *path;
        } else if (const auto name = value("--io-pass")) {
            ioPass = ReaderNamed(*name);
            if (!ioPass) {
                std::fprintf(stderr, "lumivard-bench: --io-pass takes this, floor, exiv2 or libexif\n");
                return 2;
            }
        } else {
            std::fprintf(stderr, "lumivard-bench: unknown argument %s\n", argv[i]);
            return 2;
        }
    }
    if (writeCards) {
        return WriteMadeCard(*writeCards / "made") && WriteCameraCard(*writeCards / "camera") ? 0 : 1;
    }

    // Where the cards go that were not given.
    test::TempFolder scratch("lumivard-bench");
    if (!madeCard) {
        madeCard = scratch.Path() / "made";
        if (!WriteMadeCard(*madeCard)) {
            return 1;
        }
    }
    PhotoSet made;
    made.key = "made";
    made.title = "photos of the card maker (160 × 120 pixels, 2.6 KB each)";
    made.card = *madeCard;
    made.photos = bench::PhotosOf(made.card);
    if (made.photos.empty()) {
        std::fprintf(stderr, "lumivard-bench: no photos under %s/DCIM\n", made.card.c_str());
        return 1;
    }
    if (ioPass) {
        if (*ioPass == Reader::Floor) {
            RecordReads(made);
        }
        return IoPass(made, *ioPass);
    }
    if (!cameraCard) {
        cameraCard = scratch.Path() / "camera";
        if (!WriteCameraCard(*cameraCard)) {
            return 1;
        }
    }
    PhotoSet camera;
    camera.key = "camera";
    camera.card = *cameraCard;
    camera.photos = bench::PhotosOf(camera.card);
    if (!camera.photos.empty()) {
        std::error_code error;
        const auto bytes = fs::file_size(camera.photos.front().host, error);
        camera.title = "copies of a real camera's photo (" + CameraSample.filename().string() + ", " +
                       Number(static_cast<double>(error ? 0 : bytes) / 1000, 0) + " KB)";
    }

    std::vector<PhotoSet*> sets = {&made};
    if (!camera.photos.empty()) {
        sets.push_back(&camera);
    }
    std::map<std::string, PassCost> costs;
    for (PhotoSet* set : sets) {
        if (!ReadersAgree(*set)) {
            std::fprintf(stderr, "lumivard-bench: the readers disagree on %s\n", set->title.c_str());
            return 1;
        }
        // The page cache is warm now: ReadersAgree read every file with every reader.
        RecordReads(*set);
        costs[set->key] = CostOfPass(*set);
    }

    const CallCount scanCalls = CountCalls(made.card, [] {}, [] { ScanCard(appState); });
    const CallCount calculatorCalls = CountCalls(made.card, [] {}, [] { DrawCalculator(appState); });
    const CallCount browserCalls = CountCalls(made.card, EnterBrowser, [] { DrawBrowser(appState); });
    const std::size_t photosListed = [&] {
        StartedCamera started(made.card, nullptr);
        ScanCard(appState);
        return static_cast<std::size_t>(appState.photoCount);
    }();

    for (const PhotoSet* set : sets) {
        for (Reader reader : Readers) {
            const std::string name = set->key + "/read/" + ReaderName(reader);
            benchmark::RegisterBenchmark(name.c_str(), [set, reader](benchmark::State& state) {
                std::unique_ptr<bench::ThisReader> ours;
                if (reader == Reader::This) {
                    ours = std::make_unique<bench::ThisReader>(set->card);
                }
                for (auto _ : state) {
                    benchmark::DoNotOptimize(ReadAll(*set, reader, ours.get()));
                }
                state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(set->photos.size()));
            })->Unit(benchmark::kMicrosecond);
        }
    }
    const fs::path card = made.card;
    benchmark::RegisterBenchmark("scan", [card](benchmark::State& state) {
        StartedCamera started(card, nullptr);
        for (auto _ : state) {
            ScanCard(appState);
        }
    })->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("draw/calculator", [card](benchmark::State& state) {
        StartedCamera started(card, nullptr);
        for (auto _ : state) {
            DrawCalculator(appState);
        }
    })->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("draw/browser", [card](benchmark::State& state) {
        StartedCamera started(card, nullptr);
        EnterBrowser();
        for (auto _ : state) {
            DrawBrowser(appState);
        }
    })->Unit(benchmark::kMicrosecond);

    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    const auto syscalls = syscallsPath.empty() ? decltype(ReadSyscalls("")){} : ReadSyscalls(syscallsPath);
    for (const PhotoSet* set : sets) {
        PrintReaderTable(*set, costs[set->key], syscalls);
    }

    std::printf("\n### The card scan and the drawings in the simulated firmware\n\n");
    std::printf("| what | time | host calls | file calls |\n|---|---:|---:|---:|\n");
    std::printf("| ScanCard: %zu folders, %zu photos listed | %s µs | %zu | %zu (%zu searches) |\n",
                FolderCount(made), photosListed, Number(measured["scan"].microseconds).c_str(), scanCalls.host,
                scanCalls.file, scanCalls.find);
    std::printf("| DrawCalculator: one complete drawing | %s µs | %zu | %zu |\n",
                Number(measured["draw/calculator"].microseconds).c_str(), calculatorCalls.host,
                calculatorCalls.file);
    std::printf("| DrawBrowser: one complete drawing with its photo read | %s µs | %zu | %zu |\n",
                Number(measured["draw/browser"].microseconds).c_str(), browserCalls.host, browserCalls.file);

    const double slowestDrawing =
        std::max(measured["draw/calculator"].microseconds, measured["draw/browser"].microseconds);
    std::printf("\n### Goals\n\n");
    for (const PhotoSet* set : sets) {
        PrintReaderGoals(*set, costs[set->key]);
    }
    std::printf("- one complete drawing well under a 60 Hz frame (%s µs): the slower takes %s µs, %s of a frame, %s\n",
                Number(FrameMicroseconds, 0).c_str(), Number(slowestDrawing).c_str(),
                (Number(100 * slowestDrawing / FrameMicroseconds) + " %").c_str(),
                Met(slowestDrawing < FrameMicroseconds / 10,
                    measured["draw/calculator"].microseconds > 0 && measured["draw/browser"].microseconds > 0)
                    .c_str());
    return 0;
}
