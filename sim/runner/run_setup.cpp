#include "sim/runner/run_setup.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "app/app_state.h"
#include "app/browser.h"
#include "app/photo_names.h"
#include "sim/card/card.h"
#include "sim/card/card_stop.h"
#include "sim/card/fat_names.h"
#include "sim/native/photo_values.h"
#include "sim/runner/png_writer.h"

#ifndef LUMIVARD_SAMPLE_CARD_DIR
#define LUMIVARD_SAMPLE_CARD_DIR ""
#endif

namespace sim {

namespace {

namespace fs = std::filesystem;

// How many folder entries the note about a card folder looks at, at most: a verdict on a card
// of tens of thousands of files is not worth the wait, and without one nothing is said.
constexpr int NoteEntryLimit = 10000;

// Whether a FAT name (upper case) is one that a search of the program's finds (app/photo_names.h)
// and that holds digits where the program reads its number: the program's own rule, which the
// program reads with digits of its own.
bool FollowsPhotoRule(const std::string& name, const char* pattern, std::uint8_t at, std::uint8_t digits)
{
    if (!FatFormMatches(FatForm(pattern), FatForm(name)) || name.size() < std::size_t{at} + digits) {
        return false;
    }
    return std::all_of(name.begin() + at, name.begin() + at + digits, [](char c) { return c >= '0' && c <= '9'; });
}

bool IsJpegName(const std::string& upper)
{
    const auto endsWith = [&](const char* end) {
        const std::string ending = end;
        return upper.size() > ending.size() && upper.compare(upper.size() - ending.size(), ending.size(), ending) == 0;
    };
    // A long name's alias keeps three letters of ".jpeg".
    return endsWith(".JPG") || endsWith(".JPEG") || endsWith(".JPE");
}

// What the camera lists on a card, asked of the card as the program's DOS calls see it (links
// inside the card followed, long names by their aliases), by the program's own rule: in the
// first MaxFolderCount photo folders it finds, the first MaxPhotoCount photos it finds. Paths
// as DOS names them below the card's root ("DCIM\100CANON\IMG_0001.JPG").
struct CardListing {
    bool complete = true;                 // every entry was seen
    std::vector<std::string> listed;      // the photos the camera lists, in the order it finds them
    std::vector<std::string> pastPhotos;  // photos by the rule that it finds after those
    std::vector<std::string> pastFolders; // photo folders it finds after the first ones
    std::size_t photosPastFolders = 0;    // the photos by the rule in those
    std::string unlisted;                 // a JPEG it does not list by its name, the first
};

// The entries of the card's folder `dosPath` ("." and ".." left out), at most `*budget` of all
// that the listing looks at; `complete` false when the budget ran out first.
std::vector<DosFindBlock> FolderEntries(Card& card, const std::string& dosPath, int* budget, CardListing* listing)
{
    std::vector<DosFindBlock> entries;
    DosFindBlock block{};
    for (std::uint16_t result = card.FindFirst((dosPath + "\\*.*").c_str(), DosAttributeDirectory, &block); result == 0;
         result = card.FindNext(&block)) {
        if (--*budget < 0) {
            listing->complete = false;
            break;
        }
        if (std::strcmp(block.name, ".") != 0 && std::strcmp(block.name, "..") != 0) {
            entries.push_back(block);
        }
    }
    return entries;
}

std::string WithoutDrive(const std::string& path)
{
    return path.substr(path.find('\\') + 1);
}

CardListing ListCard(Card& card)
{
    CardListing listing;
    int budget = NoteEntryLimit;
    const std::string dcim = PhotoFoldersPath;
    const auto unlisted = [&](const std::string& path) {
        if (listing.unlisted.empty()) {
            listing.unlisted = WithoutDrive(path);
        }
    };
    std::size_t photoFolders = 0;
    for (const DosFindBlock& entry : FolderEntries(card, dcim, &budget, &listing)) {
        const std::string path = dcim + "\\" + entry.name;
        if ((entry.attribute & DosAttributeDirectory) == 0) {
            if (IsJpegName(entry.name)) {
                unlisted(path);
            }
            continue;
        }
        const bool photoFolder = FollowsPhotoRule(entry.name, PhotoFolderPattern, FolderNumberAt, FolderNumberDigits);
        const bool listedFolder = photoFolder && photoFolders++ < MaxFolderCount;
        if (photoFolder && !listedFolder) {
            listing.pastFolders.push_back(WithoutDrive(path));
        }
        for (const DosFindBlock& photo : FolderEntries(card, path, &budget, &listing)) {
            if ((photo.attribute & DosAttributeDirectory) != 0 || !IsJpegName(photo.name)) {
                continue;
            }
            const std::string photoPath = path + "\\" + photo.name;
            if (!photoFolder || !FollowsPhotoRule(photo.name, PhotoNamePattern, ImageNumberAt, ImageNumberDigits)) {
                unlisted(photoPath);
            } else if (!listedFolder) {
                ++listing.photosPastFolders;
            } else if (listing.listed.size() < MaxPhotoCount) {
                listing.listed.push_back(photoPath);
            } else {
                listing.pastPhotos.push_back(WithoutDrive(photoPath));
            }
        }
    }
    return listing;
}

// A name of the card's as the notes quote it.
std::string Quoted(const std::string& name)
{
    return "'" + name + "'";
}

// "'A', 'B' and 'C'", or the first few of many and how many more: a note stays one line.
std::string NameList(const std::vector<std::string>& names)
{
    constexpr std::size_t Named = 4;
    std::string text;
    const std::size_t shown = names.size() > Named + 1 ? Named : names.size();
    for (std::size_t i = 0; i < shown; ++i) {
        text += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + names[i];
    }
    if (shown < names.size()) {
        text += " and " + std::to_string(names.size() - shown) + " more";
    }
    return text;
}

// "DCIM\???CANON\IMG_nnnn.JPG, ??? and nnnn digits": the program's rule as a user reads it.
std::string PhotoRuleText()
{
    std::string name = Upper(PhotoNamePattern);
    std::replace(name.begin(), name.end(), '?', 'n');
    return WithoutDrive(Upper(PhotoFoldersPath)) + "\\" + Upper(PhotoFolderPattern) + "\\" + name + ", " +
           std::string(FolderNumberDigits, '?') + " and " + std::string(ImageNumberDigits, 'n') + " digits";
}

// What the camera leaves out of a card that holds more than it lists: photo folders past the
// first ones, photos past the first ones. One line each, none when it lists them all.
void LimitNotes(const std::string& card, const CardListing& listing, std::vector<std::string>* notes)
{
    if (!listing.pastFolders.empty()) {
        std::vector<std::string> quoted;
        for (const std::string& folder : listing.pastFolders) {
            quoted.push_back(Quoted(folder));
        }
        notes->push_back(card + " holds " + std::to_string(MaxFolderCount + listing.pastFolders.size()) +
                         " photo folders: the camera lists the photos of the first " + std::to_string(MaxFolderCount) +
                         " it finds, and not those of " + NameList(quoted) + " (" +
                         std::to_string(listing.photosPastFolders) +
                         (listing.photosPastFolders == 1 ? " photo)" : " photos)"));
    }
    if (!listing.pastPhotos.empty()) {
        std::vector<std::string> quoted;
        for (const std::string& photo : listing.pastPhotos) {
            quoted.push_back(Quoted(photo));
        }
        const std::string where =
            listing.pastFolders.empty() ? "" : " in the first " + std::to_string(MaxFolderCount) + " photo folders";
        notes->push_back(card + " holds " + std::to_string(MaxPhotoCount + listing.pastPhotos.size()) + " photos" +
                         where + ": the camera lists the first " + std::to_string(MaxPhotoCount) +
                         " it finds, folder by folder, and not " + NameList(quoted));
    }
}

// The photos the camera lists that are not in its layout, for which it shows the previous
// photo's values: one line naming them, and what each lacks; none when there are none.
void LayoutNote(const std::string& card, Card& view, const CardListing& listing, std::vector<std::string>* notes)
{
    std::vector<std::string> lacking;
    for (const std::string& photo : listing.listed) {
        const unsigned given = ValuesThePhotoGives(view, photo.c_str());
        if (given != GivesEveryValue) {
            lacking.push_back(Quoted(WithoutDrive(photo)) + " (" + MissingValuesText(given) + ")");
        }
    }
    if (!lacking.empty()) {
        notes->push_back(card + " holds photos not in the camera's layout, for which the camera shows the previous " +
                         "photo's values: " + NameList(lacking));
    }
}

// A screenshot is a PNG whatever its name: a name that promises another format is refused.
const char* OtherImageFormat(const std::string& path)
{
    const std::size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || path.find('/', dot) != std::string::npos) {
        return nullptr;
    }
    const std::string extension = Upper(path.substr(dot + 1));
    const struct {
        const char* extension;
        const char* format;
    } formats[] = {{"JPG", "JPEG"}, {"JPEG", "JPEG"}, {"JPE", "JPEG"}, {"BMP", "BMP"}, {"GIF", "GIF"},
                   {"TIF", "TIFF"}, {"TIFF", "TIFF"}, {"WEBP", "WebP"}, {"PPM", "PPM"}};
    for (const auto& format : formats) {
        if (extension == format.extension) {
            return format.format;
        }
    }
    return nullptr;
}

}  // namespace

