// The card while the host folder changes under the program: names exchanged with links and
// pipes while the browser runs, a folder of more entries than a search's position can count, and
// the card folder taken away and put back in the middle of a run. Whatever happens on the host,
// nothing from outside the card reaches the screen, every call comes back, and the program goes
// on with what it last read.

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <ostream>
#include <set>
#include <streambuf>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/buttons.h"
#include "platform/dos.h"
#include "sim/native/native_camera.h"
#include "sim/runner/key_script.h"
#include "sim/camera/trace.h"
#include "testkit/card_folder.h"
#include "testkit/harness.h"
#include "testkit/run_command.h"
#include "testkit/temp_folder.h"
#include "tools/camera_exif.h"

namespace fs = std::filesystem;

using ::testing::ElementsAreArray;

namespace {

// ---------------------------------------------------------------------------------------------
// Photos and what the browser shows of them

struct Shot {
    unsigned focalLength;  // 0.01 mm
    unsigned fNumber;      // 0.1
    unsigned distanceCm;

    bool operator==(const Shot& other) const
    {
        return focalLength == other.focalLength && fNumber == other.fNumber && distanceCm == other.distanceCm;
    }
    bool operator<(const Shot& other) const
    {
        return focalLength != other.focalLength ? focalLength < other.focalLength
               : fNumber != other.fNumber       ? fNumber < other.fNumber
                                                : distanceCm < other.distanceCm;
    }
};

std::ostream& operator<<(std::ostream& out, const Shot& shot)
{
    return out << "{" << shot.focalLength << " x 0.01 mm, F " << shot.fNumber << " x 0.1, " << shot.distanceCm
               << " cm}";
}

constexpr Shot Inside{580, 28, 123};
constexpr Shot Second{730, 35, 234};
constexpr Shot Other{1000, 40, 345};
constexpr Shot Outside{7770, 77, 777};  // only ever outside the card
constexpr Shot Nothing{0, 0, 0};         // before the first photo read

std::string PhotoBytes(const Shot& shot)
{
    tools::CameraShot camera;
    camera.focalLength = {shot.focalLength, 100};
    camera.fNumber = {shot.fNumber, 10};
    camera.subjectDistanceCm = static_cast<std::uint16_t>(shot.distanceCm);
    const tools::Bytes bytes = tools::BarePhoto(camera);
    return std::string(bytes.begin(), bytes.end());
}

// What each drawing of the browser showed, read back from its last print, the settings line
// "f=5.80mm F/2.8  1.23m" at text row 1, column 6.
std::vector<Shot> ShotsShown(const std::vector<std::string>& lines)
{
    std::vector<Shot> shots;
    const std::string format = test::TextCell(6, 1) + " 0 14 \"f=%u.%umm F/%u.%u %u.%um\"";
    for (const std::string& line : lines) {
        unsigned value[6] = {};
        if (std::sscanf(line.c_str(), format.c_str(), &value[0], &value[1], &value[2], &value[3], &value[4],
                        &value[5]) == 6) {
            shots.push_back(Shot{value[0] * 100 + value[1], value[2] * 10 + value[3], value[4] * 100 + value[5]});
        }
    }
    return shots;
}

// ---------------------------------------------------------------------------------------------
// Names exchanged while the browser runs

// Exchanges two names again and again on a thread of its own until it is stopped.
class Exchanger {
public:
    Exchanger(fs::path a, fs::path b) : a_(std::move(a)), b_(std::move(b))
    {
        thread_ = std::thread([this] {
            while (!stop_) {
                if (::renameat2(AT_FDCWD, a_.c_str(), AT_FDCWD, b_.c_str(), RENAME_EXCHANGE) != 0) {
                    error_ = errno;
                    return;
                }
                ++exchanges_;
            }
        });
    }
    ~Exchanger() { Stop(); }

