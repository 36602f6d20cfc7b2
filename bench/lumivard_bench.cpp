// lumivard-bench: how fast and how frugal the program is, against the tools a photographer would
// use instead.
//
//   lumivard-bench [--card=DIR] [--camera-card=DIR] [--syscalls=FILE] [Google Benchmark flags]
//       times the photo readers with the page cache warm and cold, the card scan and the two
//       result screens' drawings, then prints a summary in Markdown. The readers read two cards
//       of 250 photos: the card maker's (--card) and one of copies of a real camera's file
//       (--camera-card); a card not given is written to a temporary folder. The readers' tables
//       and the goals come first, then the scan's and the drawings' table. --syscalls names the
//       per-photo system call counts that scripts/bench.sh gathers with strace (see --io-pass).
//   lumivard-bench --counts [--card=DIR] [--camera-card=DIR]
//       prints what the program asks of the card and the firmware, which is the same on every
//       machine and which scripts/bench.sh --check holds docs/benchmarks.md to: its reader's DOS
//       calls per photo and the calls of the card scan and the drawings. Times nothing. A card
//       of copies of one photo asks the same of each, so the one written for it holds 8.
//   lumivard-bench --write-cards=DIR
//       writes both cards, to DIR/made and DIR/camera, and ends.
//   lumivard-bench --io-pass=this|floor|block|exiv2|libexif --card=DIR
//       reads every photo of the card once to warm up, then once more between two marker calls,
//       so that a system call tracer can count exactly the calls of one pass.
//
// All readers run in this one process, on the same files.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <exception>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/app_state.h"
#include "app/browser.h"
#include "app/calculator.h"
#include "bench/cards.h"
#include "bench/measure.h"
#include "bench/readers.h"
#include "bench/report.h"
#include "testkit/temp_folder.h"

namespace fs = std::filesystem;

namespace {

struct Options {
    std::optional<fs::path> madeCard;
    std::optional<fs::path> cameraCard;
    std::optional<fs::path> writeCards;
    std::optional<bench::Reader> ioPass;
    std::string syscalls;
    bool counts = false;
};

// False, with the reason on standard error, for an argument it does not know.
bool ParseOptions(int argc, char** argv, Options* options)
{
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
            options->madeCard = *card;
        } else if (const auto camera = value("--camera-card")) {
            options->cameraCard = *camera;
        } else if (const auto folder = value("--write-cards")) {
            options->writeCards = *folder;
        } else if (argument == "--counts") {
            options->counts = true;
        } else if (const auto path = value("--syscalls")) {
            options->syscalls = *path;
        } else if (const auto name = value("--io-pass")) {
            options->ioPass = bench::ReaderNamed(*name);
            if (!options->ioPass) {
                std::fprintf(stderr, "lumivard-bench: --io-pass takes this, floor, block, exiv2 or libexif\n");
                return false;
            }
        } else {
            std::fprintf(stderr, "lumivard-bench: unknown argument %s\n", argv[i]);
            return false;
        }
    }
    return true;
}

// The card at `given`, or one of `photos` written to `scratch`/`name` by `write`; nothing when
// that fails.
std::optional<fs::path> CardFolder(const std::optional<fs::path>& given, const fs::path& scratch, const char* name,
                                   bool (*write)(const fs::path&, int), int photos = bench::CardPhotos)
{
    if (given) {
        return given;
    }
    const fs::path folder = scratch / name;
    if (!write(folder, photos)) {
        return std::nullopt;
    }
    return folder;
}

// The mean size of the set's photos, as "2.6 KB", measured rather than told.
std::string MeanSize(const bench::PhotoSet& set)
{
    double bytes = 0;
    for (const test::CardPhoto& photo : set.photos) {
        std::error_code error;
        const auto size = fs::file_size(photo.host, error);
        bytes += error ? 0 : static_cast<double>(size);
    }
    char text[32];
    const double kilobytes = set.photos.empty() ? 0 : bytes / static_cast<double>(set.photos.size()) / 1000;
    std::snprintf(text, sizeof text, kilobytes < 10 ? "%.1f KB" : "%.0f KB", kilobytes);
    return text;
}