std::vector<std::string> CardFolderNotes(const std::string& folder)
{
    const std::string card = "card folder " + Quoted(folder);
    // DCIM as the camera reaches it: the card's own rules decide what the program sees.
    Card view(folder);
    if (view.ChangeDir(PhotoFoldersPath) == 0) {
        const CardListing listing = ListCard(view);
        std::vector<std::string> notes;
        // Nothing is said of a card of more entries than are worth looking through, nor of one
        // given up in the middle of the listing (sim/card/card_stop.h), which was not seen whole.
        if (!listing.complete || CardGivenUp()) {
            return notes;
        }
        if (listing.listed.empty() && !listing.unlisted.empty()) {
            notes.push_back(card + " holds photos the camera does not list (" + Quoted(listing.unlisted) +
                            "); it lists " + PhotoRuleText());
        }
        LimitNotes(card, listing, &notes);
        LayoutNote(card, view, listing, &notes);
        return notes;
    }
    // No DCIM: a folder of the card's own, or loose photos, says that another folder was meant.
    bool photos = false;
    std::error_code error;
    int budget = NoteEntryLimit;
    for (fs::directory_iterator entry(folder, error), end; !error && entry != end && --budget >= 0;
         entry.increment(error)) {
        const std::string name = Upper(entry->path().filename().string());
        photos = photos || FollowsPhotoRule(name, PhotoFolderPattern, FolderNumberAt, FolderNumberDigits) ||
                 IsJpegName(name);
    }
    const fs::path path = fs::path(folder).lexically_normal();
    const std::string last = Upper((path.has_filename() ? path : path.parent_path()).filename().string());
    if (last != "DCIM" && !photos) {
        return {};
    }
    std::string hint;
    if (last == "DCIM") {
        const fs::path parent = (path.has_filename() ? path : path.parent_path()).parent_path();
        hint = " (here: --card " + Quoted(parent.empty() ? std::string(".") : parent.string()) + ")";
    }
    return {card + " holds no DCIM; the card folder is the one that holds DCIM" + hint};
}

