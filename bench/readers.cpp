#include "bench/readers.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include <libexif/exif-data.h>

#include "exif/exif_reader.h"
#include "sim/camera/trace.h"
#include "testkit/exif_rules.h"

namespace bench {

namespace fs = std::filesystem;

namespace {

// libexif makes each word of the camera's shot-data record (maker-note tag 4) an entry of its own,
// from word 1 on (word 0 is the record's length): word 19, the subject distance, is entry 18.
constexpr unsigned ShotDataTag = 4;
constexpr unsigned SubjectDistanceEntry = 18;

// The program's reader's seeks and reads of every photo, from the card's trace.
std::vector<std::vector<PhotoRead>> RecordReads(const PhotoSet& set)
{
    sim::Trace trace(nullptr, true);
    test::ReaderRig rig(set.card, &trace);
    std::vector<std::vector<PhotoRead>> all;
    for (const test::CardPhoto& photo : set.photos) {
        trace.Clear();
        ReadExifShot(photo.dosPath.c_str());
        std::vector<PhotoRead> reads;
        std::uint32_t offset = 0;
        for (const std::string& line : trace.Lines()) {
            unsigned handle = 0;
            unsigned long value = 0;
            if (std::sscanf(line.c_str(), "DosSeek %u %lu", &handle, &value) == 2) {
                offset = static_cast<std::uint32_t>(value);
            } else if (std::sscanf(line.c_str(), "DosRead %u %lu", &handle, &value) == 2) {
                reads.push_back(PhotoRead{offset, static_cast<std::uint16_t>(value)});
                offset += static_cast<std::uint32_t>(value);
            }
        }
        all.push_back(std::move(reads));
    }
    return all;
}

// Open, the given preads, close: a number made of the first byte of each.
std::uint64_t BareReads(const fs::path& host, const std::vector<PhotoRead>& reads)
{
    static unsigned char buffer[0x10000];
    std::uint64_t sum = 0;
    const int fd = ::open(host.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return sum;
    }
    for (const PhotoRead& read : reads) {
        if (::pread(fd, buffer, read.size, read.offset) > 0) {
            sum += buffer[0];
        }
    }
    ::close(fd);
    return sum;
}

std::uint64_t Sum(const test::ShotValues& values)
{
    return values.focalLength.value_or(0) + values.fNumber.value_or(0) + values.subjectDistance.value_or(0);
}

std::string Show(const std::optional<std::uint32_t>& value)
{
    return value ? std::to_string(*value) : "-";
}

std::string Show(const test::ShotValues& values)
{
    return Show(values.focalLength) + " " + Show(values.fNumber) + " " + Show(values.subjectDistance);
}

struct ReaderNames {
    Reader reader;
    const char* name;
    const char* label;
};

constexpr ReaderNames Names[] = {
    {Reader::This, "this", "this reader (ReadExifShot on the simulated card)"},
    {Reader::Floor, "floor", "its reads as bare system calls (the floor for reading value by value)"},
    {Reader::Block, "block", "one 2 KiB read as a bare system call"},
    {Reader::Exiv2, "exiv2", "exiv2 " LUMIVARD_EXIV2_VERSION},
    {Reader::Libexif, "libexif", "libexif " LUMIVARD_LIBEXIF_VERSION},
};

const ReaderNames& NamesOf(Reader reader)
{
    for (const ReaderNames& names : Names) {
        if (names.reader == reader) {
            return names;
        }
    }
    return Names[0];
}

}  // namespace

const char* ReaderName(Reader reader)
{
    return NamesOf(reader).name;
}

const char* ReaderLabel(Reader reader)
{
    return NamesOf(reader).label;
}

std::optional<Reader> ReaderNamed(const std::string& name)
{
    for (const ReaderNames& names : Names) {
        if (name == names.name) {
            return names.reader;
        }
    }
    return std::nullopt;
}

PhotoSet LoadSet(const std::string& key, const std::string& title, const fs::path& card)
{
    PhotoSet set;
    set.key = key;
    set.title = title;
    set.card = card;
    set.photos = test::PhotosOf(card);
    set.reads = RecordReads(set);
    return set;
}

std::uint64_t ReadPhoto(const PhotoSet& set, std::size_t index, Reader reader)
{
    const test::CardPhoto& photo = set.photos[index];
    switch (reader) {
    case Reader::This:
        // The read as the browser's drawing makes it: the record keeps what a photo lacks.
        ReadExifShot(photo.dosPath.c_str());
        return exifShot.focalLength + exifShot.fNumber + exifShot.subjectDistance;
    case Reader::Floor:
        return BareReads(photo.host, set.reads[index]);
    case Reader::Block:
        return BareReads(photo.host, {PhotoRead{0, BlockBytes}});
    case Reader::Exiv2:
        return Sum(test::ReadWithExiv2(photo.host));
    default:
        return Sum(ReadWithLibexif(photo));
    }
}

std::uint64_t ReadAll(const PhotoSet& set, Reader reader)
{
    std::uint64_t sum = 0;
    for (std::size_t i = 0; i < set.photos.size(); ++i) {
        sum += ReadPhoto(set, i, reader);
    }
    return sum;
}

test::ShotValues ReadWithThisReader(test::ReaderRig& rig, const test::CardPhoto& photo)
{
    // The record keeps a value that a photo lacks: read from a cleared record, a field that
    // stayed 0 counts as not found.
    const test::ReaderRun run = rig.Read(photo.dosPath);
    test::ShotValues values;
    if (run.shot.focalLength != 0) {
        values.focalLength = run.shot.focalLength;
    }
    if (run.shot.fNumber != 0) {
        values.fNumber = run.shot.fNumber;
    }
    if (run.shot.subjectDistance != 0) {
        values.subjectDistance = run.shot.subjectDistance;
    }
    return values;
}

test::ShotValues ReadWithLibexif(const test::CardPhoto& photo)
{
    test::ShotValues values;
    ExifData* data = exif_data_new_from_file(photo.host.c_str());
    if (data == nullptr) {
        return values;
    }
    const ExifByteOrder order = exif_data_get_byte_order(data);
    ExifEntry* focal = exif_content_get_entry(data->ifd[EXIF_IFD_EXIF], EXIF_TAG_FOCAL_LENGTH);
    if (focal != nullptr && focal->format == EXIF_FORMAT_RATIONAL && focal->size >= 8) {
        const ExifRational value = exif_get_rational(focal->data, order);
        values.focalLength =
            test::ScaledRational(value.numerator, value.denominator, test::FocalLengthScale, test::FocalLengthMask);
    }
    ExifEntry* fNumber = exif_content_get_entry(data->ifd[EXIF_IFD_EXIF], EXIF_TAG_FNUMBER);
    if (fNumber != nullptr && fNumber->format == EXIF_FORMAT_RATIONAL && fNumber->size >= 8) {
        const ExifRational value = exif_get_rational(fNumber->data, order);
        values.fNumber = test::ScaledRational(value.numerator, value.denominator, test::FNumberScale, test::FNumberMask);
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

bool ReadersAgree(const PhotoSet& set)
{
    test::ReaderRig rig(set.card);
    for (const test::CardPhoto& photo : set.photos) {
        const std::string mine = Show(ReadWithThisReader(rig, photo));
        const std::string exiv2 = Show(test::ReadWithExiv2(photo.host));
        const std::string libexif = Show(ReadWithLibexif(photo));
        if (mine != exiv2 || mine != libexif || mine.rfind("- ", 0) == 0) {
            std::fprintf(stderr, "lumivard-bench: %s: this reader %s, exiv2 %s, libexif %s\n", photo.host.c_str(),
                         mine.c_str(), exiv2.c_str(), libexif.c_str());
            return false;
        }
    }
    return true;
}

}  // namespace bench
