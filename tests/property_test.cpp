// The whole program on random key scripts over generated cards: thousands of passes, each
// checked when the program polls for the next one. Between two passes the state must be one the
// screens can show, nothing may be open or allocated, a pass draws exactly when its keys ask for
// it and then presents exactly one complete screen, and the browser lists what the card holds.
//
// Everything random comes from one seeded generator, so a failure names its seed, card and key
// script, and LUMIVARD_PROPERTY_SEED=<seed> runs that seed again. LUMIVARD_PROPERTY_CARDS and
// LUMIVARD_PROPERTY_PASSES make a seed try more cards (3) and longer scripts (1500 passes).

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/app_state.h"
#include "app/browser.h"
#include "app/calculator.h"
#include "exif/exif_reader.h"
#include "sim/native/native_camera.h"
#include "testkit/harness.h"
#include "testkit/temp_folder.h"
#include "tools/camera_exif.h"

namespace {

namespace fs = std::filesystem;

using Random = std::mt19937_64;

bool Chance(Random& random, double probability)
{
    return std::uniform_real_distribution<double>(0.0, 1.0)(random) < probability;
}

unsigned Between(Random& random, unsigned low, unsigned high)
{
    return std::uniform_int_distribution<unsigned>(low, high)(random);
}

// ---------------------------------------------------------------------------------------------
// Cards

struct ListedPhoto {
    std::uint16_t folder;
    std::uint16_t imageNumber;
};

// A card folder made from the generator, and what the browser must list from it.
class GeneratedCard {
public:
    explicit GeneratedCard(Random& random) { Generate(random); }

    const fs::path& Root() const { return folder_.Path(); }
    // The photos of the first 250 found, in the order a scan finds them: folders, then names.
    const std::vector<ListedPhoto>& Found() const { return found_; }
    const std::string& Description() const { return description_; }

private:
    tools::Bytes PhotoBytes(Random& random)
    {
        const unsigned kind = Between(random, 0, 99);
        if (kind < 4) {
            return {};
        }
        if (kind < 8) {
            tools::Bytes noise(Between(random, 1, 80));
            for (auto& byte : noise) {
                byte = static_cast<std::uint8_t>(random());
            }
            return noise;
        }
        tools::CameraShot shot;
        const auto rational = [&random](std::uint32_t typical) {
            if (Chance(random, 0.1)) {
                return tools::Rational{static_cast<std::uint32_t>(random()), static_cast<std::uint32_t>(random() % 3)};
            }
            return tools::Rational{typical + static_cast<std::uint32_t>(random() % (typical + 1)), 10};
        };
        shot.focalLength = rational(58);
        shot.fNumber = rational(28);
        const unsigned distance = Between(random, 0, 9);
        shot.subjectDistanceCm = static_cast<std::uint16_t>(distance == 0 ? 0 : distance == 1 ? 0xFFFF : random() % 4000);
        shot.makerNote = !Chance(random, 0.05);
        tools::Bytes bytes = tools::BarePhoto(shot);
        if (kind < 14) {
            bytes.resize(Between(random, 0, static_cast<unsigned>(bytes.size())));
        }
        return bytes;
    }

