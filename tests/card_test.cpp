// The card as the program sees it: through the DOS file services of platform/dos.h only.

#include <dlfcn.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/dos.h"
#include "sim/card/card.h"
#include "sim/card/card_stop.h"
#include "sim/camera/trace.h"
#include "testkit/card_folder.h"

namespace fs = std::filesystem;

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using test::ReadWhole;
using test::SearchAll;

namespace {

// Sizes of the host reads that the card makes while a test listens.
std::vector<std::size_t>* listenedReads = nullptr;

}  // namespace

// The test program's own read and pread come first in the link, so every host read that the card
// makes passes through here: the only way to see what really reaches the host file.
extern "C" ssize_t read(int fd, void* buffer, size_t size)
{
    using Read = ssize_t (*)(int, void*, size_t);
    // RTLD_NEXT asks the dynamic linker for the next "read" after this program's own, which is the
    // C library's. A plain call to read here would call this function again without end. The
    // static keeps the answer, so the lookup is made once.
    static const auto real = reinterpret_cast<Read>(dlsym(RTLD_NEXT, "read"));
    // Nothing is noted unless a test has set listenedReads. What is noted is the size asked for,
    // before the call is made, so a read cut short by the end of the file still shows its full
    // request.
    if (listenedReads != nullptr) {
        listenedReads->push_back(size);
    }
    // The note is taken before this call, so the result and the errno that the caller sees are
    // those of the real read.
    return real(fd, buffer, size);
}

// Both functions add to the same list, so a test sees one sequence of sizes whichever of the two
// calls the card makes.
extern "C" ssize_t pread(int fd, void* buffer, size_t size, off_t offset)
{
    using Pread = ssize_t (*)(int, void*, size_t, off_t);
    static const auto real = reinterpret_cast<Pread>(dlsym(RTLD_NEXT, "pread"));
    if (listenedReads != nullptr) {
        listenedReads->push_back(size);
    }
    return real(fd, buffer, size, offset);
}

namespace {

// The card's tests build a card folder, then mount it as D: (again, where a test changes its
// mind: the newest mount answers).
class Card : public ::testing::Test {
protected:
    // Mounts the fixture's own card folder. A null trace mounts the card without one.
    sim::Card& Mount(sim::Trace* trace = nullptr) { return Mount(folder_.Card(), trace); }
    sim::Card& Mount(const fs::path& root, sim::Trace* trace = nullptr)
    {
        // The old mount is destroyed before the new one is built. With the assignment alone the
        // new card would be constructed first and the old one's destructor would run after it. A
        // reference returned by an earlier Mount is dead from here on.
        mounted_.reset();
        mounted_ = std::make_unique<test::MountedCard>(root, trace);
        return mounted_->card();
    }