bool RunSetup::Prepare(const Options& options, std::string* error, std::vector<std::string>* notes)
{
    if (options.screenshotPath) {
        if (const char* format = OtherImageFormat(*options.screenshotPath)) {
            *error = "--screenshot writes a PNG, not " + std::string(format) + ": give a name that ends in .png, not '" +
                     *options.screenshotPath + "'";
            return false;
        }
    }
    settings_.card = options.cardPath.value_or(LUMIVARD_SAMPLE_CARD_DIR);
    if (!Card::CheckRoot(settings_.card, error)) {
        return false;
    }
    // The built-in sample card shows what it shows on purpose: only a card of the user's is told of.
    if (notes != nullptr && options.cardPath) {
        *notes = CardFolderNotes(settings_.card.string());
    }
    if (!traceTarget_.Open(options.tracePath, options.traceLimit, error)) {
        return false;
    }
    if (traceTarget_.file() != nullptr) {
        outputs_.push_back(Output{"--trace", traceTarget_.file()});
    }
    if (options.screenshotPath &&
        !OpenOutput(screenshot_, *options.screenshotPath, "--screenshot", "the screenshot",
                    OutputFile::OnEarlyExit::Discard, error)) {
        return false;
    }
    if (!OpenDrawingOutputs(options, error)) {
        return false;
    }
    // The glyphs of the build, unless a font file is named for this run.
    const char* named = std::getenv("LUMIVARD_FONT");
    if (named != nullptr && named[0] != '\0') {
        font_ = firmware::Font::Load(named, error);
        if (!font_) {
            return false;
        }
    }
    settings_.firmware.modelCode = options.modelCode;
    settings_.firmware.language = options.language;
    cardNote_ = CardNoteOf(options.cardPath.value_or(""));
    if (options.session && notes != nullptr) {
        const std::string other = OtherCardLine(options.session->card, cardNote_);
        if (!other.empty()) {
            notes->push_back(other);
        }
    }
    return true;
}