    void Generate(Random& random)
    {
        std::ostringstream text;
        const unsigned layout = Between(random, 0, 19);
        if (layout == 0) {
            text << "no DCIM; ";
        } else if (layout == 1) {
            // The search then runs in the root, whose folders cannot be entered as DCIM's.
            folder_.Write("DCIM", std::string("not a folder"));
            folder_.Write("100CANON/IMG_0001.JPG", PhotoBytes(random));
            text << "DCIM a plain file, 100CANON at the root; ";
        }
        const bool dcim = layout >= 2;
        if (dcim) {
            fs::create_directories(Root() / "DCIM");
        }

        const unsigned wanted = Chance(random, 0.3) ? Between(random, 0, 12)
                                : Chance(random, 0.5) ? Between(random, 13, 239)
                                                      : Between(random, 240, 260);
        // Folders that hold photos, by number; the first eight in name order are scanned. A card
        // of many photos mostly keeps them in the folders scanned, so that the list fills.
        std::set<unsigned> numbers;
        const unsigned folderCount = !dcim ? 0 : wanted >= 240 && Chance(random, 0.7) ? Between(random, 1, 8)
                                                                                      : Between(random, 0, 9);
        while (numbers.size() < folderCount) {
            numbers.insert(Chance(random, 0.7) ? Between(random, 100, 112) : Between(random, 0, 999));
        }
        std::vector<unsigned> folders(numbers.begin(), numbers.end());
        std::map<unsigned, std::map<std::string, std::uint16_t>> photos;  // FAT names by folder
        for (const unsigned number : folders) {
            photos[number];
            fs::create_directories(Root() / "DCIM" / FolderName(number, Chance(random, 0.2)));
        }

        text << folders.size() << " photo folders, " << wanted << " photos wanted";
        for (unsigned i = 0; i < wanted && !folders.empty(); ++i) {
            const unsigned folder = folders[Between(random, 0, static_cast<unsigned>(folders.size() - 1))];
            // Numbers repeat across folders now and then, never within one.
            std::uint16_t number = 0;
            do {
                number = static_cast<std::uint16_t>(Chance(random, 0.3) ? Between(random, 0, 40)
                                                                        : Between(random, 0, 9999));
            } while (photos[folder].count(PhotoName(number, false)) != 0);
            const std::string name = PhotoName(number, false);
            photos[folder][name] = number;
            folder_.Write(fs::path("DCIM") / FolderHostName(folder) / PhotoName(number, Chance(random, 0.2)),
                          PhotoBytes(random));
        }

        // Things no scan may take for a folder of photos or for a photo.
        if (dcim && Chance(random, 0.5)) {
            const unsigned number = Between(random, 100, 112);
            if (numbers.count(number) == 0) {
                folder_.Write(fs::path("DCIM") / FolderName(number, false), std::string("a file"));
                text << "; a plain file " << FolderName(number, false);
            }
        }
        if (dcim && Chance(random, 0.5)) {
            folder_.Write("DCIM/1X1CANON/IMG_0001.JPG", PhotoBytes(random));
            folder_.Write("DCIM/1000CANON/IMG_0002.JPG", PhotoBytes(random));
            text << "; folders 1X1CANON and 1000CANON";
        }
        // A folder named like a photo would hide a photo of that name, so it goes where there is none.
        if (!folders.empty() && photos[folders.front()].count(PhotoName(42, false)) == 0 && Chance(random, 0.5)) {
            const fs::path folder = Root() / "DCIM" / FolderHostName(folders.front());
            folder_.Write(folder / "IMG_12.JPG", PhotoBytes(random));
            folder_.Write(folder / "IMG_00A1.JPG", PhotoBytes(random));
            folder_.Write(folder / "IMG_00001.JPG", PhotoBytes(random));
            fs::create_directories(folder / "IMG_0042.JPG");
            text << "; bent photo names in " << FolderName(folders.front(), false);
        }

        // What the scan finds: the first eight folders in name order, each in name order, the
        // first 250 photos of them.
        for (std::size_t i = 0; i < folders.size() && i < MaxFolderCount; ++i) {
            for (const auto& photo : photos[folders[i]]) {
                if (found_.size() < MaxPhotoCount) {
                    found_.push_back(ListedPhoto{static_cast<std::uint16_t>(folders[i]), photo.second});
                }
            }
        }
        description_ = text.str();
    }

    static std::string FolderName(unsigned number, bool lowerCase)
    {
        char name[16];
        std::snprintf(name, sizeof name, lowerCase ? "%03ucanon" : "%03uCANON", number % 1000);
        return name;
    }
    std::string FolderHostName(unsigned number)
    {
        // The name a folder was made with, whichever case it got.
        const fs::path upper = Root() / "DCIM" / FolderName(number, false);
        return fs::exists(upper) ? FolderName(number, false) : FolderName(number, true);
    }
    static std::string PhotoName(unsigned number, bool lowerCase)
    {
        char name[16];
        std::snprintf(name, sizeof name, lowerCase ? "img_%04u.jpg" : "IMG_%04u.JPG", number % 10000);
        return name;
    }