// What the program asks of the card and the firmware: its reader's DOS calls, the scan's and the
// drawings' calls.
bench::CameraFigures CallsOnTheCamera(const bench::PhotoSet& made)
{
    bench::CameraFigures figures;
    std::set<fs::path> folders;
    for (const test::CardPhoto& photo : made.photos) {
        folders.insert(photo.host.parent_path());
    }
    figures.folders = folders.size();
    figures.photosListed = bench::PhotosListed(made.card);
    figures.scan = bench::CountCalls(made.card, [] {}, [] { ScanCard(appState); });
    figures.calculator = bench::CountCalls(made.card, [] {}, [] { DrawCalculator(appState); });
    figures.browser = bench::CountCalls(made.card, bench::EnterBrowser, [] { DrawBrowser(appState); });
    return figures;
}

int Run(const Options& options)
{
    if (options.writeCards) {
        return bench::WriteMadeCard(*options.writeCards / "made") &&
                       bench::WriteCameraCard(*options.writeCards / "camera")
                   ? 0
                   : 1;
    }
    const test::TempFolder scratch("lumivard-bench");
    const auto madeCard = CardFolder(options.madeCard, scratch.Path(), "made", bench::WriteMadeCard);
    if (!madeCard) {
        return 1;
    }
    bench::PhotoSet made = bench::LoadSet("made", "", *madeCard);
    made.title = "photos of the card maker (" + MeanSize(made) + " each on average)";
    if (made.photos.empty()) {
        std::fprintf(stderr, "lumivard-bench: no photos under %s/DCIM\n", made.card.c_str());
        return 1;
    }
    if (options.ioPass) {
        bench::IoPass(made, *options.ioPass);
        return 0;
    }
    const auto cameraCard = CardFolder(options.cameraCard, scratch.Path(), "camera", bench::WriteCameraCard,
                                       options.counts ? 8 : bench::CardPhotos);
    if (!cameraCard) {
        return 1;
    }
    bench::PhotoSet camera = bench::LoadSet("camera", "", *cameraCard);
    camera.title = "copies of a real camera's photo (" + bench::CameraSample().filename().string() + ", " +
                   MeanSize(camera) + ", each file written in full)";

    std::vector<const bench::PhotoSet*> sets = {&made};
    if (!camera.photos.empty()) {
        sets.push_back(&camera);
    }
    if (options.counts) {
        std::vector<bench::ReaderFigures> readers;
        for (const bench::PhotoSet* set : sets) {
            readers.push_back(bench::ReaderFigures{set, {}, bench::DosCostOfPass(*set), {}});
        }
        bench::PrintCounts(readers, CallsOnTheCamera(made));
        return 0;
    }
    std::vector<bench::ReaderFigures> readers;
    for (const bench::PhotoSet* set : sets) {
        if (!bench::ReadersAgree(*set)) {
            std::fprintf(stderr, "lumivard-bench: the readers disagree on %s\n", set->title.c_str());
            return 1;
        }
        // The page cache is warm now: ReadersAgree read every file with every reader.
        readers.push_back(bench::ReaderFigures{set, bench::CostOfPass(*set), bench::DosCostOfPass(*set),
                                               bench::PagesLeftAfterDropping(*set)});
    }
    const bench::CameraFigures figures = CallsOnTheCamera(made);

    bench::RegisterBenchmarks(sets, made.card);
    bench::MedianReporter times;
    benchmark::RunSpecifiedBenchmarks(&times);
    benchmark::Shutdown();
    // Only listed (--benchmark_list_tests), nothing was measured: no tables of nothing.
    if (!times.MeasuredAny()) {
        return 0;
    }

    const bench::SyscallTable syscalls = bench::ReadSyscalls(options.syscalls);
    for (const bench::ReaderFigures& reader : readers) {
        bench::PrintReaderTable(reader, times, syscalls);
    }
    bench::PrintGoals(readers, times);
    bench::PrintCameraTable(figures, times);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    Options options;
    if (!ParseOptions(argc, argv, &options)) {
        return 2;
    }
    try {
        return Run(options);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "lumivard-bench: %s\n", error.what());
        return 1;
    }
}
