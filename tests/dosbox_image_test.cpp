// Drive D: under DOSBox as the runner writes it: a hard-disk image that tools of their own
// (dosfstools' fsck.fat, mtools) must find to be a clean FAT16 drive holding what the simulated
// card shows of the card folder, in its order, byte for byte; cluster sizes that grow with the
// card; and cards that it cannot be made of, refused with one line and in time.
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sim/dosbox/card_image.h"
#include "testkit/run_command.h"
#include "testkit/runner_compare.h"
#include "testkit/temp_folder.h"

namespace fs = std::filesystem;

namespace {

// Where the partition starts in the image: sector 63.
const std::string PartitionOffset = "32256";

bool ToolsInstalled()
{
    return std::system("command -v fsck.fat >/dev/null && command -v mdir >/dev/null") == 0;
}

struct Output {
    int status = -1;
    std::string text;  // standard output and standard error
};

Output Shell(const std::string& command)
{
    Output output;
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) {
        return output;
    }
    char buffer[4096];
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
        output.text.append(buffer, got);
    }
    const int raw = pclose(pipe);
    output.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return output;
}

std::string Mtools(const std::string& tool, const fs::path& image, const std::string& rest)
{
    return "MTOOLS_SKIP_CHECK=1 MTOOLSRC=/dev/null " + tool + " -i " + test::ShellWord(image.string() + "@@" + PartitionOffset) +
           " " + rest;
}

// fsck.fat's verdict on the image's partition, which it reads from a file of its own.
Output CheckPartition(const fs::path& image)
{
    const fs::path partition = image.string() + ".partition";
    const Output cut = Shell("dd if=" + test::ShellWord(image.string()) + " of=" + test::ShellWord(partition.string()) +
                             " bs=512 skip=63 conv=sparse status=none");
    if (cut.status != 0) {
        return cut;
    }
    Output checked = Shell("fsck.fat -n " + test::ShellWord(partition.string()));
    fs::remove(partition);
    return checked;
}

// Every folder and file of the image, as mtools lists them: a folder's entries in the order
// they lie in it.
std::vector<std::string> Listing(const fs::path& image)
{
    return test::Lines(Shell(Mtools("mdir", image, "-b -/ -a ::/")).text);
}

std::string FileOnImage(const fs::path& image, const std::string& path)
{
    return Shell(Mtools("mtype", image, test::ShellWord("::" + path))).text;
}

bool WriteImage(const fs::path& card, const fs::path& image, sim::CardImage* written, std::string* error)
{
    return sim::WriteCardImage(card, image, [] { return false; }, written, error);
}

// A file of `size` bytes that holds nothing: a hole, so that large cards cost no disk.
void WriteHole(const fs::path& path, std::uintmax_t size)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary).close();
    fs::resize_file(path, size);
}

}  // namespace