    void Stop()
    {
        stop_ = true;
        if (thread_.joinable()) {
            thread_.join();
        }
    }
    int Error() const { return error_; }
    unsigned long Exchanges() const { return exchanges_; }

private:
    fs::path a_;
    fs::path b_;
    std::atomic<bool> stop_{false};
    std::atomic<int> error_{0};
    std::atomic<unsigned long> exchanges_{0};
    std::thread thread_;
};

// A card of three photos in DCIM\100CANON, which the races change, and one in DCIM\101CANON,
// which they leave alone, so that the first drawing always has a photo of the card to read; and,
// beside the card, a folder of photos that only ever lie outside it, with the same names.
class RaceCard {
public:
    RaceCard()
    {
        for (const char* name : {"IMG_0001.JPG", "IMG_0002.JPG", "IMG_0003.JPG"}) {
            base_.Write(Photos() / name, PhotoBytes(Inside));
            base_.Write(OutsidePhotos() / name, PhotoBytes(Outside));
        }
        base_.Write(Card() / "DCIM" / "101CANON" / "IMG_0004.JPG", PhotoBytes(Inside));
    }
    fs::path Card() const { return base_.Path() / "card"; }
    fs::path Photos() const { return Card() / "DCIM" / "100CANON"; }
    fs::path OutsidePhotos() const { return base_.Path() / "outside" / "100CANON"; }
    fs::path Trace() const { return base_.Path() / "run.trace"; }

private:
    test::TempFolder base_{"lumivard-race"};
};

struct RaceCase {
    const char* name;
    // Makes what is exchanged; returns the two names.
    std::function<std::pair<fs::path, fs::path>(const RaceCard&)> prepare;
};

std::vector<RaceCase> RaceCases()
{
    return {
        {"a photo folder and a link to a folder outside the card",
         [](const RaceCard& card) {
             const fs::path link = card.Card() / "DCIM" / "ELSEWHER";
             fs::create_directory_symlink(card.OutsidePhotos(), link);
             return std::make_pair(card.Photos(), link);
         }},
        {"a photo and a pipe",
         [](const RaceCard& card) {
             const fs::path pipe = card.Photos() / "PIPE";
             EXPECT_EQ(::mkfifo(pipe.c_str(), 0644), 0);
             return std::make_pair(card.Photos() / "IMG_0002.JPG", pipe);
         }},
        {"a photo and a link to a photo outside the card",
         [](const RaceCard& card) {
             const fs::path link = card.Photos() / "LINK.JPG";
             fs::create_symlink(card.OutsidePhotos() / "IMG_0002.JPG", link);
             return std::make_pair(card.Photos() / "IMG_0002.JPG", link);
         }},
    };
}

// Both runners answer DOS from the same card; lumivard-x86 where the build has it
// (LUMIVARD_X86), its path empty otherwise.
struct Runner {
    const char* name;
    const char* binary;
    int browsingDrawings;  // up and down presses in a race: the emulated processor is the slower
};
const Runner Runners[] = {
    {"lumivard", LUMIVARD_BINARY, 600},
    {"lumivard-x86", LUMIVARD_X86_RUNNER, 40},
};

std::vector<Runner> BuiltRunners()
{
    std::vector<Runner> built;
    for (const Runner& runner : Runners) {
        if (runner.binary[0] != '\0') {
            built.push_back(runner);
        }
    }
    return built;
}

// The browser entered, then up and down through the photos, entering it again now and then so
// that the card is scanned afresh as well.
std::string BrowsingKeys(int drawings)
{
    std::string keys = "disp";
    for (int i = 1; i <= drawings; ++i) {
        keys += i % 25 == 0 ? ",disp,disp" : (i % 7 < 4 ? ",up" : ",down");
    }
    return keys;
}

TEST(CardUnderChange, NamesExchangedWhileTheBrowserRunsNeverShowWhatLiesOutsideTheCard)
{
    for (const Runner& runner : BuiltRunners()) {
        for (const RaceCase& item : RaceCases()) {
            SCOPED_TRACE(std::string(runner.name) + ": " + item.name);
            RaceCard card;
            const auto names = item.prepare(card);
            Exchanger exchanger(names.first, names.second);
            // A run that hangs is ended by RunCommand's timeout and fails. Its hundreds of
            // drawings trace more than a script's limit: it may trace as much as it may write.
            const test::CommandOutcome outcome = test::RunCommand(
                runner.binary, {"--card", card.Card().string(), "--keys", BrowsingKeys(runner.browsingDrawings),
                                "--trace", card.Trace().string(), "--trace-limit", test::LongRunTraceLimit});
            exchanger.Stop();
            if (exchanger.Error() == EINVAL || exchanger.Error() == ENOSYS) {
                GTEST_SKIP() << "the host's file system cannot exchange two names: " << std::strerror(exchanger.Error());
            }
            ASSERT_EQ(exchanger.Error(), 0) << std::strerror(exchanger.Error());
            EXPECT_GT(exchanger.Exchanges(), 100u);
            ASSERT_EQ(outcome.status, 0) << outcome.err;

            const std::vector<Shot> drawn = ShotsShown(test::Lines(test::ReadText(card.Trace())));
            EXPECT_GE(drawn.size(), static_cast<std::size_t>(runner.browsingDrawings));
            const std::set<Shot> shown(drawn.begin(), drawn.end());
            EXPECT_EQ(shown.count(Outside), 0u);
            EXPECT_EQ(shown.count(Inside), 1u) << "no photo of the card was ever read";
            for (const Shot& shot : shown) {
                EXPECT_TRUE(shot == Inside || shot == Nothing) << shot;
            }
        }
    }
}

// ---------------------------------------------------------------------------------------------
// A folder of more entries than a search's position can count

// DCIM with 100CANON and 65,600 empty files, half of their names sorting before it ("0...")
// and half after ("A..."): a listing of ".", "..", 32,800 names, 100CANON and 32,800 names.
class CrowdedCard {
public:
    static constexpr int Half = 32800;

