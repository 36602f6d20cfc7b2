#include "sim/native/photo_values.h"

#include "exif/exif_reader.h"
#include "sim/camera/active.h"
#include "sim/native/native_heap.h"

namespace sim {

unsigned ValuesThePhotoGives(Card& card, const char* dosPath)
{
    const ExifShot kept = exifShot;
    NativeHeap heap;
    unsigned given = 0;
    {
        ActiveScope<Card> cardScope(card);
        ActiveScope<NativeHeap> heapScope(heap);
        exifShot = ExifShot{0, 0, 0};
        ReadExifShot(dosPath);
        const ExifShot fromZeros = exifShot;
        exifShot = ExifShot{0xFFFF, 0xFF, 0xFFFF};
        ReadExifShot(dosPath);
        const ExifShot fromOnes = exifShot;
        given = (fromZeros.focalLength == fromOnes.focalLength ? GivesFocalLength : 0u) |
                (fromZeros.fNumber == fromOnes.fNumber ? GivesFNumber : 0u) |
                (fromZeros.subjectDistance == fromOnes.subjectDistance ? GivesSubjectDistance : 0u);
    }
    exifShot = kept;
    return given;
}

std::string MissingValuesText(unsigned given)
{
    const struct {
        PhotoValue value;
        const char* name;
    } values[] = {{GivesFocalLength, "focal length"}, {GivesFNumber, "F-number"}, {GivesSubjectDistance, "subject distance"}};
    std::string names[3];
    std::size_t count = 0;
    for (const auto& value : values) {
        if ((given & value.value) == 0) {
            names[count++] = value.name;
        }
    }
    std::string text;
    for (std::size_t i = 0; i < count; ++i) {
        text += (i == 0 ? "no " : i + 1 == count ? " or " : ", ") + names[i];
    }
    return text;
}

}  // namespace sim