    test::TempFolder folder_{"lumivard-property"};
    std::vector<ListedPhoto> found_;
    std::string description_;
};

// ---------------------------------------------------------------------------------------------
// Key scripts

struct Pass {
    std::uint32_t eventWord;
    unsigned repeat;
};

// Every bit of the event word but the seven the program acts on: noise on any of them must
// change nothing.
constexpr std::uint32_t NoiseBits =
    ~(ButtonDisp | ButtonSet | ButtonMenu | KeyRight | KeyLeft | KeyUp | KeyDown);

std::uint32_t RandomWord(Random& random)
{
    if (Chance(random, 0.05)) {
        return 0;
    }
    std::uint32_t word = 0;
    const struct {
        std::uint32_t bit;
        double probability;
    } keys[] = {{ButtonDisp, 0.07}, {ButtonSet, 0.04}, {KeyRight, 0.12},
                {KeyLeft, 0.12},    {KeyUp, 0.35},     {KeyDown, 0.35}};
    for (const auto& key : keys) {
        if (Chance(random, key.probability)) {
            word |= key.bit;
        }
    }
    if (Chance(random, 0.03)) {
        // A few of the ignored bits, each as likely as any other.
        const unsigned count = Between(random, 1, 4);
        for (unsigned i = 0; i < count; ++i) {
            std::uint32_t bit = 0;
            while ((bit & NoiseBits) == 0) {
                bit = 1u << Between(random, 0, 31);
            }
            word |= bit;
        }
    }
    return word;
}

std::vector<Pass> RandomScript(Random& random, unsigned passes)
{
    std::vector<Pass> script;
    for (unsigned i = 0; i < passes; ++i) {
        // Now and then a key held down, long enough to run the distance to its top.
        const unsigned repeat = Chance(random, 0.03) ? Between(random, 2, 80) : 1;
        script.push_back(Pass{RandomWord(random), repeat});
    }
    return script;
}

// A pass in the simulator's key-script syntax, so that a failing script can be run again.
std::string PassText(const Pass& pass)
{
    std::string text;
    if ((pass.eventWord & NoiseBits) != 0) {
        char raw[16];
        std::snprintf(raw, sizeof raw, "0x%X", pass.eventWord);
        text = raw;
    } else {
        const struct {
            std::uint32_t bit;
            const char* name;
        } names[] = {{ButtonDisp, "disp"}, {ButtonSet, "set"},  {ButtonMenu, "menu"}, {KeyLeft, "left"},
                     {KeyRight, "right"},  {KeyUp, "up"},       {KeyDown, "down"}};
        for (const auto& key : names) {
            if ((pass.eventWord & key.bit) != 0) {
                text += (text.empty() ? "" : "+") + std::string(key.name);
            }
        }
        if (text.empty()) {
            text = "none";
        }
    }
    return pass.repeat > 1 ? text + "*" + std::to_string(pass.repeat) : text;
}

// ---------------------------------------------------------------------------------------------
// The checked run

// What the loop must do with a pass's keys: which screen it ends on, whether it draws and whether
// it scans the card.
struct LoopModel {
    std::uint8_t screen = ScreenCalculator;
    bool firstPass = true;
    bool rescan = false;