// A card of the kinds of entries the simulated card treats each in its own way: photos, a long
// name (seen by its alias), a lower-case twin (hidden), links out of the card (hidden) and
// within it (followed), a pipe (hidden), files of the sizes around a sector, empty files and
// folders, and a root of more entries than the 512 a FAT16 root starts with.
TEST(DosboxCardImage, IsACleanFat16DriveHoldingWhatTheCardShowsInItsOrder)
{
    if (!ToolsInstalled()) {
        GTEST_SKIP() << "dosfstools and mtools are not installed (scripts/setup.sh installs them)";
    }
    test::TempFolder folder("lumivard-image");
    const fs::path card = folder.Path() / "card";
    ASSERT_NO_FATAL_FAILURE(test::WriteRealSamplesCard(card));
    const fs::path photos = card / "DCIM" / "100CANON";
    fs::copy_file(photos / "IMG_0003.JPG", photos / "img_0002_at_the_lake.jpg");
    fs::copy_file(photos / "IMG_0005.JPG", photos / "img_0001.jpg");
    folder.Write("outside.jpg", "outside the card");
    fs::create_symlink("../../../outside.jpg", photos / "IMG_0006.JPG");
    fs::create_directory_symlink(folder.Path(), card / "DCIM" / "OUT");
    fs::create_symlink("IMG_0002.JPG", photos / "IMG_0007.JPG");
    ASSERT_EQ(mkfifo((card / "DCIM" / "PIPE").c_str(), 0600), 0);
    folder.Write("card/DCIM/EMPTY.TXT", "");
    folder.Write("card/DCIM/ONE.BIN", "1");
    folder.Write("card/DCIM/SECTOR.BIN", std::string(512, 'S'));
    folder.Write("card/DCIM/SECTORP1.BIN", std::string(513, 'T'));
    fs::create_directories(card / "NOTES");
    for (int i = 0; i < 600; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "R%03d.TXT", i);
        folder.Write(card / name, std::to_string(i));
    }

    const fs::path image = folder.Path() / "card.img";
    sim::CardImage written;
    std::string error;
    ASSERT_TRUE(WriteImage(card, image, &written, &error)) << error;
    EXPECT_EQ(written.files, 5u + 2u + 4u + 600u);
    EXPECT_EQ(written.folders, 3u);
    EXPECT_GE(fs::file_size(image), 8u * 16 * 63 * 512) << "DOSBox takes a smaller image for a floppy disk";

    const Output checked = CheckPartition(image);
    EXPECT_EQ(checked.status, 0) << checked.text;

    std::vector<std::string> expected = {"::/DCIM/", "::/NOTES/"};
    for (int i = 0; i < 600; ++i) {
        char name[20];
        std::snprintf(name, sizeof name, "::/R%03d.TXT", i);
        expected.push_back(name);
    }
    for (const char* name : {"100CANON/", "EMPTY.TXT", "ONE.BIN", "SECTOR.BIN", "SECTORP1.BIN"}) {
        expected.push_back(std::string("::/DCIM/") + name);
    }
    for (const char* name : {"IMG_0001.JPG", "IMG_0002.JPG", "IMG_0003.JPG", "IMG_0004.JPG", "IMG_0005.JPG",
                             "IMG_0007.JPG", "IMG_00~1.JPG"}) {
        expected.push_back(std::string("::/DCIM/100CANON/") + name);
    }
    EXPECT_EQ(Listing(image), expected);

    const struct {
        const char* onImage;
        fs::path host;
    } files[] = {
        {"/DCIM/100CANON/IMG_0001.JPG", photos / "IMG_0001.JPG"},  // not its lower-case twin
        {"/DCIM/100CANON/IMG_0005.JPG", photos / "IMG_0005.JPG"},
        {"/DCIM/100CANON/IMG_0007.JPG", photos / "IMG_0002.JPG"},
        {"/DCIM/100CANON/IMG_00~1.JPG", photos / "img_0002_at_the_lake.jpg"},
        {"/DCIM/EMPTY.TXT", card / "DCIM" / "EMPTY.TXT"},
        {"/DCIM/ONE.BIN", card / "DCIM" / "ONE.BIN"},
        {"/DCIM/SECTOR.BIN", card / "DCIM" / "SECTOR.BIN"},
        {"/DCIM/SECTORP1.BIN", card / "DCIM" / "SECTORP1.BIN"},
        {"/R599.TXT", card / "R599.TXT"},
    };
    for (const auto& file : files) {
        EXPECT_EQ(FileOnImage(image, file.onImage), test::ReadText(file.host)) << file.onImage;
    }
}

// The clusters are the smallest that hold the card in a FAT16 drive's 65,524.
TEST(DosboxCardImage, TakesTheSmallestClustersThatHoldTheCard)
{
    if (!ToolsInstalled()) {
        GTEST_SKIP() << "dosfstools and mtools are not installed (scripts/setup.sh installs them)";
    }
    const struct {
        std::uintmax_t bytes;
        std::uint32_t clusterBytes;
    } cases[] = {
        {1, 512},
        {30u << 20, 512},    // 61,440 clusters of 512 bytes
        {40u << 20, 1024},   // 81,920 of 512 would be too many
        {100u << 20, 2048},  // 51,200 clusters of 2 KB
    };
    for (const auto& item : cases) {
        test::TempFolder folder("lumivard-image-size");
        const fs::path file = folder.Path() / "card" / "DCIM" / "BIG.BIN";
        WriteHole(file, item.bytes);
        // Something that is no hole at its end, to be found again there.
        std::ofstream(file, std::ios::binary | std::ios::in | std::ios::out).seekp(static_cast<std::streamoff>(item.bytes - 1)).put('E');
        const fs::path image = folder.Path() / "card.img";
        sim::CardImage written;
        std::string error;
        ASSERT_TRUE(WriteImage(folder.Path() / "card", image, &written, &error)) << error;
        EXPECT_EQ(written.clusterBytes, item.clusterBytes) << item.bytes << " bytes";
        EXPECT_EQ(written.fileBytes, item.bytes);
        const Output checked = CheckPartition(image);
        EXPECT_EQ(checked.status, 0) << item.bytes << " bytes: " << checked.text;
        const std::string tail = Shell(Mtools("mtype", image, "::/DCIM/BIG.BIN") + " | tail -c 1").text;
        EXPECT_EQ(tail, "E") << item.bytes << " bytes";
    }
}