// --screenshots, --contact-sheet and --record, each refused as --screenshot is when it cannot
// be written or would reach the file of another output.
bool RunSetup::OpenDrawingOutputs(const Options& options, std::string* error)
{
    if (options.contactSheetPath) {
        if (const char* format = OtherImageFormat(*options.contactSheetPath)) {
            *error = "--contact-sheet writes a PNG, not " + std::string(format) + ": give a name that ends in .png, not '" +
                     *options.contactSheetPath + "'";
            return false;
        }
        if (!OpenOutput(contactSheetFile_, *options.contactSheetPath, "--contact-sheet", "the contact sheet",
                        OutputFile::OnEarlyExit::Discard, error)) {
            return false;
        }
        sheet_.emplace(glyphs());
    }
    if (options.recordPath && !OpenOutput(recordFile_, *options.recordPath, "--record", "the session",
                                          OutputFile::OnEarlyExit::Discard, error)) {
        return false;
    }
    return !options.screenshotsPath || drawings_.Open(*options.screenshotsPath, error);
}

InputSource& RunSetup::Recorded(InputSource& input)
{
    if (!recordFile_.IsOpen()) {
        return input;
    }
    recorder_.emplace(input);
    return *recorder_;
}

void RunSetup::Follow(Firmware& firmware)
{
    if (recorder_) {
        recorder_->Attach(firmware);
    }
    if (WantsDrawings()) {
        firmware.OnPresent([this](const Frame& frame) { Drawn(frame); });
    }
}

void RunSetup::Drawn(const Frame& frame)
{
    drawings_.Add(frame);
    if (sheet_) {
        sheet_->Add(frame);
    }
}

std::vector<std::string> RunSetup::TakeNotes()
{
    std::vector<std::string> notes;
    notes.swap(notes_);
    return notes;
}

// The screenshots, the contact sheet and the record, each put in place whatever became of the
// others; false with the first failure.
bool RunSetup::FinishDrawingOutputs(std::string* error)
{
    std::string first;
    const auto failed = [&](const std::string& why) {
        if (first.empty()) {
            first = why;
        }
    };
    std::string why;
    if (!drawings_.Commit(&why)) {
        failed(why);
    }
    if (sheet_) {
        std::vector<unsigned char> bytes;
        if (sheet_->Encode(&bytes, &why)) {
            contactSheetFile_.Write(bytes.data(), bytes.size());
            if (!contactSheetFile_.Commit(&why)) {
                failed(why);
            }
        } else {
            contactSheetFile_.Discard();
            failed("cannot write the contact sheet: " + why);
        }
        if (sheet_->LeftOff() != 0) {
            notes_.push_back("the contact sheet shows the first " + std::to_string(ContactSheet::MostDrawings) +
                             " drawings of " + std::to_string(sheet_->Drawings()) + "; --screenshots keeps them all");
        }
    }
    if (recorder_) {
        Session session;
        session.modelCode = settings_.firmware.modelCode;
        session.language = settings_.firmware.language;
        session.card = cardNote_;
        session.keys = recorder_->Passes();
        const std::string text = WriteSession(session);
        recordFile_.Write(text.data(), text.size());
        if (!recordFile_.Commit(&why)) {
            failed(why);
        }
    }
    if (!first.empty()) {
        *error = first;
    }
    return first.empty();
}

bool RunSetup::OpenOutput(OutputFile& file, const std::string& path, const char* option, const std::string& what,
                          OutputFile::OnEarlyExit onEarlyExit, std::string* error)
{
    if (!file.Open(path, what, onEarlyExit, error)) {
        return false;
    }
    for (const Output& other : outputs_) {
        if (!other.file->SameTarget(file)) {
            continue;
        }
        const std::string both = std::string(other.option) + " and " + option;
        const std::string& first = other.file->path();
        if (first == "-" && path == "-") {
            *error = both + " cannot both write to standard output";
        } else if (first == path) {
            *error = both + " name the same file '" + path + "'";
        } else {
            *error = both + " name the same file: " + OutputPlace(first) + " and " + OutputPlace(path);
        }
        // Nothing has been written: the path keeps what it had.
        file.Discard();
        return false;
    }
    outputs_.push_back(Output{option, &file});
    return true;
}

bool RunSetup::Finish(const Frame& presented, std::string* error)
{
    // Each is put in place whatever became of the other; the first failure is the one told.
    std::string traceError;
    const bool traceWritten = traceTarget_.Finish(&traceError);
    bool shotWritten = true;
    if (screenshot_.IsOpen()) {
        std::vector<unsigned char> bytes;
        shotWritten = EncodePng(presented, &bytes, error);
        if (shotWritten) {
            screenshot_.Write(bytes.data(), bytes.size());
            shotWritten = screenshot_.Commit(error);
        }
    }
    std::string drawingsError;
    const bool drawingsWritten = FinishDrawingOutputs(&drawingsError);
    if (!drawingsWritten && shotWritten) {
        *error = drawingsError;
    }
    if (!traceWritten) {
        *error = traceError;
    }
    return traceWritten && shotWritten && drawingsWritten;
}

}  // namespace sim