    struct Step {
        bool draws;
        bool scans;
    };
    Step Apply(std::uint32_t word)
    {
        bool draws = firstPass;
        firstPass = false;
        if ((word & ButtonDisp) != 0) {
            screen = screen == ScreenBrowser ? ScreenCalculator : ScreenBrowser;
            rescan = true;
            draws = true;
        }
        if ((word & ButtonSet) != 0) {
            screen = screen == ScreenHelp ? ScreenCalculator : ScreenHelp;
            draws = true;
        }
        if (screen == ScreenCalculator && (word & (KeyLeft | KeyRight | KeyUp | KeyDown)) != 0) {
            draws = true;
        }
        if (screen == ScreenBrowser && (word & (KeyUp | KeyDown)) != 0) {
            draws = true;
        }
        const bool scans = draws && screen == ScreenBrowser && rescan;
        if (scans) {
            rescan = false;
        }
        return Step{draws, scans};
    }
};

std::string PhotoPath(const PhotoEntry& entry)
{
    char path[48];
    std::snprintf(path, sizeof path, "d:\\DCIM\\%03uCANON\\img_%04u.jpg", unsigned{entry.folder} % 1000,
                  unsigned{entry.imageNumber} % 10000);
    return path;
}

// Hands the program its passes and checks, at every poll, the pass that just ended.
class CheckedInput : public sim::InputSource {
public:
    CheckedInput(const std::vector<Pass>& script, const GeneratedCard& card, sim::Trace& trace)
        : script_(script), card_(card), trace_(trace)
    {
    }
    void Attach(sim::NativeCamera* camera) { camera_ = camera; }

    std::uint32_t NextEventWord() override
    {
        if (started_) {
            CheckPass();
        } else {
            // Nothing is drawn before the first pass.
            CheckNoDrawing("start-up");
        }
        started_ = true;
        trace_.Clear();
        if (!failure_.empty() || next_ >= script_.size()) {
            if (menuSent_) {
                Fail("the program polled again after [menu]");
                if (++pollsAfterMenu_ > 10) {
                    std::fprintf(stderr, "property_test: %s\n", failure_.c_str());
                    std::exit(3);
                }
            }
            menuSent_ = true;
            // The last pass brings [menu] with keys of its own; its drawing still completes.
            word_ = ButtonMenu | (failure_.empty() ? lastKeys_ : 0);
            return word_;
        }
        word_ = script_[next_].eventWord;
        lastKeys_ = word_ & (KeyUp | KeyDown);
        if (++repeated_ >= script_[next_].repeat) {
            ++next_;
            repeated_ = 0;
        }
        ++passes_;
        return word_;
    }

    // After the program ended: the [menu] pass.
    void Finish() { CheckPass(); }

    const std::string& Failure() const { return failure_; }
    // The script up to the pass that failed (or all of it).
    std::string ScriptText() const
    {
        std::string text;
        for (std::size_t i = 0; i < script_.size() && i <= next_; ++i) {
            text += (text.empty() ? "" : ",") + PassText(script_[i]);
        }
        return text;
    }

private:
    void Fail(const std::string& what)
    {
        if (failure_.empty()) {
            failure_ = "after pass " + std::to_string(passes_) + " (event word " + PassText(Pass{word_, 1}) + "): " + what;
        }
    }

    void CheckNoDrawing(const char* when)
    {
        for (const std::string& line : trace_.Lines()) {
            if (IsDisplayCall(line)) {
                Fail(std::string("drew during ") + when + ": " + line);
                return;
            }
        }
    }

    static bool StartsWith(const std::string& line, const char* prefix)
    {
        return line.rfind(prefix, 0) == 0;
    }
    static bool IsDisplayCall(const std::string& line)
    {
        return StartsWith(line, "HostClearScreen") || StartsWith(line, "HostFillRect") ||
               StartsWith(line, "HostDrawText") || StartsWith(line, "HostRefresh");
    }

