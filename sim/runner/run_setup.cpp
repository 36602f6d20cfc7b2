#include "sim/runner/run_setup.h"

#include <cstdlib>
#include <filesystem>

#include "sim/card/card.h"
#include "sim/card/fat_names.h"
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

bool IsDigits(const std::string& text, std::size_t at, std::size_t count)
{
    for (std::size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9') {
            return false;
        }
    }
    return true;
}

// The names the camera lists, as DOS sees them (upper case): DCIM\???CANON\IMG_nnnn.JPG.
bool IsListedFolderName(const std::string& upper)
{
    return upper.size() == 8 && IsDigits(upper, 0, 3) && upper.compare(3, 5, "CANON") == 0;
}

bool IsListedPhotoName(const std::string& upper)
{
    return upper.size() == 12 && upper.compare(0, 4, "IMG_") == 0 && IsDigits(upper, 4, 4) &&
           upper.compare(8, 4, ".JPG") == 0;
}

bool IsJpegName(const std::string& upper)
{
    const auto endsWith = [&](const char* end) {
        const std::string ending = end;
        return upper.size() > ending.size() && upper.compare(upper.size() - ending.size(), ending.size(), ending) == 0;
    };
    return endsWith(".JPG") || endsWith(".JPEG");
}

// What a look at a folder's entries found. Links are not followed: the note reads nothing that
// the card would not.
struct Look {
    bool complete = true;  // every entry was seen
    bool listed = false;   // a photo the camera lists
    std::string unlisted;  // a JPEG it does not list, as a path below the card folder
};

void LookAtPhotoFolder(const fs::path& folder, const std::string& below, bool listedFolder, int* budget, Look* look)
{
    if (--*budget < 0) {
        look->complete = false;
        return;
    }
    std::error_code error;
    for (fs::directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error)) {
        if (--*budget < 0) {
            look->complete = false;
            return;
        }
        const std::string name = entry->path().filename().string();
        const std::string upper = Upper(name);
        if (!entry->is_regular_file(error) || entry->is_symlink(error) || !IsJpegName(upper)) {
            continue;
        }
        if (listedFolder && IsListedPhotoName(upper)) {
            look->listed = true;
            return;
        }
        if (look->unlisted.empty()) {
            look->unlisted = below + name;
        }
    }
}

// One line for a card that holds DCIM but no photo the camera lists, only other JPEGs; nothing
// when it holds a listed one, none at all, or more than is worth looking through.
std::string UnlistedPhotosNote(const std::string& folder, const fs::path& dcim)
{
    int budget = NoteEntryLimit;
    Look look;
    LookAtPhotoFolder(dcim, dcim.filename().string() + "/", false, &budget, &look);
    std::error_code error;
    for (fs::directory_iterator entry(dcim, error), end; !error && entry != end && look.complete && !look.listed;
         entry.increment(error)) {
        if (entry->is_directory(error) && !entry->is_symlink(error)) {
            const std::string name = entry->path().filename().string();
            LookAtPhotoFolder(entry->path(), dcim.filename().string() + "/" + name + "/",
                              IsListedFolderName(Upper(name)), &budget, &look);
        }
    }
    if (!look.complete || look.listed || look.unlisted.empty()) {
        return "";
    }
    return "card folder '" + folder + "' holds photos the camera does not list ('" + look.unlisted +
           "'); it lists DCIM\\???CANON\\IMG_nnnn.JPG, ??? and nnnn digits";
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

std::string CardFolderNote(const std::string& folder)
{
    bool photos = false;
    std::error_code error;
    int budget = NoteEntryLimit;
    for (fs::directory_iterator entry(folder, error), end; !error && entry != end && --budget >= 0;
         entry.increment(error)) {
        const std::string name = Upper(entry->path().filename().string());
        if (name == "DCIM") {
            return entry->is_directory(error) && !entry->is_symlink(error) ? UnlistedPhotosNote(folder, entry->path())
                                                                           : "";
        }
        photos = photos || IsListedFolderName(name) || IsJpegName(name);
    }
    const fs::path path = fs::path(folder).lexically_normal();
    const std::string last = Upper((path.has_filename() ? path : path.parent_path()).filename().string());
    if (last != "DCIM" && !photos) {
        return "";
    }
    std::string hint;
    if (last == "DCIM") {
        const fs::path parent = (path.has_filename() ? path : path.parent_path()).parent_path();
        hint = " (here: --card '" + (parent.empty() ? std::string(".") : parent.string()) + "')";
    }
    return "card folder '" + folder + "' holds no DCIM; the card folder is the one that holds DCIM" + hint;
}

bool RunSetup::Prepare(const Options& options, std::string* error, std::string* note)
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
    if (note != nullptr) {
        *note = CardFolderNote(settings_.card.string());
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
    return true;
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
    if (!traceWritten) {
        *error = traceError;
    }
    return traceWritten && shotWritten;
}

}  // namespace sim