    CrowdedCard()
    {
        base_.Write(Card() / "DCIM" / "100CANON" / "IMG_0001.JPG", PhotoBytes(Inside));
        for (const char first : {'0', 'A'}) {
            for (int i = 0; i < Half; ++i) {
                const fs::path path = Card() / "DCIM" / Filler(first, i);
                const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
                EXPECT_GE(fd, 0) << path;
                ::close(fd);
            }
        }
    }
    static std::string Filler(char first, int i)
    {
        char name[16];
        std::snprintf(name, sizeof name, "%c%07d", first, i);
        return name;
    }
    fs::path Card() const { return base_.Path() / "card"; }
    fs::path Trace() const { return base_.Path() / "run.trace"; }

private:
    test::TempFolder base_{"lumivard-crowded"};
};

TEST(CardUnderChange, ASearchWalksAFolderOnceHoweverManyEntriesItHolds)
{
    CrowdedCard crowded;
    test::MountedCard mounted(crowded.Card());

    // The position of a search counts to 65,535: ".", "..", the first half, 100CANON and the
    // first 32,732 names of the second half.
    std::vector<std::string> names;
    DosFindBlock block{};
    std::uint16_t result = DosFindFirst("d:\\DCIM\\*.*", DosAttributeDirectory, &block);
    for (; result == 0 && names.size() <= 2u * CrowdedCard::Half + 10; result = DosFindNext(&block)) {
        names.emplace_back(block.name);
    }
    EXPECT_EQ(result, DosErrorNoMoreFiles);
    ASSERT_EQ(names.size(), 65535u);
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), names.size()) << "a name came twice";
    EXPECT_EQ(names[2 + CrowdedCard::Half], "100CANON");
    EXPECT_EQ(names.back(), CrowdedCard::Filler('A', 32731));
    EXPECT_EQ(DosFindNext(&block), DosErrorNoMoreFiles);
    EXPECT_EQ(DosFindNext(&block), DosErrorNoMoreFiles);

    // The browser's own searches end too, in both runners: the folder search, then the photo
    // search, each with one "no more files".
    for (const Runner& runner : BuiltRunners()) {
        SCOPED_TRACE(runner.name);
        const test::CommandOutcome outcome = test::RunCommand(
            runner.binary, {"--card", crowded.Card().string(), "--keys", "disp", "--trace", crowded.Trace().string()});
        ASSERT_EQ(outcome.status, 0) << outcome.err;
        const std::vector<std::string> lines = test::Lines(test::ReadText(crowded.Trace()));
        std::vector<std::string> searches;
        for (const std::string& line : lines) {
            if (line.rfind("DosFind", 0) == 0) {
                searches.push_back(line);
            }
        }
        EXPECT_THAT(searches, ElementsAreArray({"DosFindFirst \"???CANON\" 16 -> \"100CANON\"", "DosFindNext -> none",
                                                "DosFindFirst \"img_????.jpg\" 0 -> \"IMG_0001.JPG\"",
                                                "DosFindNext -> none"}));
        EXPECT_THAT(ShotsShown(lines), ElementsAreArray({Inside}));
    }
}

// ---------------------------------------------------------------------------------------------
// The card folder taken away and put back

// A card folder that can be taken away (moved aside), put back, or replaced by another folder.
class MovableCard {
public:
    MovableCard()
    {
        base_.Write(Card() / "DCIM" / "100CANON" / "IMG_0001.JPG", PhotoBytes(Inside));
        base_.Write(Card() / "DCIM" / "100CANON" / "IMG_0002.JPG", PhotoBytes(Second));
        base_.Write(Card() / "DCIM" / "101CANON" / "IMG_0003.JPG", PhotoBytes(Second));
        base_.Write(Another() / "DCIM" / "105CANON" / "IMG_0005.JPG", PhotoBytes(Other));
    }
    fs::path Card() const { return base_.Path() / "card"; }