    void CheckPass()
    {
        const LoopModel::Step step = model_.Apply(word_);
        const AppState& state = appState;
        sim::NativeCamera& camera = *camera_;
        const auto expect = [this](bool holds, const std::string& what) {
            if (!holds) {
                Fail(what);
            }
        };

        // The state every screen can show.
        expect(state.screen == model_.screen, "screen " + std::to_string(state.screen) + " instead of " +
                                                  std::to_string(model_.screen));
        expect(state.zoomStep <= ZoomStepCount - 1, "zoomStep " + std::to_string(state.zoomStep));
        expect(state.apertureIndex <= ApertureCount - 1, "apertureIndex " + std::to_string(state.apertureIndex));
        expect(state.selectedField <= 2, "selectedField " + std::to_string(state.selectedField));
        expect(state.listCursor <= ListRows - 1, "listCursor " + std::to_string(state.listCursor));
        expect(state.photoCount <= MaxPhotoCount, "photoCount " + std::to_string(state.photoCount));
        expect(state.photoCount == 0 || state.listTop + state.listCursor < state.photoCount,
               "highlight " + std::to_string(state.listTop) + "+" + std::to_string(state.listCursor) +
                   " outside a list of " + std::to_string(state.photoCount));
        expect(state.redrawPending == 0, "redrawPending left set");
        expect(camera.card().OpenFiles() == 0, std::to_string(camera.card().OpenFiles()) + " files open");
        expect(camera.heap().LiveBlocks() == 0, std::to_string(camera.heap().LiveBlocks()) + " heap blocks alive");

        // Exactly one complete screen when the keys ask for a drawing, nothing otherwise.
        std::size_t clears = 0;
        std::size_t refreshes = 0;
        std::size_t opens = 0;
        bool scanned = false;
        std::string opened;
        bool afterRefresh = false;
        for (const std::string& line : trace_.Lines()) {
            if (afterRefresh && IsDisplayCall(line)) {
                expect(false, "a display call after the refresh: " + line);
            }
            if (StartsWith(line, "HostClearScreen")) {
                ++clears;
                expect(line == "HostClearScreen 0 6" && refreshes == 0, "a drawing that starts with " + line);
            } else if (StartsWith(line, "HostRefresh")) {
                ++refreshes;
                afterRefresh = true;
            } else if (IsDisplayCall(line)) {
                expect(clears == 1, "a display call outside a drawing: " + line);
            } else if (StartsWith(line, "DosOpen")) {
                ++opens;
                opened = line;
            } else if (line == "DosSetDrive 3") {
                scanned = true;
            }
        }
        const std::size_t drawings = step.draws ? 1 : 0;
        expect(clears == drawings && refreshes == drawings,
               std::to_string(clears) + " clears and " + std::to_string(refreshes) + " refreshes where " +
                   std::to_string(drawings) + " drawing was due");
        expect(scanned == step.scans, scanned ? "scanned the card unasked" : "did not scan the card");

        const bool browserDrawing = step.draws && model_.screen == ScreenBrowser;
        if (step.scans) {
            CheckScan(state, expect);
        }
        if (browserDrawing) {
            // The highlighted photo, and only it, is read; with no photo nothing is.
            if (state.photoCount == 0) {
                expect(opens == 0, "read a photo from an empty list: " + opened);
            } else {
                const PhotoEntry& highlighted = state.PhotoList[state.listTop + state.listCursor];
                expect(opens == 1 && StartsWith(opened, ("DosOpen \"" + PhotoPath(highlighted) + "\"").c_str()),
                       std::to_string(opens) + " photos read, the last " + opened + ", for " + PhotoPath(highlighted));
            }
            expect(state.distanceCm == exifShot.subjectDistance, "the browser did not hand on the distance");
        } else {
            expect(opens == 0, "read a photo outside the browser: " + opened);
        }
        if (step.draws && model_.screen == ScreenCalculator && state.profile.restrictedApertures != 0) {
            expect(state.apertureIndex >= MinApertureByZoom[state.zoomStep],
                   "aperture " + std::to_string(state.apertureIndex) + " below the zoom's minimum");
        }
    }