// What a FAT16 drive cannot hold: one line, and in time.
TEST(DosboxCardImage, RefusesACardTooLargeForFat16)
{
    test::TempFolder folder("lumivard-image-large");
    WriteHole(folder.Path() / "card" / "DCIM" / "HUGE.BIN", std::uintmax_t{2200} << 20);
    sim::CardImage written;
    std::string error;
    EXPECT_FALSE(WriteImage(folder.Path() / "card", folder.Path() / "card.img", &written, &error));
    EXPECT_NE(error.find("more than a FAT16 drive can"), std::string::npos) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos);
}

// A folder that the card reaches again through a link (back to a folder above it, or to one
// beside it) is on D: once, where the listing first meets it, and the links to it are left out:
// a card that lists itself (two links back in a folder of 1,000 files, which held the folder
// 2^n times at depth n) is made in a moment. A folder deeper than DOS can name is left out too.
TEST(DosboxCardImage, HoldsEachFolderOnceHoweverManyLinksLeadToIt)
{
    if (!ToolsInstalled()) {
        GTEST_SKIP() << "dosfstools and mtools are not installed (scripts/setup.sh installs them)";
    }
    test::TempFolder folder("lumivard-image-loops");
    const fs::path card = folder.Path() / "card";
    for (int i = 0; i < 1000; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "F%04d.TXT", i);
        folder.Write(card / "DCIM" / "LOOP" / name, "");
    }
    fs::create_directory_symlink(".", card / "DCIM" / "LOOP" / "A");
    fs::create_directory_symlink(".", card / "DCIM" / "LOOP" / "B");
    fs::create_directory_symlink("../..", card / "DCIM" / "LOOP" / "ROOT");
    folder.Write(card / "DCIM" / "100CANON" / "IMG_0001.JPG", "photo");
    fs::create_directory_symlink("100CANON", card / "DCIM" / "101CANON");
    std::string deep = "DCIM";
    while (deep.size() <= 64) {
        deep += "/DEEPER";
    }
    fs::create_directories(card / deep);

    const fs::path image = folder.Path() / "card.img";
    sim::CardImage written;
    std::string error;
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(WriteImage(card, image, &written, &error)) << error;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_EQ(written.files, 1001u);
    const std::vector<std::string> listing = Listing(image);
    for (const char* onImage : {"::/DCIM/LOOP/", "::/DCIM/LOOP/F0999.TXT", "::/DCIM/100CANON/IMG_0001.JPG"}) {
        EXPECT_NE(std::find(listing.begin(), listing.end(), onImage), listing.end()) << onImage;
    }
    for (const char* leftOut : {"::/DCIM/LOOP/A/", "::/DCIM/LOOP/B/", "::/DCIM/LOOP/ROOT/", "::/DCIM/101CANON/"}) {
        EXPECT_EQ(std::find(listing.begin(), listing.end(), leftOut), listing.end()) << leftOut;
    }
    const std::string deepest = std::accumulate(listing.begin(), listing.end(), std::string(),
                                                [](const std::string& longest, const std::string& path) {
                                                    return path.size() > longest.size() ? path : longest;
                                                });
    EXPECT_LE(deepest.size(), std::string("::").size() + 64 + 1) << deepest;
    const Output checked = CheckPartition(image);
    EXPECT_EQ(checked.status, 0) << checked.text;
}

// A stop asked for while the image is made ends it with false.
TEST(DosboxCardImage, StopsWhenAsked)
{
    test::TempFolder folder("lumivard-image-stop");
    ASSERT_NO_FATAL_FAILURE(test::WriteRealSamplesCard(folder.Path() / "card"));
    int asked = 0;
    sim::CardImage written;
    std::string error;
    EXPECT_FALSE(sim::WriteCardImage(folder.Path() / "card", folder.Path() / "card.img",
                                     [&asked] { return ++asked > 3; }, &written, &error));
    EXPECT_EQ(asked, 4);
    EXPECT_NE(error.find("stopped"), std::string::npos) << error;
}
