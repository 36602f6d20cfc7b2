// The photo reader on whatever bytes a card may hold.
//
// Each input becomes the one photo of a card folder in memory (tmpfs when there is one), which
// the simulated camera mounts as drive D: and whose heap the reader draws on, so the reader
// reaches the bytes through the same DOS file services as on the camera. After every read:
// no file is open, no heap block is alive, and the result and every field of the ExifShot are
// what the reader's rules make of those bytes (testkit/exif_rules.h), which are those of every
// entry read as often as it comes whenever that takes no more reads than a photo gets. Anything
// else aborts, and libFuzzer keeps the input.

#include <fcntl.h>
#include <signal.h>
#include <sanitizer/common_interface_defs.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include "exif/exif_reader.h"
#include "testkit/exif_rules.h"
#include "testkit/reader_rig.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* PhotoPath = "d:\\DCIM\\100CANON\\img_0001.jpg";

// What an earlier photo left: a field that the input should not touch must still hold it.
constexpr ExifShot Earlier{0x5A3C, 0xA5, 0xC35A};

struct Mounted {
    fs::path folder;
    fs::path photo;
    std::unique_ptr<test::ReaderRig> rig;
};

Mounted* mounted = nullptr;

void RemoveFolder()
{
    if (mounted != nullptr) {
        std::error_code ignored;
        fs::remove_all(mounted->folder, ignored);
    }
}

// The card folders of runs that ended without cleaning up (libFuzzer leaves at once when
// interrupted) are named after their process, and removed once it is gone.
constexpr const char* FolderPrefix = "lumivard-fuzz-";

void RemoveStaleFolders(const fs::path& base)
{
    std::error_code error;
    for (fs::directory_iterator entry(base, error), end; !error && entry != end; entry.increment(error)) {
        const std::string name = entry->path().filename().string();
        if (name.rfind(FolderPrefix, 0) != 0) {
            continue;
        }
        const long pid = std::strtol(name.c_str() + std::strlen(FolderPrefix), nullptr, 10);
        if (pid > 0 && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) {
            std::error_code ignored;
            fs::remove_all(entry->path(), ignored);
        }
    }
}

fs::path MakeFolder()
{
    // Written and read once per input: tmpfs keeps that off the disk.
    std::error_code error;
    const fs::path shm = "/dev/shm";
    const fs::path base = fs::is_directory(shm, error) ? shm : fs::temp_directory_path();
    RemoveStaleFolders(base);
    const fs::path folder = base / (FolderPrefix + std::to_string(::getpid()));
    fs::remove_all(folder, error);
    if (!fs::create_directories(folder / "DCIM" / "100CANON", error)) {
        std::fprintf(stderr, "exif_reader_fuzz: cannot make the card folder %s\n", folder.c_str());
        std::abort();
    }
    return folder;
}

void WritePhoto(const std::uint8_t* data, std::size_t size)
{
    const int fd = ::open(mounted->photo.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        std::perror("exif_reader_fuzz: cannot write the photo");
        std::abort();
    }
    std::size_t written = 0;
    while (written < size) {
        const ssize_t now = ::write(fd, data + written, size - written);
        if (now <= 0) {
            std::perror("exif_reader_fuzz: cannot write the photo");
            std::abort();
        }
        written += static_cast<std::size_t>(now);
    }
    ::close(fd);
}

[[noreturn]] void Fail(const char* what, const test::ReaderRun& run, bool expectedReached,
                       const test::ExpectedShot& expected)
{
    std::fprintf(stderr,
                 "exif_reader_fuzz: %s\n"
                 "  read:     result %d, focal %u, F %u, distance %u; %zu files open, %zu heap blocks\n"
                 "  expected: result %d, focal %u, F %u, distance %u; no file open, no heap block\n",
                 what, run.reached ? 1 : 0, unsigned{run.shot.focalLength}, unsigned{run.shot.fNumber},
                 unsigned{run.shot.subjectDistance}, run.openFiles, run.liveBlocks,
                 expectedReached ? 1 : 0, unsigned{expected.focalLength}, unsigned{expected.fNumber},
                 unsigned{expected.subjectDistance});
    RemoveFolder();
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    mounted = new Mounted;
    mounted->folder = MakeFolder();
    mounted->photo = mounted->folder / "DCIM" / "100CANON" / "IMG_0001.JPG";
    // Gone at the end of the run, also one that a sanitizer ends.
    std::atexit(RemoveFolder);
    __sanitizer_set_death_callback(RemoveFolder);
    mounted->rig = std::make_unique<test::ReaderRig>(mounted->folder);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    WritePhoto(data, size);

    test::ExpectedShot expected{Earlier.focalLength, Earlier.fNumber, Earlier.subjectDistance};
    const bool expectedReached = test::ExifRules(data, size).Read(&expected);

    const test::ReaderRun run = mounted->rig->Read(PhotoPath, Earlier);

    if (run.openFiles != 0 || run.liveBlocks != 0) {
        Fail("the read left a file open or a heap block alive", run, expectedReached, expected);
    }
    if (run.reached != expectedReached || run.shot.focalLength != expected.focalLength ||
        run.shot.fNumber != expected.fNumber || run.shot.subjectDistance != expected.subjectDistance) {
        Fail("the read does not follow the reader's rules", run, expectedReached, expected);
    }

    // The bounds on the work change nothing for a file that every entry, read as often as it
    // comes, takes no more reads than a photo gets.
    test::ExpectedShot unbounded{Earlier.focalLength, Earlier.fNumber, Earlier.subjectDistance};
    test::ExifRules everyEntry(data, size, test::ReadBounds::Unbounded);
    const bool unboundedReached = everyEntry.Read(&unbounded);
    if (everyEntry.Reads() <= ExifReadsPerPhoto &&
        (unboundedReached != expectedReached || unbounded.focalLength != expected.focalLength ||
         unbounded.fNumber != expected.fNumber || unbounded.subjectDistance != expected.subjectDistance)) {
        Fail("the bounded read differs from every entry read, within the reads a photo gets", run,
             unboundedReached, unbounded);
    }
    return 0;
}
