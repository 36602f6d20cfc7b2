// Drive D: under DOSBox as the runner writes it: a hard-disk image that tools of their own
// (dosfstools' fsck.fat, mtools) must find to be a clean FAT16 drive holding what the simulated
// card shows of the card folder, in its order, byte for byte; cluster sizes that grow with the
// card; and cards that it cannot be made of, refused with one line and in time.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <ctime>
#include <regex>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sim/dosbox/card_image.h"
#include "testkit/card_rules.h"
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

// In a test: skips it on a machine without the tools that read the image.
#define SKIP_WITHOUT_IMAGE_TOOLS()                                                                  \
    if (!ToolsInstalled()) {                                                                        \
        GTEST_SKIP() << "dosfstools and mtools are not installed (scripts/setup.sh installs them)"; \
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
    SKIP_WITHOUT_IMAGE_TOOLS();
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

// Every folder of the image as mdir lists it, "." and ".." included: "PATH: NAME SIZE|<DIR> WHEN"
// a line, PATH as below D: ("\DCIM"), WHEN to the minute as mdir shows it ("" for "." and "..").
std::vector<std::string> ListedByMdir(const fs::path& image)
{
    const std::regex folderLine(R"(^Directory for ::(/.*)$)");
    const std::regex entryLine(R"(^(.{8}) (.{3}) (.*) (\d{4}-\d\d-\d\d) +(\d+):(\d\d) *$)");
    std::vector<std::string> listed;
    std::string folder;
    for (const std::string& line : test::Lines(Shell(Mtools("mdir", image, "-/ -a ::/")).text)) {
        std::smatch match;
        if (std::regex_match(line, match, folderLine)) {
            folder = match[1].str() == "/" ? "" : match[1].str();
            std::replace(folder.begin(), folder.end(), '/', '\\');
            if (!folder.empty() && folder.back() == '\\') {
                folder.pop_back();
            }
        } else if (std::regex_match(line, match, entryLine)) {
            auto trim = [](std::string text) {
                text.erase(text.find_last_not_of(' ') + 1);
                text.erase(0, text.find_first_not_of(' '));
                return text;
            };
            const std::string base = trim(match[1].str());
            const std::string extension = trim(match[2].str());
            std::string size = match[3].str();
            size.erase(std::remove(size.begin(), size.end(), ' '), size.end());
            const std::string name = base + (extension.empty() ? "" : "." + extension);
            char minute[8];
            std::snprintf(minute, sizeof minute, "%02d:%s", std::stoi(match[5].str()), match[6].str().c_str());
            const bool dots = name == "." || name == "..";
            listed.push_back(folder + ": " + name + " " + size + (dots ? "" : " " + match[4].str() + " " + minute));
        }
    }
    return listed;
}

// The same lines for the card as docs/card.md's rules show it (testkit/card_rules.h).
std::vector<std::string> ListedByTheRules(const std::vector<test::CardRulesFolder>& card)
{
    std::vector<std::string> listed;
    for (const test::CardRulesFolder& folder : card) {
        for (const test::CardRulesEntry& entry : folder.entries) {
            listed.push_back(folder.path + ": " + entry.name + " " +
                             (entry.folder ? std::string("<DIR>") : std::to_string(entry.size)) +
                             (entry.when.empty() ? "" : " " + entry.when.substr(0, 16)));
        }
    }
    return listed;
}

void SetTime(const fs::path& path, const char* when)
{
    std::tm parts {};
    ASSERT_NE(::strptime(when, "%Y-%m-%d %H:%M:%S", &parts), nullptr) << when;
    const std::time_t seconds = ::timegm(&parts);
    const struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// The image read back by mtools against a listing of the host folder made by docs/card.md's
// rules apart from the simulated card (testkit/card_rules.h): the image is made from the card's
// own view, so that a fault of the view (a wrong alias, the wrong one of two case twins, "." or
// ".." missing, a link followed out of the card) shows here, where the comparisons of DOSBox
// with the native runner, which read the same view twice, cannot see it.
TEST(DosboxCardImage, HoldsTheCardAsTheCardsRulesShowTheHostFolder)
{
    SKIP_WITHOUT_IMAGE_TOOLS();
    test::TempFolder folder("lumivard-image-rules");
    const fs::path card = folder.Path() / "card";
    ASSERT_NO_FATAL_FAILURE(test::WriteRealSamplesCard(card));
    const fs::path photos = card / "DCIM" / "100CANON";
    // Case twins, a photo and a folder, each twin with bytes of its own; long names of every kind.
    folder.Write("card/DCIM/100CANON/img_0001.jpg", "the lower-case twin");
    folder.Write("card/DCIM/100canon/IMG_0009.JPG", "in the lower-case folder");
    fs::copy_file(photos / "IMG_0003.JPG", photos / "IMG_0003.JPEG");
    fs::copy_file(photos / "IMG_0004.JPG", photos / "img_0002_at_the_lake.jpg");
    fs::copy_file(photos / "IMG_0005.JPG", photos / "IMG 0004.JPG");
    // Links: to a photo and a folder inside the card, out of it, nowhere, above the card and back.
    folder.Write("outside.jpg", "outside the card");
    fs::create_directories(folder.Path() / "outside-folder");
    folder.Write("outside-folder/IMG_0100.JPG", "outside the card");
    fs::create_symlink("IMG_0001.JPG", photos / "IMG_0011.JPG");
    fs::create_symlink("../../DCIM/100CANON/IMG_0002.JPG", photos / "IMG_0012.JPG");
    fs::create_symlink("../../../outside.jpg", photos / "IMG_0013.JPG");
    fs::create_symlink("IMG_9999.JPG", photos / "IMG_0014.JPG");
    fs::create_symlink("../../card/DCIM/100CANON/IMG_0001.JPG", photos / "IMG_0015.JPG");
    fs::create_directory_symlink("100CANON", card / "DCIM" / "101CANON");
    fs::create_directory_symlink("../../outside-folder", card / "DCIM" / "102CANON");
    ASSERT_EQ(::mkfifo((photos / "IMG_0016.JPG").c_str(), 0600), 0);
    // The aliases of docs/card.md's table, and sizes round a sector.
    for (int i = 1; i <= 12; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "card/NOTES/longname_%02d.txt", i);
        folder.Write(name, std::string(static_cast<std::size_t>(i), 'L'));
    }
    folder.Write("card/NOTES/LONGNA~2.TXT", "a short name in an alias's place");
    folder.Write("card/NOTES/A.B.C", "abc");
    folder.Write("card/NOTES/WITH SPACE.JPG", "with space");
    folder.Write("card/NOTES/.HIDDEN", "hidden");
    folder.Write("card/NOTES/...", "nothing left of its name");
    folder.Write("card/NOTES/a+b.txt", "a plus b");
    folder.Write("card/NOTES/NOEXT", "no extension");
    folder.Write("card/NOTES/EMPTY.TXT", "");
    folder.Write("card/NOTES/SECTOR.BIN", std::string(512, 'S'));
    folder.Write("card/NOTES/SECTORP1.BIN", std::string(513, 'T'));
    fs::create_directories(card / "NOTES" / "EMPTY");
    // Times in two-second steps, and one before 1980.
    ASSERT_NO_FATAL_FAILURE(SetTime(card / "NOTES" / "A.B.C", "2023-11-14 22:13:21"));
    ASSERT_NO_FATAL_FAILURE(SetTime(card / "NOTES" / "NOEXT", "1975-06-01 12:00:00"));
    ASSERT_NO_FATAL_FAILURE(SetTime(card / "NOTES" / "EMPTY", "2001-02-03 04:05:06"));

    const fs::path image = folder.Path() / "card.img";
    sim::CardImage written;
    std::string error;
    ASSERT_TRUE(WriteImage(card, image, &written, &error)) << error;
    // The link 101CANON -> 100CANON is the folder met again, left out with what it holds.
    const std::vector<test::CardRulesFolder> expected = test::EachFolderOnce(card, test::CardByItsRules(card));
    const std::vector<std::string> listed = ListedByMdir(image);
    test::ExpectSameLines(ListedByTheRules(expected), listed, "the card's rules", "the image");
    EXPECT_EQ(listed.size(), 43u) << "the card's entries, each folder's . and .. included, 101CANON left out";

    // Every file's bytes, copied out by mtools, are those of the host file the rules name.
    const fs::path out = folder.Path() / "out";
    fs::create_directory(out);
    const Output copied = Shell(Mtools("mcopy", image, "-s -n -m ::/ " + test::ShellWord(out.string())));
    ASSERT_EQ(copied.status, 0) << copied.text;
    for (const test::CardRulesFolder& shown : expected) {
        for (const test::CardRulesEntry& entry : shown.entries) {
            if (entry.folder) {
                continue;
            }
            std::string path = shown.path + "\\" + entry.name;
            std::replace(path.begin(), path.end(), '\\', '/');
            EXPECT_TRUE(test::ReadText(out / path.substr(1)) == test::ReadText(entry.host)) << path;
        }
    }
}

// The clusters are the smallest that hold the card in a FAT16 drive's 65,524.
TEST(DosboxCardImage, TakesTheSmallestClustersThatHoldTheCard)
{
    SKIP_WITHOUT_IMAGE_TOOLS();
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
    SKIP_WITHOUT_IMAGE_TOOLS();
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