    // Members are destroyed in reverse order, so the mounted card goes before the folder it reads.
    test::CardFolder folder_;
    std::unique_ptr<test::MountedCard> mounted_;
};

// The host names differ in case from each other and the DOS paths differ from both, so no lookup
// can succeed just because the spelling happens to agree.
TEST_F(Card, NamesAreComparedWithoutRegardToCase)
{
    folder_.File("DCIM/100CANON/IMG_0003.JPG", "upper");
    folder_.File("DCIM/100CANON/img_0004.jpg", "lower");
    Mount();

    EXPECT_EQ(ReadWhole("d:\\dcim\\100canon\\img_0003.jpg"), "upper");
    EXPECT_EQ(ReadWhole("D:\\DCIM\\100CANON\\IMG_0004.JPG"), "lower");
    EXPECT_EQ(ReadWhole("d:\\DciM\\100cAnOn\\Img_0004.Jpg"), "lower");
    EXPECT_EQ(DosChangeDir("d:\\dcim\\100canon"), 0);
    // FAT keeps names in upper case, whatever case the host gave them.
    EXPECT_THAT(SearchAll("img_????.jpg", 0), ElementsAre("IMG_0003.JPG", "IMG_0004.JPG"));
}

TEST_F(Card, NamesThatDoNotFitEightDotThreeAreSeenByTheirAlias)
{
    // The host name serves as the file's content too, so reading through an alias tells which host
    // file the alias leads to.
    struct Case {
        const char* hostName;
        const char* fatName;  // nullptr: invisible
    };
    // As a FAT card holds them: a long name has an 8.3 alias beside it, numbered in the long
    // names' byte order from the lowest tail that is free.
    const Case cases[] = {
        {"IMG_0001.JPG", "IMG_0001.JPG"},
        {"readme", "README"},
        {"12345678.123", "12345678.123"},
        {"~$A-B_C.{}!", "~$A-B_C.{}!"},
        {"LONGFILENAME.JPG", "LONGFI~1.JPG"},
        {"IMG_0001.JPEG", "IMG_00~1.JPE"},
        {"IMG_00~1.JPG", "IMG_00~1.JPG"},  // a short name that looks like an alias keeps its place
        {"img_0002_at_the_lake.jpg", "IMG_00~2.JPG"},
        {"A.B.C", "AB~1.C"},
        {"WITH SPACE.JPG", "WITHSP~1.JPG"},
        {"PLUS+.JPG", "PLUS_~1.JPG"},
        {"SEMI;.TXT", "SEMI_~1.TXT"},
        {"TRAILING.", "TRAILI~1"},
        {".HIDDEN", "HIDDEN~1"},
        {"\xC3\x84RGER.TXT", "__RGER~1.TXT"},
        {"...", nullptr},
    };
    std::vector<std::string> visible;
    for (const Case& item : cases) {
        folder_.File(item.hostName, item.hostName);
        if (item.fatName != nullptr) {
            visible.emplace_back(item.fatName);
        }
    }
    folder_.Folder("A_VERY_LONG_FOLDER");
    visible.emplace_back("A_VERY~1");
    // Byte order puts "~" after digits, letters and "_": IMG_0001.JPG comes first, then
    // IMG_00~1.JPE, IMG_00~1.JPG and IMG_00~2.JPG. The lake picture has tail 2 because a real
    // short name already holds IMG_00~1.JPG, while the .JPEG file can take tail 1, its extension
    // being JPE.
    std::sort(visible.begin(), visible.end());
    Mount();

    // In name order: the card's stand-in for a FAT directory's order.
    EXPECT_THAT(SearchAll("*.*", DosAttributeDirectory), ElementsAreArray(visible));
    // A file is opened by its FAT name; a long name is no name on the card.
    for (const Case& item : cases) {
        if (item.fatName != nullptr) {
            EXPECT_EQ(ReadWhole((std::string("d:\\") + item.fatName).c_str()), item.hostName);
        }
        // The host name must fail to open only where it is not itself the FAT name. "readme" in
        // upper case equals README and is left out; "IMG_0001.JPEG" differs from IMG_00~1.JPE and
        // is tried.
        std::string upper = item.hostName;
        // The parameter is unsigned char because toupper is undefined for negative values, and the
        // bytes C3 and 84 in one of the names are negative where char is signed.
        std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
        if (item.fatName == nullptr || upper != item.fatName) {
            EXPECT_EQ(ReadWhole((std::string("d:\\") + item.hostName).c_str()), "<not opened>") << item.hostName;
        }
    }
    // Folders follow the same rule as files: the long name leads nowhere and the alias can be
    // entered.
    EXPECT_EQ(DosChangeDir("d:\\A_VERY_LONG_FOLDER"), DosErrorPathNotFound);
    EXPECT_EQ(DosChangeDir("d:\\A_VERY~1"), 0);
}

TEST_F(Card, HostNamesThatDifferOnlyInCaseAreOneName)
{
    // The lower-case file is made first and still loses to the upper-case one, so the order of
    // creation does not decide. Only one of the two is listed, and its name opens the same file
    // that the listing stands for.
    folder_.File("img_0001.jpg", "second");
    folder_.File("IMG_0001.JPG", "first");
    Mount();

    EXPECT_THAT(SearchAll("*.*", 0), ElementsAre("IMG_0001.JPG"));
    EXPECT_EQ(ReadWhole("d:\\img_0001.jpg"), "first");
}

// Name and extension are compared as separate fields padded with blanks. For "A?C" against "AC", A
// meets A, "?" takes C, and the pattern's C then meets a blank and fails. "R*E.TXT" acts as R with
// seven "?" after it, so RAT.TXT matches although it has no E.
TEST_F(Card, WildcardsMatchAsDosMatches)
{
    struct Case {
        const char* pattern;
        const char* name;
        bool matches;
    };
    const Case cases[] = {
        {"???CANON", "100CANON", true},
        {"???CANON", "10CANON", false},
        {"???CANON", "1000CANON", false},  // not 8.3: invisible
        {"???CANON", "100CANON.BAK", false},
        {"img_????.jpg", "IMG_0003.JPG", true},
        {"img_????.jpg", "img_0003.jpg", true},
        {"img_????.jpg", "IMG_03.JPG", true},  // "?" takes the padding blanks
        {"img_????.jpg", "IMG_.JPG", true},
        {"img_????.jpg", "IMGX0003.JPG", false},
        {"img_????.jpg", "IMG_0003.JP", false},
        {"A?C", "ABC", true},
        {"A?C", "AC", false},  // inside the field "?" needs a character or the blank
        {"??.TXT", "A.TXT", true},
        {"?.TXT", "AB.TXT", false},
        {"*", "README", true},
        {"*", "README.TXT", false},  // "*" alone leaves the extension blank
        {"*.", "README", true},
        {"*.", "README.TXT", false},
        {"*.*", "README", true},
        {"*.*", "README.TXT", true},
        {"*.TXT", "A.TXT", true},
        {"*.TXT", "A.DOC", false},
        {"R*E.TXT", "RAT.TXT", true},  // what follows "*" in a field is dropped
        {"READMEXY1.TXT", "READMEXY.TXT", true},  // a pattern's name field is cut to 8
        {"*.T?", "A.T", true},
        {"*.T?", "A.TX", true},
        {"*.T?", "A.TXT", false},
        {"*.T*", "A.TXT", true},
        {"?????????", "ABCDEFGH", true},
    };
    // Each name alone on the card.
    for (const Case& item : cases) {
        const fs::path file = folder_.File(item.name);
        // Each case gets a new mount, so its search starts from the root with no state from the
        // case before.
        Mount();
        DosFindBlock block{};
        const std::uint16_t result = DosFindFirst(item.pattern, 0, &block);
        EXPECT_EQ(result, item.matches ? 0 : DosErrorNoMoreFiles)
            << item.pattern << " against " << item.name;
        // The file must go before the next case, or a pattern could match a name left behind and
        // hide a wrong answer.
        fs::remove(file);
    }
}

TEST_F(Card, DirectoryBitOfTheMaskLetsFoldersMatch)
{
    folder_.Folder("DCIM/100CANON");
    folder_.Folder("DCIM/102CANON");
    // The text is 33 bytes long, which is the size expected of this entry at the end of the test.
    folder_.File("DCIM/101CANON", "a plain file with a folder's name");
    folder_.File("DCIM/100CANON/IMG_0001.JPG");
    Mount();

    // The bit adds folders to the result and does not take plain files out: 101CANON is found with
    // the bit and without it.
    EXPECT_THAT(SearchAll("d:\\DCIM\\???CANON", DosAttributeDirectory),
                ElementsAre("100CANON", "101CANON", "102CANON"));
    EXPECT_THAT(SearchAll("d:\\DCIM\\???CANON", 0), ElementsAre("101CANON"));
    // A folder other than the root starts with its "." and ".." entries, which are folders.
    EXPECT_THAT(SearchAll("d:\\DCIM\\100CANON\\*.*", DosAttributeDirectory),
                ElementsAre(".", "..", "IMG_0001.JPG"));
    EXPECT_THAT(SearchAll("d:\\DCIM\\100CANON\\*.*", 0), ElementsAre("IMG_0001.JPG"));
    // The root has no "." and ".." entries, so DCIM stands alone here.
    EXPECT_THAT(SearchAll("d:\\*.*", DosAttributeDirectory), ElementsAre("DCIM"));

    DosFindBlock block{};
    // One search returns both kinds: first the folder 100CANON, then the file 101CANON. The
    // attribute of the block therefore has to be written afresh for each entry.
    ASSERT_EQ(DosFindFirst("d:\\DCIM\\10?CANON", DosAttributeDirectory, &block), 0);
    EXPECT_EQ(block.attribute & DosAttributeDirectory, DosAttributeDirectory);
    ASSERT_EQ(DosFindNext(&block), 0);
    EXPECT_STREQ(block.name, "101CANON");
    EXPECT_EQ(block.attribute & DosAttributeDirectory, 0);
    // Copied out first: the block is packed, and the test macros would bind a misaligned reference.
    EXPECT_EQ(std::uint32_t{block.size}, 33u);
}

TEST_F(Card, SearchesInFlightKeepTheirStateInTheirOwnBlocks)
{
    folder_.File("DCIM/100CANON/IMG_0001.JPG");
    folder_.File("DCIM/100CANON/IMG_0002.JPG");
    folder_.File("DCIM/100CANON/IMG_0003.JPG");
    folder_.Folder("DCIM/101CANON");
    sim::Card& card = Mount();

    // Two searches over different folders run interleaved. If the card kept a single position of
    // its own, the first step of one would disturb the other.
    DosFindBlock folders{};
    DosFindBlock photos{};
    ASSERT_EQ(DosFindFirst("d:\\DCIM\\???CANON", DosAttributeDirectory, &folders), 0);
    ASSERT_EQ(DosFindFirst("d:\\DCIM\\100CANON\\IMG_????.JPG", 0, &photos), 0);
    EXPECT_STREQ(folders.name, "100CANON");
    EXPECT_STREQ(photos.name, "IMG_0001.JPG");
    DosFindBlock copy = photos;  // the search's state travels with the block, as on DOS
    ASSERT_EQ(DosFindNext(&folders), 0);
    EXPECT_STREQ(folders.name, "101CANON");
    ASSERT_EQ(DosFindNext(&photos), 0);
    EXPECT_STREQ(photos.name, "IMG_0002.JPG");
    // The copy was taken while the original stood at IMG_0001, so it moves to IMG_0002 by itself
    // even though the original has already gone there.
    ASSERT_EQ(DosFindNext(&copy), 0);
    EXPECT_STREQ(copy.name, "IMG_0002.JPG");
    EXPECT_EQ(DosFindNext(&folders), DosErrorNoMoreFiles);
    ASSERT_EQ(DosFindNext(&photos), 0);
    EXPECT_STREQ(photos.name, "IMG_0003.JPG");
    EXPECT_EQ(DosFindNext(&photos), DosErrorNoMoreFiles);
    // A finished search stays finished: asking again gives the same answer and does not start
    // over.
    EXPECT_EQ(DosFindNext(&photos), DosErrorNoMoreFiles);

    DosFindBlock never{};  // a block that no search filled
    EXPECT_EQ(DosFindNext(&never), DosErrorNoMoreFiles);
    // Two first calls and eight next calls. The calls that found nothing count too, among them the
    // one on the block that no search filled.
    EXPECT_EQ(card.Counters().findCalls, 10u);
}

TEST_F(Card, ChangeDirFollowsRelativeAndAbsolutePathsInsideTheCard)
{
    folder_.File("DCIM/100CANON/IMG_0001.JPG", "in 100");
    folder_.File("DCIM/101CANON/IMG_0001.JPG", "in 101");
    // The same name exists in the card's root and beside the card with different texts, so the
    // content read tells which of the two a path reached.
    folder_.File("OUTSIDE.TXT", "the card's own");
    folder_.File(folder_.Outside() / "OUTSIDE.TXT", "beside the card");
    sim::Card& card = Mount();

    struct Step {
        const char* path;
        std::uint16_t result;
        const char* currentAfter;
    };
    // The rows depend on their order, since each starts from the folder the row before left.
    // "..\101canon" works only because the row above ended in 100CANON, and a row that fails must
    // leave the current folder as it was.
    const Step steps[] = {
        {"d:\\DCIM", 0, "D:\\DCIM"},
        {"100CANON", 0, "D:\\DCIM\\100CANON"},
        {"..\\101canon", 0, "D:\\DCIM\\101CANON"},
        {"\\", 0, "D:\\"},
        {"..", 0, "D:\\"},  // ".." at the root stays there
        {"..\\..\\..\\DCIM", 0, "D:\\DCIM"},
        {"d:\\DCIM\\missing", DosErrorPathNotFound, "D:\\DCIM"},
        {"c:\\DCIM", DosErrorPathNotFound, "D:\\DCIM"},
        {"d:\\DCIM\\100CANON\\IMG_0001.JPG", DosErrorPathNotFound, "D:\\DCIM"},
        {"", DosErrorPathNotFound, "D:\\DCIM"},
        {"d:\\DCIM\\\\100CANON", DosErrorPathNotFound, "D:\\DCIM"},
        {"d:/dcim/./100canon/", 0, "D:\\DCIM\\100CANON"},
        {".", 0, "D:\\DCIM\\100CANON"},
        {"d:..", 0, "D:\\DCIM"},
    };
    for (const Step& step : steps) {
        EXPECT_EQ(DosChangeDir(step.path), step.result) << step.path;
        // The current directory is reported with the drive letter and in upper case, however the
        // path was typed: "d:/dcim/./100canon/" becomes D:\DCIM\100CANON.
        EXPECT_EQ(card.CurrentDirectory(), step.currentAfter) << step.path;
    }

    // Relative names start from the current directory, "\" from the root.
    ASSERT_EQ(DosChangeDir("d:\\DCIM\\100CANON"), 0);
    EXPECT_EQ(ReadWhole("IMG_0001.JPG"), "in 100");
    EXPECT_EQ(ReadWhole("..\\101CANON\\IMG_0001.JPG"), "in 101");
    // A drive letter without a backslash still means the current folder, not the root.
    EXPECT_EQ(ReadWhole("d:IMG_0001.JPG"), "in 100");
    EXPECT_THAT(SearchAll("IMG_*.JPG", 0), ElementsAre("IMG_0001.JPG"));
    // However many "..", the path never leaves the card.
    EXPECT_EQ(ReadWhole("..\\..\\..\\..\\OUTSIDE.TXT"), "the card's own");
    // The ".." at the root stays at the root, so the card is then asked for a folder named
    // outside, which it does not have.
    EXPECT_EQ(ReadWhole("\\..\\outside\\OUTSIDE.TXT"), "<not opened>");
}

TEST_F(Card, OnlyTheCardsOwnDriveExists)
{
    folder_.File("DCIM/100CANON/IMG_0001.JPG", "photo");
    sim::Card& card = Mount();

    EXPECT_EQ(card.CurrentDrive(), DosDriveD);
    // Drives are counted from 0 for A:, so 2 is C: and 3 is D:. The call returns nothing, so the
    // refusal shows only in the drive that stays current.
    DosSetDrive(2);  // C: is not there, so D: stays current
    EXPECT_EQ(card.CurrentDrive(), DosDriveD);
    // A path with a root but no drive goes to the current drive, which shows that the refused
    // change did not break later lookups.
    EXPECT_EQ(ReadWhole("\\DCIM\\100CANON\\IMG_0001.JPG"), "photo");
    std::uint16_t handle = 0;
    EXPECT_EQ(DosOpen("c:\\DCIM\\100CANON\\IMG_0001.JPG", &handle), DosErrorPathNotFound);
    DosFindBlock block{};
    EXPECT_EQ(DosFindFirst("a:*.*", DosAttributeDirectory, &block), DosErrorPathNotFound);
}

TEST_F(Card, LinksAreFollowedOnlyInsideTheCard)
{
    const fs::path photo = folder_.File("DCIM/100CANON/IMG_0001.JPG", "inside");
    const fs::path outsideFile = folder_.File(folder_.Outside() / "SECRET.TXT", "outside");
    fs::create_directory_symlink(folder_.Outside(), folder_.Card() / "LINKDIR");
    fs::create_symlink(outsideFile, folder_.Card() / "LINKOUT.TXT");
    // The target counts from the folder that holds the link: one step up is DCIM, the second is
    // the card and the third is the folder around the card.
    fs::create_symlink("../../../outside/SECRET.TXT", folder_.Card() / "DCIM/100CANON/UP.TXT");
    fs::create_symlink(photo, folder_.Card() / "LINKIN.JPG");
    fs::create_directory_symlink(folder_.Card() / "DCIM", folder_.Card() / "PHOTOS");
    fs::create_symlink(folder_.Card() / "nowhere", folder_.Card() / "DANGLING.TXT");
    Mount();

    // Links that lead out of the card or to nothing are left out of listings as well as refused on
    // opening, so the program never finds a name that it cannot then use.
    EXPECT_THAT(SearchAll("*.*", DosAttributeDirectory), ElementsAre("DCIM", "LINKIN.JPG", "PHOTOS"));
    EXPECT_THAT(SearchAll("\\DCIM\\100CANON\\*.*", 0), ElementsAre("IMG_0001.JPG"));
    EXPECT_EQ(ReadWhole("d:\\LINKIN.JPG"), "inside");
    EXPECT_EQ(ReadWhole("d:\\PHOTOS\\100CANON\\IMG_0001.JPG"), "inside");
    EXPECT_EQ(ReadWhole("d:\\LINKOUT.TXT"), "<not opened>");
    EXPECT_EQ(ReadWhole("d:\\DCIM\\100CANON\\UP.TXT"), "<not opened>");
    EXPECT_EQ(ReadWhole("d:\\LINKDIR\\SECRET.TXT"), "<not opened>");
    EXPECT_EQ(DosChangeDir("d:\\LINKDIR"), DosErrorPathNotFound);
    EXPECT_EQ(ReadWhole("d:\\DANGLING.TXT"), "<not opened>");
}

TEST_F(Card, LinksAreFollowedNameByNameAndNeverPastTheCardFolder)
{
    folder_.File("DCIM/100CANON/IMG_0001.JPG", "photo");
    folder_.Folder("DCIM/101CANON");
    folder_.File(folder_.Outside() / "SECRET.TXT", "outside");
    // Each row is a link and one DOS path read through it. In VIA.JPG, DEEP leads to
    // DCIM/100CANON, so the ".." after it means DCIM and the photo is found. Cancelling "DEEP/.."
    // as text would look for 100CANON in the card's root, where there is none.
    struct Case {
        const char* link;    // below the card's root
        std::string target;  // as the link holds it
        const char* read;    // the DOS path read through it
        const char* arrives;
    };
    const std::string root = folder_.Card().string();
    const Case cases[] = {
        {"DCIM/101CANON/SIB.JPG", "../100CANON/IMG_0001.JPG", "d:\\DCIM\\101CANON\\SIB.JPG", "photo"},
        {"CHAIN1.JPG", "CHAIN2.JPG", "d:\\CHAIN1.JPG", "photo"},
        {"CHAIN2.JPG", "DCIM/./100CANON//IMG_0001.JPG", "d:\\CHAIN2.JPG", "photo"},
        {"ABS.JPG", root + "/DCIM/100CANON/IMG_0001.JPG", "d:\\ABS.JPG", "photo"},
        {"SLASHES.JPG", "/" + root + "//DCIM/100CANON/IMG_0001.JPG", "d:\\SLASHES.JPG", "photo"},
        {"ROOT", root, "d:\\ROOT\\DCIM\\100CANON\\IMG_0001.JPG", "photo"},
        {"TRAIL", "DCIM/", "d:\\TRAIL\\100CANON\\IMG_0001.JPG", "photo"},
        // ".." in a target is the host's: the folder above where the link's folder really lies.
        {"DEEP", "DCIM/100CANON", "d:\\DEEP\\IMG_0001.JPG", "photo"},
        {"DCIM/101CANON/VIA.JPG", "../../DEEP/../100CANON/IMG_0001.JPG", "d:\\DCIM\\101CANON\\VIA.JPG", "photo"},
        {"LOOPA.JPG", "LOOPB.JPG", "d:\\LOOPA.JPG", "<not opened>"},
        {"LOOPB.JPG", "LOOPA.JPG", "d:\\LOOPB.JPG", "<not opened>"},
        {"SELF.JPG", "SELF.JPG", "d:\\SELF.JPG", "<not opened>"},
        {"FILEDIR.JPG", "DCIM/100CANON/IMG_0001.JPG/", "d:\\FILEDIR.JPG", "<not opened>"},
        // A target that passes above the card folder leads out, even if it would come back.
        {"UPIN.JPG", "../card/DCIM/100CANON/IMG_0001.JPG", "d:\\UPIN.JPG", "<not opened>"},
        {"UPOUT.TXT", "../outside/SECRET.TXT", "d:\\UPOUT.TXT", "<not opened>"},
        {"ABSOUT.TXT", (folder_.Outside() / "SECRET.TXT").string(), "d:\\ABSOUT.TXT", "<not opened>"},
        {"SPELLED.JPG", root + "/../card/DCIM/100CANON/IMG_0001.JPG", "d:\\SPELLED.JPG", "<not opened>"},
    };
    for (const Case& item : cases) {
        // A link can be made before its target exists, so the chain and the loops need no special
        // order. They are all in place before the mount.
        fs::create_symlink(item.target, folder_.Card() / item.link);
    }
    sim::Card& card = Mount();
    for (const Case& item : cases) {
        EXPECT_EQ(ReadWhole(item.read), item.arrives) << item.link << " -> " << item.target;
    }
    // Following a chain, giving up on a loop and refusing a way out must all leave no open file
    // behind.
    EXPECT_EQ(card.OpenFiles(), 0u);
}

// The rule against leaving the card binds links below the root. The path that names the card may
// itself be a link, and what it points to becomes the root.
TEST_F(Card, AFolderReachedThroughALinkIsACardToo)
{
    folder_.File("DCIM/100CANON/IMG_0001.JPG", "photo");
    const fs::path link = folder_.Outside() / "card-link";
    fs::create_directory_symlink(folder_.Card(), link);
    Mount(link);

    EXPECT_EQ(ReadWhole("d:\\DCIM\\100CANON\\IMG_0001.JPG"), "photo");
}

TEST_F(Card, HandlesAndErrorCodesAreThoseOfDos)
{
    folder_.File("PHOTO.JPG", "0123456789");
    folder_.Folder("DCIM");
    sim::Card& card = Mount();

    std::vector<std::uint16_t> handles;
    // Fifteen files may be open at once and they get handles 5 to 19 in order.
    for (std::size_t i = 0; i < sim::Card::MaxOpenFiles; ++i) {
        std::uint16_t handle = 0;
        ASSERT_EQ(DosOpen("d:\\PHOTO.JPG", &handle), 0);
        handles.push_back(handle);
    }
    EXPECT_THAT(handles, ElementsAre(5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19));
    EXPECT_EQ(card.OpenFiles(), 15u);
    // The 99 is a marker: a failed open must leave the caller's handle alone.
    std::uint16_t handle = 99;
    EXPECT_EQ(DosOpen("d:\\PHOTO.JPG", &handle), DosErrorNoHandle);
    EXPECT_EQ(handle, 99);
    DosClose(7);
    ASSERT_EQ(DosOpen("d:\\PHOTO.JPG", &handle), 0);
    EXPECT_EQ(handle, 7);  // the lowest free handle, as DOS gives it
    // Handle 7 was closed and given out again, so this loop, which closes each number once, frees
    // all fifteen.
    for (const std::uint16_t open : handles) {
        DosClose(open);
    }
    EXPECT_EQ(card.OpenFiles(), 0u);
    // Fifteen opens and the one that took handle 7 again. The refused sixteenth file is not
    // counted.
    EXPECT_EQ(card.Counters().opens, 16u);

    // The code depends on where the path breaks. A missing last name is "file not found", a
    // missing folder or a file used as one is "path not found", and a folder opened as a file is
    // "access denied".
    struct Case {
        const char* path;
        std::uint16_t result;
    };
    const Case opens[] = {
        {"d:\\MISSING.JPG", DosErrorFileNotFound},
        {"d:\\NOFOLDER\\PHOTO.JPG", DosErrorPathNotFound},
        {"d:\\PHOTO.JPG\\PHOTO.JPG", DosErrorPathNotFound},
        {"d:\\DCIM", DosErrorAccessDenied},
        {"d:\\*.JPG", DosErrorFileNotFound},
        {"e:\\PHOTO.JPG", DosErrorPathNotFound},
    };
    for (const Case& item : opens) {
        EXPECT_EQ(DosOpen(item.path, &handle), item.result) << item.path;
    }

    char buffer[4];
    std::uint16_t arrived = 77;
    // The values sit around the valid range: 4 is just below the first handle and 20 just above
    // the last, while 5 and 7 were valid until they were closed.
    for (const std::uint16_t bad : {0, 4, 5, 7, 20, 0xFFFF}) {
        EXPECT_EQ(DosSeek(bad, 0), DosErrorBadHandle) << bad;
        EXPECT_EQ(DosRead(bad, buffer, sizeof buffer, &arrived), DosErrorBadHandle) << bad;
    }
    // A failed read leaves the count untouched, so a caller has to look at the result before using
    // it.
    EXPECT_EQ(arrived, 77);
    EXPECT_EQ(card.Counters().seeks, 0u);
    EXPECT_EQ(card.Counters().reads, 0u);
    EXPECT_EQ(card.OpenFiles(), 0u);
}

TEST_F(Card, SeekBeyondTheEndThenReadGivesNothing)
{
    folder_.File("PHOTO.JPG", "0123456789");
    Mount();

    std::uint16_t handle = 0;
    ASSERT_EQ(DosOpen("d:\\PHOTO.JPG", &handle), 0);
    struct Case {
        std::uint32_t offset;
        std::uint16_t size;
        const char* arrives;
    };
    const Case cases[] = {
        {0, 4, "0123"},      {8, 4, "89"},          {10, 4, ""},
        {100, 4, ""},        {0xFFFFFFFFu, 4, ""},  {3, 0, ""},
        {5, 3, "567"},
    };
    // The file has ten bytes, offsets 0 to 9. From 8 a read of 4 gets two bytes; at 10 or beyond
    // it gets none. Both calls answer 0 each time: seeking past the end and reading nothing there
    // are not errors.
    for (const Case& item : cases) {
        char buffer[8] = {};
        // Starting at 99 shows that a read of nothing still has to store 0.
        std::uint16_t arrived = 99;
        EXPECT_EQ(DosSeek(handle, item.offset), 0);
        EXPECT_EQ(DosRead(handle, buffer, item.size, &arrived), 0);
        EXPECT_EQ(std::string(buffer, arrived), item.arrives) << item.offset;
    }
    // Reads go on where the last one stopped.
    char buffer[8] = {};
    // The last case read three bytes from 5 and stopped at 8, so the next two are the file's last.
    std::uint16_t arrived = 0;
    EXPECT_EQ(DosRead(handle, buffer, 2, &arrived), 0);
    EXPECT_EQ(std::string(buffer, arrived), "89");
    DosClose(handle);
}

// A read cut short by the end of the file leaves the position at the end, not as far as was
// asked: once the file has grown, the next read goes on with what came after the old end.
TEST_F(Card, AShortReadLeavesThePositionWhereTheFileEnded)
{
    const fs::path photo = folder_.File("PHOTO.JPG", "0123456789");
    Mount();
    std::uint16_t handle = 0;
    ASSERT_EQ(DosOpen("d:\\PHOTO.JPG", &handle), 0);
    char buffer[8] = {};
    std::uint16_t arrived = 0;
    ASSERT_EQ(DosSeek(handle, 7), 0);
    // Six bytes are asked for at 7 and three arrive, so the position must be 10. Had it moved by
    // the six asked for, to 13, the read after the file grows to 16 bytes would give "DEF" in
    // place of "ABCD".
    ASSERT_EQ(DosRead(handle, buffer, 6, &arrived), 0);
    EXPECT_EQ(std::string(buffer, arrived), "789");
    // The stream is a temporary that closes at the end of this statement, so the new bytes are in
    // the file before the next read.
    std::ofstream(photo, std::ios::binary | std::ios::app) << "ABCDEF";
    ASSERT_EQ(DosRead(handle, buffer, 4, &arrived), 0);
    EXPECT_EQ(std::string(buffer, arrived), "ABCD");
    DosClose(handle);
}

TEST_F(Card, EachReadIsOneUnbufferedHostReadOfTheAskedSize)
{
    folder_.File("PHOTO.JPG", std::string(20000, 'x'));
    sim::Card& card = Mount();

    std::uint16_t handle = 0;
    ASSERT_EQ(DosOpen("d:\\PHOTO.JPG", &handle), 0);
    std::vector<std::size_t> hostReads;
    std::vector<std::uint8_t> buffer(16384);
    std::uint16_t arrived = 0;
    // Listening starts after the open and stops before the close, so only the host reads of the
    // calls between them are noted. The pointer must be cleared before the vector it points to
    // goes away.
    listenedReads = &hostReads;
    DosSeek(handle, 12);
    DosRead(handle, buffer.data(), 2, &arrived);
    DosRead(handle, buffer.data(), 182, &arrived);
    DosSeek(handle, 19990);
    DosRead(handle, buffer.data(), 8, &arrived);
    DosRead(handle, buffer.data(), 16384, &arrived);
    listenedReads = nullptr;
    DosClose(handle);

    // One entry for each DosRead: the seeks cause no host read, small reads are not widened into a
    // buffer, and the last one is not tried again after it comes back short.
    EXPECT_THAT(hostReads, ElementsAre(2, 182, 8, 16384));
    EXPECT_EQ(card.Counters().reads, 4u);
    EXPECT_EQ(card.Counters().seeks, 2u);
    // The bytes counted are those that arrived. The read of 8 moves from 19990 to 19998, so the
    // request for 16384 gets only the last 2.
    EXPECT_EQ(card.Counters().bytesRead, 2u + 182u + 8u + 2u);
}

TEST_F(Card, TraceShowsOneLinePerCall)
{
    folder_.File("DCIM/100CANON/IMG_0003.JPG", "0123456789ABCDEF");
    folder_.Folder("DCIM/101CANON");
    sim::Trace trace;
    Mount(&trace);

    DosSetDrive(3);
    DosChangeDir("d:\\DCIM");
    DosChangeDir("d:\\NONE");
    DosFindBlock block{};
    // The pattern is relative and still looks in DCIM, because the failed change just before it
    // left the current folder alone.
    DosFindFirst("???CANON", 16, &block);
    DosFindNext(&block);
    DosFindNext(&block);
    DosFindFirst("*.XYZ", 0, &block);
    DosFindFirst("c:\\*.*", 0, &block);
    std::uint16_t handle = 0;
    DosOpen("d:\\DCIM\\100CANON\\img_0003.jpg", &handle);
    DosOpen("d:\\DCIM\\100CANON\\img_0009.jpg", &handle);
    char buffer[4];
    std::uint16_t arrived = 0;
    // Handle 5 is the first a new card gives. The file has 16 bytes: from 12 the first read
    // reaches 14, and the next asks for 4 and gets 2. Handle 9 was never opened.
    DosSeek(5, 12);
    DosRead(5, buffer, 2, &arrived);
    DosRead(5, buffer, 4, &arrived);
    DosRead(9, buffer, 2, &arrived);
    DosSeek(9, 0);
    DosClose(5);

    // The expected lines fix the format: paths and patterns appear as the program passed them, a
    // search without a match says "none" rather than an error, and DosChangeDir and DosSeek print
    // their bare result where the others write "error".
    EXPECT_THAT(trace.Lines(), ElementsAre(R"(DosSetDrive 3)",
                                           R"(DosChangeDir "d:\DCIM" -> 0)",
                                           R"(DosChangeDir "d:\NONE" -> 3)",
                                           R"(DosFindFirst "???CANON" 16 -> "100CANON")",
                                           R"(DosFindNext -> "101CANON")",
                                           R"(DosFindNext -> none)",
                                           R"(DosFindFirst "*.XYZ" 0 -> none)",
                                           R"(DosFindFirst "c:\*.*" 0 -> error 3)",
                                           R"(DosOpen "d:\DCIM\100CANON\img_0003.jpg" -> 5)",
                                           R"(DosOpen "d:\DCIM\100CANON\img_0009.jpg" -> error 2)",
                                           R"(DosSeek 5 12 -> 0)",
                                           R"(DosRead 5 2 -> 2)",
                                           R"(DosRead 5 4 -> 2)",
                                           R"(DosRead 9 2 -> error 6)",
                                           R"(DosSeek 9 0 -> 6)",
                                           R"(DosClose 5)"));
}

TEST_F(Card, APlannedFailureFailsExactlyItsCallAndChangesNothing)
{
    folder_.File("DCIM/100CANON/IMG_0001.JPG", "0123456789");
    folder_.File("DCIM/100CANON/IMG_0002.JPG", "second");
    sim::Trace trace;
    sim::Card& card = Mount(&trace);
    card.FailCall(DosOpenFunction, 1, DosErrorNoHandle);
    // The number is which call of that function fails, counted from 1: the first seek goes ahead
    // and the second fails.
    card.FailCall(DosSeekFunction, 2, DosErrorAccessDenied);
    card.FailCall(DosReadFunction, 1, 0x1F);
    // The second plan for the same read is not kept for a later one: the next read succeeds.
    card.FailCall(DosReadFunction, 1, DosErrorBadHandle);  // the same call: the first planned answers
    card.FailCall(DosChangeDirFunction, 1, DosErrorAccessDenied);
    card.FailCall(DosFindFirstFunction, 1, DosErrorPathNotFound);
    card.FailCall(DosFindNextFunction, 1, DosErrorAccessDenied);

    std::uint16_t handle = 99;
    EXPECT_EQ(DosOpen("d:\\DCIM\\100CANON\\IMG_0001.JPG", &handle), DosErrorNoHandle);
    EXPECT_EQ(handle, 99);
    ASSERT_EQ(DosOpen("d:\\DCIM\\100CANON\\IMG_0001.JPG", &handle), 0);
    EXPECT_EQ(handle, 5);  // the failed open took no handle
    char buffer[8] = {};
    std::uint16_t arrived = 77;
    EXPECT_EQ(DosSeek(handle, 2), 0);
    // The position stays at 2, which the read of "2345" below depends on.
    EXPECT_EQ(DosSeek(handle, 6), DosErrorAccessDenied);
    EXPECT_EQ(DosRead(handle, buffer, 4, &arrived), 0x1F);
    EXPECT_EQ(arrived, 77);
    EXPECT_EQ(DosRead(handle, buffer, 4, &arrived), 0);
    EXPECT_EQ(std::string(buffer, arrived), "2345");  // from where the seek that went ahead left it
    DosClose(handle);

    EXPECT_EQ(DosChangeDir("d:\\DCIM"), DosErrorAccessDenied);
    EXPECT_EQ(card.CurrentDirectory(), "D:\\");
    DosFindBlock block{};
    EXPECT_EQ(DosFindFirst("d:\\DCIM\\100CANON\\*.JPG", 0, &block), DosErrorPathNotFound);
    ASSERT_EQ(DosFindFirst("d:\\DCIM\\100CANON\\*.JPG", 0, &block), 0);
    EXPECT_EQ(DosFindNext(&block), DosErrorAccessDenied);
    ASSERT_EQ(DosFindNext(&block), 0);  // the search goes on where it was
    EXPECT_STREQ(block.name, "IMG_0002.JPG");
    EXPECT_EQ(DosFindNext(&block), DosErrorNoMoreFiles);
    // Two opens, two seeks and two reads were made, and one of each was planned to fail. The
    // counters hold only the ones that succeeded, while the trace shows both.
    EXPECT_EQ(card.Counters().opens, 1u);
    EXPECT_EQ(card.Counters().seeks, 1u);
    EXPECT_EQ(card.Counters().reads, 1u);
    EXPECT_THAT(trace.Lines(), ElementsAre(R"(DosOpen "d:\DCIM\100CANON\IMG_0001.JPG" -> error 4)",
                                           R"(DosOpen "d:\DCIM\100CANON\IMG_0001.JPG" -> 5)", "DosSeek 5 2 -> 0",
                                           "DosSeek 5 6 -> 5", "DosRead 5 4 -> error 31", "DosRead 5 4 -> 4",
                                           "DosClose 5", R"(DosChangeDir "d:\DCIM" -> 5)",
                                           R"(DosFindFirst "d:\DCIM\100CANON\*.JPG" 0 -> error 3)",
                                           R"(DosFindFirst "d:\DCIM\100CANON\*.JPG" 0 -> "IMG_0001.JPG")",
                                           "DosFindNext -> error 5", R"(DosFindNext -> "IMG_0002.JPG")",
                                           "DosFindNext -> none"));

    // Only a call that answers an error can fail, and a failure needs a call and an error.
    EXPECT_THROW(card.FailCall(DosCloseFunction, 1, DosErrorAccessDenied), std::invalid_argument);
    // DosSetDrive returns no result, so there is no way for it to answer an error.
    EXPECT_THROW(card.FailCall(DosSetDriveFunction, 1, DosErrorAccessDenied), std::invalid_argument);
    EXPECT_THROW(card.FailCall(DosReadFunction, 0, DosErrorAccessDenied), std::invalid_argument);
    // Result 0 means success, so it cannot be planned as a failure.
    EXPECT_THROW(card.FailCall(DosReadFunction, 1, 0), std::invalid_argument);
}

// The window's check for a close runs inside the card's listings and draws the window again,
// which leaves errno as the graphics library had it: a listing must still end as its folder does.
TEST_F(Card, AStopCheckThatChangesErrnoLeavesTheListingWhole)
{
    folder_.File("DCIM/100CANON/IMG_0001.JPG", "photo");
    Mount();
    int asked = 0;
    // The check holds a reference to the local counter, so it has to be taken out again before the
    // test ends.
    sim::SetCardStopCheck([&asked] {
        ++asked;
        // readdir returns null both at the end of a folder and on an error, and only errno tells
        // the two apart. A value left here by the check could make a complete listing look like a
        // failed one.
        errno = ENOENT;
        return false;
    });
    // Asked at the card's first piece of work after this, which is a listing of the card folder.
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    // This is an EXPECT and not an ASSERT, so a failure here still reaches the line that removes
    // the check.
    EXPECT_EQ(DosChangeDir("d:\\DCIM\\100CANON"), 0);
    sim::SetCardStopCheck({});
    // Without this the test could pass with the check never asked.
    EXPECT_GE(asked, 1);
    EXPECT_EQ(ReadWhole("d:\\DCIM\\100CANON\\IMG_0001.JPG"), "photo");
}

TEST_F(Card, ChangesToTheMountedFolderShowAtOnce)
{
    const fs::path first = folder_.File("DCIM/100CANON/IMG_0001.JPG", "first");
    Mount();

    // This read comes first so that anything the card might remember of the folder is in place
    // before the folder changes. The card is not mounted again in this test.
    ASSERT_EQ(ReadWhole("d:\\DCIM\\100CANON\\IMG_0001.JPG"), "first");
    // Within the same tick of the folder's time stamp: added, removed, renamed in case.
    folder_.File("DCIM/100CANON/IMG_0002.JPG", "second");
    EXPECT_EQ(ReadWhole("d:\\DCIM\\100CANON\\IMG_0002.JPG"), "second");
    fs::remove(first);
    EXPECT_EQ(ReadWhole("d:\\DCIM\\100CANON\\IMG_0001.JPG"), "<not opened>");
    // The photo comes back in lower case, so a remembered host name would no longer open it.
    folder_.File("DCIM/100CANON/img_0001.jpg", "again");
    EXPECT_EQ(ReadWhole("d:\\DCIM\\100CANON\\IMG_0001.JPG"), "again");
    fs::remove_all(folder_.Card() / "DCIM" / "100CANON");
    EXPECT_EQ(DosChangeDir("d:\\DCIM\\100CANON"), DosErrorPathNotFound);
    EXPECT_THAT(SearchAll("d:\\DCIM\\*.*", DosAttributeDirectory), ElementsAre(".", ".."));
}

TEST_F(Card, CheckRootTellsAMissingOrUnusableFolderInOneLine)
{
    const fs::path plainFile = folder_.File(folder_.Outside() / "NOTADIR");
    std::string overLong;
    // Each step adds two characters, so the path ends at 4,098. Every name in it is a single
    // letter, which makes the whole path too long and not any one name.
    while (overLong.size() <= 4096) {
        overLong += "a/";
    }
    struct Case {
        fs::path root;
        bool usable;
        const char* says;
    };
    const Case cases[] = {
        {folder_.Card(), true, ""},
        {folder_.Card() / "missing", false, "does not exist"},
        {plainFile, false, "is not a folder"},
        {folder_.Card() / overLong, false, "(File name too long)"},  // longer than the system takes
    };
    for (const Case& item : cases) {
        std::string problem;
        EXPECT_EQ(sim::Card::CheckRoot(item.root, &problem), item.usable) << item.root;
        // An empty text is found in any string, so the usable folder passes here whatever the
        // message holds.
        EXPECT_NE(problem.find(item.says), std::string::npos) << problem;
        EXPECT_EQ(problem.find('\n'), std::string::npos);
        // A card can be built on an unusable folder; Readable then has to agree with CheckRoot.
        EXPECT_EQ(sim::Card(item.root).Readable(), item.usable);
    }
}

// The current folder, made deeper than a path of the system's 4,096 bytes can name, for as long
// as the object lives; what a test leaves in it is removed, and the folders on the way back up.
class DeepCurrentFolder {
public:
    // The starting folder is kept as a descriptor and not as a path, so the way back needs no
    // name. O_PATH is enough for fchdir and needs no right to read the folder.
    explicit DeepCurrentFolder(const fs::path& from) : start_(::open(".", O_PATH | O_DIRECTORY | O_CLOEXEC))
    {
        EXPECT_EQ(::chdir(from.c_str()), 0) << from;
        // Each level adds 201 characters, the name and a slash. From a path of 20 characters it
        // takes 21 levels to reach 4,241. The folders are made by their short relative name
        // because the full path soon becomes too long for mkdir.
        for (std::size_t length = from.string().size(); length <= 4096; length += Name.size() + 1) {
            if (::mkdir(Name.c_str(), 0755) != 0 || ::chdir(Name.c_str()) != 0) {
                ADD_FAILURE() << "cannot go deeper: " << std::strerror(errno);
                break;
            }
            ++depth_;
        }
    }
    ~DeepCurrentFolder()
    {
        std::error_code ignored;
        for (const fs::directory_entry& entry : fs::directory_iterator(".", ignored)) {
            // Only the last part of the path is used, relative to the current folder, since the
            // full path would be too long for the system.
            fs::remove_all(entry.path().filename(), ignored);
        }
        // From the innermost folder outwards: each has to be left before it can be removed by
        // name, and rmdir takes only an empty folder.
        for (; depth_ > 0; --depth_) {
            if (::chdir("..") != 0 || ::rmdir(Name.c_str()) != 0) {
                ADD_FAILURE() << "cannot remove the deep folder: " << std::strerror(errno);
                break;
            }
        }
        // The current folder belongs to the whole process, so without this the later tests would
        // start from the wrong place.
        EXPECT_EQ(::fchdir(start_), 0);
        ::close(start_);
    }
    // A copy would hold the same descriptor and undo the same folders a second time.
    DeepCurrentFolder(const DeepCurrentFolder&) = delete;
    DeepCurrentFolder& operator=(const DeepCurrentFolder&) = delete;

private:
    // Long names keep the number of levels small, and 200 characters stay below the 255 that Linux
    // file systems commonly allow for one name.
    inline static const std::string Name = std::string(200, 'd');
    int start_;
    int depth_ = 0;
};

TEST_F(Card, ARelativeCardPathNamesTheCardHoweverDeepTheFolderItStartsFrom)
{
    // Declared before the mount, so the card is released first and the folders are removed after
    // it.
    DeepCurrentFolder deep(folder_.Outside());
    fs::create_directories("card/DCIM/100CANON");
    std::ofstream("card/DCIM/100CANON/IMG_0001.JPG") << "photo";
    ASSERT_TRUE(sim::Card::CheckRoot("card"));
    // The root is given as the relative name itself. A card that first turned it into an absolute
    // path would get one longer than the system takes and find nothing.
    test::MountedCard mounted("card");

    EXPECT_TRUE(mounted.card().Readable());
    EXPECT_THAT(SearchAll("d:\\DCIM\\*.*", DosAttributeDirectory), ElementsAre(".", "..", "100CANON"));
    EXPECT_EQ(ReadWhole("d:\\DCIM\\100CANON\\IMG_0001.JPG"), "photo");
}

TEST_F(Card, ACardWithoutDcimIsEmpty)
{
    sim::Card& card = Mount();

    // A missing DCIM is no fault of the card: it can be read, and only the lookups inside it come
    // back empty or with an error.
    EXPECT_TRUE(card.Readable());
    EXPECT_EQ(DosChangeDir("d:\\DCIM"), DosErrorPathNotFound);
    EXPECT_TRUE(SearchAll("???CANON", DosAttributeDirectory).empty());
}

// This is a plain TEST without the fixture, so nothing here mounts a card.
TEST(CardDeathTest, CallsWithoutAMountedCardFault)
{
    // The test program has its memory bound's thread (testkit/memory_bound.cpp): the dying
    // statement runs in a program started afresh, not in a fork of this one.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The call must end the process with exit code 3 and name the problem on standard error. The
    // drive number 3 in the call has nothing to do with that code.
    EXPECT_EXIT(DosSetDrive(3), ::testing::ExitedWithCode(3), "no card is mounted");
    EXPECT_EXIT(
        {
            std::uint16_t handle = 0;
            DosOpen("d:\\PHOTO.JPG", &handle);
        },
        ::testing::ExitedWithCode(3), "DosOpen");
}

}  // namespace