    void TakeAway() const { fs::rename(Card(), Aside()); }
    void PutBack() const
    {
        if (fs::exists(Card())) {
            fs::rename(Card(), Another());
        }
        fs::rename(Aside(), Card());
    }
    // Another folder at the card's path, the card itself aside.
    void Replace() const
    {
        TakeAway();
        fs::rename(Another(), Card());
    }
    // The card deleted and written again: the same names, other folders and files.
    void Rewrite() const
    {
        const fs::path copy = base_.Path() / "copy";
        fs::copy(Card(), copy, fs::copy_options::recursive);
        fs::remove_all(Card());
        fs::rename(copy, Card());
    }

private:
    fs::path Aside() const { return base_.Path() / "aside"; }
    fs::path Another() const { return base_.Path() / "another"; }
    test::TempFolder base_{"lumivard-movable"};
};

TEST(CardUnderChange, EveryCallFailsCleanlyWhileTheCardIsAwayAndWorksWhenItIsBack)
{
    MovableCard movable;
    test::MountedCard mounted(movable.Card());

    ASSERT_EQ(DosChangeDir("d:\\DCIM"), 0);
    DosFindBlock inFlight{};
    ASSERT_EQ(DosFindFirst("???CANON", DosAttributeDirectory, &inFlight), 0);
    EXPECT_STREQ(inFlight.name, "100CANON");
    movable.TakeAway();

    struct Call {
        const char* what;
        std::function<std::uint16_t()> call;
        std::uint16_t away;  // the result while the card is away
        std::uint16_t back;  // and once it is back
    };
    const auto open = [](const char* path) {
        std::uint16_t handle = 0;
        const std::uint16_t result = DosOpen(path, &handle);
        if (result == 0) {
            DosClose(handle);
        }
        return result;
    };
    const auto find = [](const char* pattern) {
        DosFindBlock block{};
        return DosFindFirst(pattern, DosAttributeDirectory, &block);
    };
    const Call calls[] = {
        {"open a photo", [&] { return open("d:\\DCIM\\100CANON\\IMG_0001.JPG"); }, DosErrorPathNotFound, 0},
        {"open at the root", [&] { return open("d:\\IMG_0001.JPG"); }, DosErrorFileNotFound, DosErrorFileNotFound},
        {"search the current folder", [&] { return find("???CANON"); }, DosErrorPathNotFound, 0},
        {"search a folder", [&] { return find("d:\\DCIM\\100CANON\\*.JPG"); }, DosErrorPathNotFound, 0},
        {"search the root", [&] { return find("d:\\*.*"); }, DosErrorNoMoreFiles, 0},
        {"change into a folder", [&] { return DosChangeDir("d:\\DCIM\\100CANON"); }, DosErrorPathNotFound, 0},
        {"change to the root", [&] { return DosChangeDir("d:\\"); }, 0, 0},
    };
    for (const Call& call : calls) {
        EXPECT_EQ(call.call(), call.away) << call.what;
    }
    // The search begun before the card went ends: its listing belongs to a card that is gone.
    EXPECT_EQ(DosFindNext(&inFlight), DosErrorNoMoreFiles);
    EXPECT_EQ(DosFindNext(&inFlight), DosErrorNoMoreFiles);
    EXPECT_EQ(mounted.card().OpenFiles(), 0u);

    movable.PutBack();
    ASSERT_EQ(DosChangeDir("d:\\DCIM"), 0);
    for (const Call& call : calls) {
        EXPECT_EQ(call.call(), call.back) << call.what << ", the card back";
    }
    movable.Replace();
    EXPECT_EQ(open("d:\\DCIM\\100CANON\\IMG_0001.JPG"), DosErrorPathNotFound);
    EXPECT_EQ(open("d:\\DCIM\\105CANON\\IMG_0005.JPG"), 0);
    movable.PutBack();
    movable.Rewrite();
    EXPECT_EQ(open("d:\\DCIM\\100CANON\\IMG_0001.JPG"), 0);
    EXPECT_EQ(open("d:\\DCIM\\105CANON\\IMG_0005.JPG"), DosErrorPathNotFound);
}

