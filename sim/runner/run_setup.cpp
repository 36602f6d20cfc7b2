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

bool IsPhotoFolderName(const std::string& upper)
{
    return upper.size() == 8 && upper.compare(3, 5, "CANON") == 0;
}

bool IsPhotoName(const std::string& upper)
{
    return upper.size() == 12 && upper.compare(0, 4, "IMG_") == 0 && upper.compare(8, 4, ".JPG") == 0;
}

}  // namespace

std::string CardFolderNote(const std::string& folder)
{
    namespace fs = std::filesystem;
    std::error_code error;
    bool photos = false;
    for (fs::directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error)) {
        const std::string name = Upper(entry->path().filename().string());
        if (name == "DCIM") {
            return "";
        }
        photos = photos || IsPhotoFolderName(name) || IsPhotoName(name);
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
    settings_.card = options.cardPath.value_or(LUMIVARD_SAMPLE_CARD_DIR);
    if (!Card::CheckRoot(settings_.card, error)) {
        return false;
    }
    if (note != nullptr) {
        *note = CardFolderNote(settings_.card.string());
    }
    if (options.tracePath && options.screenshotPath &&
        OutputFile::SameFile(*options.tracePath, *options.screenshotPath)) {
        *error = "--trace and --screenshot name the same file '" + *options.screenshotPath + "'";
        return false;
    }
    if (!traceTarget_.Open(options.tracePath, options.traceLimit, error)) {
        return false;
    }
    if (options.screenshotPath &&
        !screenshot_.Open(*options.screenshotPath, "the screenshot", OutputFile::OnEarlyExit::Discard, error)) {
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
