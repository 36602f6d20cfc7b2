#include "bench/readers.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <libexif/exif-data.h>

// exiv2 0.27 hands out its images in std::auto_ptr.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <exiv2/exiv2.hpp>
#pragma GCC diagnostic pop

#include "exif/exif_reader.h"
#include "sim/active.h"
#include "sim/card.h"
#include "sim/native_heap.h"

namespace bench {

namespace fs = std::filesystem;

namespace {

// libexif makes each word of the camera's shot-data record (maker-note tag 4) an entry of its own,
// from word 1 on (word 0 is the record's length): word 19, the subject distance, is entry 18.
constexpr unsigned ShotDataTag = 4;
constexpr unsigned SubjectDistanceEntry = 18;

}  // namespace

std::uint32_t Scaled(std::uint32_t numerator, std::uint32_t denominator, std::uint32_t scale,
                     unsigned bits)
{
    const std::uint32_t mask = bits >= 32 ? 0xFFFFFFFFu : (1u << bits) - 1;
    if (denominator == 0) {
        return mask;
    }
    return numerator * scale / denominator & mask;
}

std::vector<Photo> PhotosOf(const fs::path& card)
{
    std::vector<Photo> photos;
    std::error_code error;
    for (fs::recursive_directory_iterator it(card / "DCIM", error), end; !error && it != end;
         it.increment(error)) {
        if (!it->is_regular_file()) {
            continue;
        }
        const fs::path& host = it->path();
        std::string name = host.filename().string();
        std::transform(name.begin(), name.end(), name.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        photos.push_back(Photo{host, "d:\\DCIM\\" + host.parent_path().filename().string() + "\\" + name});
    }
    std::sort(photos.begin(), photos.end(),
              [](const Photo& a, const Photo& b) { return a.host < b.host; });
    return photos;
}

bool MakeCard(const fs::path& folder, int photos)
{
    const std::string command = std::string("'") + LUMIVARD_MAKE_CARD + "' '" + folder.string() +
                                "' --photos " + std::to_string(photos);
    return std::system(command.c_str()) == 0;
}

bool MakeCardOf(const fs::path& folder, const fs::path& sample, int photos)
{
    constexpr int Folders = 8;
    std::error_code error;
    fs::path first;
    for (int i = 0; i < photos && !error; ++i) {
        char folderName[32];
        char fileName[32];
        std::snprintf(folderName, sizeof folderName, "%03dCANON", 100 + i % Folders);
        std::snprintf(fileName, sizeof fileName, "IMG_%04d.JPG", i + 1);
        const fs::path directory = folder / "DCIM" / folderName;
        fs::create_directories(directory, error);
        const fs::path photo = directory / fileName;
        if (first.empty()) {
            fs::copy_file(sample, photo, fs::copy_options::overwrite_existing, error);
            first = photo;
            continue;
        }
        fs::create_hard_link(first, photo, error);
        if (error) {
            error.clear();
            fs::copy_file(first, photo, fs::copy_options::overwrite_existing, error);
        }
    }
    return !error;
}

struct ThisReader::Mounted {
    Mounted(const fs::path& root, sim::Trace* trace) : card(root, trace), cardScope(card), heapScope(heap) {}
    sim::Card card;
    sim::Heap heap;
    sim::ActiveScope<sim::Card> cardScope;
    sim::ActiveScope<sim::Heap> heapScope;
};

ThisReader::ThisReader(const fs::path& card, sim::Trace* trace)
    : mounted_(std::make_unique<Mounted>(card, trace))
{
}

ThisReader::~ThisReader() = default;

sim::Card& ThisReader::card()
{
    return mounted_->card;
}

sim::Heap& ThisReader::heap()
{
    return mounted_->heap;
}

bool ThisReader::ReadOnly(const Photo& photo)
{
    return ReadExifShot(photo.dosPath.c_str());
}

ShotValues ThisReader::Read(const Photo& photo)
{
    exifShot = ExifShot{};
    ReadExifShot(photo.dosPath.c_str());
    ShotValues values;
    if (exifShot.focalLength != 0) {
        values.focalLength = exifShot.focalLength;
    }
    if (exifShot.fNumber != 0) {
        values.fNumber = exifShot.fNumber;
    }
    if (exifShot.subjectDistance != 0) {
        values.subjectDistance = exifShot.subjectDistance;
    }
    return values;
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
ShotValues ReadWithExiv2(const Photo& photo)
{
    // The keys are parsed once, as a program that reads many photos would keep them.
    static const Exiv2::ExifKey focalKey("Exif.Photo.FocalLength");
    static const Exiv2::ExifKey fNumberKey("Exif.Photo.FNumber");
    static const Exiv2::ExifKey distanceKey("Exif.CanonSi.SubjectDistance");
    ShotValues values;
    try {
        Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(photo.host.string());
        image->readMetadata();
        const Exiv2::ExifData& data = image->exifData();
        const auto focal = data.findKey(focalKey);
        if (focal != data.end()) {
            const Exiv2::Rational value = focal->toRational();
            values.focalLength = Scaled(static_cast<std::uint32_t>(value.first),
                                        static_cast<std::uint32_t>(value.second), 100, 16);
        }
        const auto fNumber = data.findKey(fNumberKey);
        if (fNumber != data.end()) {
            const Exiv2::Rational value = fNumber->toRational();
            values.fNumber = Scaled(static_cast<std::uint32_t>(value.first),
                                    static_cast<std::uint32_t>(value.second), 10, 8);
        }
        const auto distance = data.findKey(distanceKey);
        if (distance != data.end()) {
            values.subjectDistance = static_cast<std::uint32_t>(distance->toLong());
        }
    } catch (const Exiv2::AnyError&) {
        // A photo that exiv2 cannot read gives no values, as a failed read of ours does.
    }
    return values;
}
#pragma GCC diagnostic pop

ShotValues ReadWithLibexif(const Photo& photo)
{
    ShotValues values;
    ExifData* data = exif_data_new_from_file(photo.host.c_str());
    if (data == nullptr) {
        return values;
    }
    const ExifByteOrder order = exif_data_get_byte_order(data);
    ExifEntry* focal = exif_content_get_entry(data->ifd[EXIF_IFD_EXIF], EXIF_TAG_FOCAL_LENGTH);
    if (focal != nullptr && focal->format == EXIF_FORMAT_RATIONAL && focal->size >= 8) {
        const ExifRational value = exif_get_rational(focal->data, order);
        values.focalLength = Scaled(value.numerator, value.denominator, 100, 16);
    }
    ExifEntry* fNumber = exif_content_get_entry(data->ifd[EXIF_IFD_EXIF], EXIF_TAG_FNUMBER);
    if (fNumber != nullptr && fNumber->format == EXIF_FORMAT_RATIONAL && fNumber->size >= 8) {
        const ExifRational value = exif_get_rational(fNumber->data, order);
        values.fNumber = Scaled(value.numerator, value.denominator, 10, 8);
    }
    // libexif gives maker-note values only as text, each word of a record an entry of its own.
    ExifMnoteData* note = exif_data_get_mnote_data(data);
    if (note != nullptr) {
        const unsigned count = exif_mnote_data_count(note);
        for (unsigned i = 0; i < count; ++i) {
            if (exif_mnote_data_get_id(note, i) != ShotDataTag) {
                continue;
            }
            const unsigned entry = i + SubjectDistanceEntry;
            char text[64];
            if (entry < count && exif_mnote_data_get_id(note, entry) == ShotDataTag &&
                exif_mnote_data_get_value(note, entry, text, sizeof text) != nullptr) {
                values.subjectDistance = static_cast<std::uint32_t>(std::strtoul(text, nullptr, 10));
            }
            break;
        }
    }
    exif_data_unref(data);
    return values;
}

}  // namespace bench