    template <typename Expect>
    void CheckScan(const AppState& state, const Expect& expect)
    {
        std::vector<ListedPhoto> sorted = card_.Found();
        std::stable_sort(sorted.begin(), sorted.end(), [](const ListedPhoto& a, const ListedPhoto& b) {
            return a.imageNumber < b.imageNumber;
        });
        expect(state.photoCount == sorted.size(),
               "listed " + std::to_string(state.photoCount) + " photos of " + std::to_string(sorted.size()));
        for (std::size_t i = 0; i < sorted.size() && i < state.photoCount; ++i) {
            const PhotoEntry& entry = state.PhotoList[i];
            if (entry.folder != sorted[i].folder || entry.imageNumber != sorted[i].imageNumber) {
                expect(false, "list entry " + std::to_string(i) + " is " + PhotoPath(entry) + " instead of " +
                                  PhotoPath(PhotoEntry{sorted[i].folder, sorted[i].imageNumber}));
                break;
            }
        }
        if (state.photoCount > 0) {
            // The last photo highlighted, the window at the top for fewer than ten.
            const unsigned top = state.photoCount < ListRows ? 0 : state.photoCount - ListRows;
            expect(state.listTop == top && state.listTop + state.listCursor == state.photoCount - 1,
                   "after the scan the highlight is " + std::to_string(state.listTop) + "+" +
                       std::to_string(state.listCursor));
        }
    }

    const std::vector<Pass>& script_;
    const GeneratedCard& card_;
    sim::Trace& trace_;
    sim::NativeCamera* camera_ = nullptr;
    LoopModel model_;
    std::size_t next_ = 0;
    unsigned repeated_ = 0;
    std::uint64_t passes_ = 0;
    std::uint32_t word_ = 0;
    std::uint32_t lastKeys_ = 0;
    bool started_ = false;
    bool menuSent_ = false;
    unsigned pollsAfterMenu_ = 0;
    std::string failure_;
};

// The camera settings a card is tried with: the profiles with plain, restricted and demo
// apertures, English and Russian.
sim::FirmwareSettings RandomFirmware(Random& random)
{
    const std::uint16_t models[] = {0x30B3, 0x30B1, 0x30B2, 0x306C, 0x3077, 0x1234};
    const std::uint16_t languages[] = {0, 11, 0x010B, 7};
    sim::FirmwareSettings settings;
    settings.modelCode = models[Between(random, 0, 5)];
    settings.language = languages[Between(random, 0, 3)];
    return settings;
}

std::vector<std::uint64_t> Seeds()
{
    if (const char* seed = std::getenv("LUMIVARD_PROPERTY_SEED")) {
        return {std::strtoull(seed, nullptr, 0)};
    }
    return {1, 2, 3};
}

unsigned FromEnvironment(const char* name, unsigned otherwise)
{
    const char* value = std::getenv(name);
    return value != nullptr ? static_cast<unsigned>(std::strtoul(value, nullptr, 0)) : otherwise;
}

class Property : public ::testing::TestWithParam<std::uint64_t> {};

TEST_P(Property, RandomKeysOnGeneratedCardsKeepEveryInvariantAfterEveryPass)
{
    const std::uint64_t seed = GetParam();
    Random random(seed);
    const unsigned cards = FromEnvironment("LUMIVARD_PROPERTY_CARDS", 3);
    const unsigned passes = FromEnvironment("LUMIVARD_PROPERTY_PASSES", 1500);
    for (unsigned cardIndex = 0; cardIndex < cards; ++cardIndex) {
        const GeneratedCard card(random);
        const sim::FirmwareSettings firmware = RandomFirmware(random);
        const std::vector<Pass> script = RandomScript(random, passes);

        test::BoundedTrace trace;
        CheckedInput input(script, card, trace);
        sim::NativeCamera camera(sim::CameraSettings{firmware, card.Root()}, input, test::TestGlyphs(), &trace);
        input.Attach(&camera);
        const int status = camera.Run();
        input.Finish();

        const std::string where = "seed " + std::to_string(seed) + ", card " + std::to_string(cardIndex) + " (" +
                                  card.Description() + "), model code " + std::to_string(firmware.modelCode) +
                                  ", language " + std::to_string(firmware.language);
        ASSERT_EQ(status, 0) << where << "\nkeys: " << input.ScriptText();
        ASSERT_TRUE(input.Failure().empty()) << where << ": " << input.Failure() << "\nkeys: " << input.ScriptText()
                                             << "\nLUMIVARD_PROPERTY_SEED=" << seed << " runs it again";
    }
}

INSTANTIATE_TEST_SUITE_P(Seeds, Property, ::testing::ValuesIn(Seeds()));

}  // namespace