// The lines of a trace as they are written, so that a test can act at a given call.
class LineWatch : public std::streambuf {
public:
    std::function<void(const std::string&)> onLine;

protected:
    int overflow(int c) override
    {
        if (c == '\n') {
            if (onLine) {
                onLine(line_);
            }
            line_.clear();
        } else if (c != traits_type::eof()) {
            line_ += static_cast<char>(c);
        }
        return c == traits_type::eof() ? 0 : c;
    }

private:
    std::string line_;
};

// One pass of a run: what is done to the card before it, then the keys it brings.
struct Step {
    std::string keys;  // a key name, or "" for a pass with no input
    std::function<void(const MovableCard&)> before;
};

// Passes on the steps' keys, doing each step's deed first; [menu] when they run out.
class StepInput : public sim::InputSource {
public:
    StepInput(const std::vector<Step>& steps, const MovableCard& card) : steps_(steps), card_(card) {}
    std::uint32_t NextEventWord() override
    {
        if (next_ == steps_.size()) {
            return ButtonMenu;
        }
        const Step& step = steps_[next_++];
        if (step.before) {
            step.before(card_);
        }
        return step.keys.empty() ? 0 : sim::KeyBit(step.keys);
    }

private:
    const std::vector<Step>& steps_;
    const MovableCard& card_;
    std::size_t next_ = 0;
};

TEST(CardUnderChange, TheProgramGoesOnWithTheValuesLastReadWhileTheCardIsAway)
{
    const auto away = [](const MovableCard& card) { card.TakeAway(); };
    const auto back = [](const MovableCard& card) { card.PutBack(); };
    const auto replace = [](const MovableCard& card) { card.Replace(); };
    const auto rewrite = [](const MovableCard& card) { card.Rewrite(); };
    // The scan lists 101CANON's IMG_0003 last and highlights it (Second); up reads IMG_0002
    // (Second), up again IMG_0001 (Inside).
    struct Case {
        const char* name;
        std::vector<Step> steps;
        const char* takeAwayAt;  // a trace line at whose call the card goes, or nullptr
        int atScan;               // in which scan: at that line's how-manieth call
        std::vector<Shot> shown;  // one settings line a drawing of the browser
    };
    const Case cases[] = {
        {"away between passes, then back",
         {{"disp", nullptr}, {"up", away}, {"up", nullptr}, {"disp", nullptr}, {"disp", nullptr},
          {"", back}, {"disp", nullptr}, {"disp", nullptr}, {"up", nullptr}, {"up", nullptr}},
         nullptr,
         0,
         {Second, Second, Second, Second, Second, Second, Inside}},
        {"replaced by another card, then the card back",
         {{"disp", nullptr}, {"up", nullptr}, {"up", nullptr}, {"disp", replace}, {"disp", nullptr},
          {"disp", back}, {"disp", nullptr}, {"up", nullptr}},
         nullptr,
         0,
         {Second, Second, Inside, Other, Second, Second}},
        {"deleted and written again",
         {{"disp", nullptr}, {"up", nullptr}, {"up", rewrite}, {"disp", nullptr}, {"disp", nullptr}},
         nullptr,
         0,
         {Second, Second, Inside, Second}},
        // The second scan lists 100CANON and then finds the card gone: photos 1 and 2, the
        // second highlighted, neither readable until the card is back.
        {"away in the middle of a scan, then back",
         {{"disp", nullptr}, {"disp", nullptr}, {"disp", nullptr}, {"up", nullptr}, {"", back}, {"up", nullptr},
          {"up", nullptr}},
         "DosFindFirst \"img_????.jpg\" 0 -> \"IMG_0001.JPG\"",
         2,
         {Second, Second, Second, Second, Inside}},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.name);
        MovableCard movable;
        LineWatch watch;
        std::ostream sink(&watch);
        int seen = 0;
        watch.onLine = [&](const std::string& line) {
            if (item.takeAwayAt != nullptr && line == item.takeAwayAt && ++seen == item.atScan) {
                movable.TakeAway();
            }
        };
        test::BoundedTrace trace(&sink);
        StepInput input(item.steps, movable);
        sim::NativeCamera camera(sim::CameraSettings{sim::FirmwareSettings{}, movable.Card()}, input, test::TestGlyphs(),
                           &trace);
        ASSERT_EQ(camera.Run(), 0);
        EXPECT_GE(seen, item.atScan);  // the card went where the case says
        EXPECT_THAT(ShotsShown(trace.Lines()), ElementsAreArray(item.shown));
    }
}

}  // namespace
