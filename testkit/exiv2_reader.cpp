#include "testkit/exiv2_reader.h"

// exiv2 0.27 hands out its images in std::auto_ptr.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <exiv2/exiv2.hpp>

#include "testkit/exif_rules.h"

namespace test {

ShotValues ReadWithExiv2(const std::filesystem::path& photo)
{
    // The keys are parsed once, as a program that reads many photos would keep them.
    static const Exiv2::ExifKey focalKey("Exif.Photo.FocalLength");
    static const Exiv2::ExifKey fNumberKey("Exif.Photo.FNumber");
    static const Exiv2::ExifKey distanceKey("Exif.CanonSi.SubjectDistance");
    Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
    const auto scaled = [](const Exiv2::Rational& value, std::uint32_t scale, std::uint32_t mask) {
        return ScaledRational(static_cast<std::uint32_t>(value.first), static_cast<std::uint32_t>(value.second),
                              scale, mask);
    };
    ShotValues values;
    try {
        Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(photo.string());
        image->readMetadata();
        const Exiv2::ExifData& data = image->exifData();
        const auto focal = data.findKey(focalKey);
        if (focal != data.end()) {
            values.focalLength = scaled(focal->toRational(), FocalLengthScale, FocalLengthMask);
        }
        const auto fNumber = data.findKey(fNumberKey);
        if (fNumber != data.end()) {
            values.fNumber = scaled(fNumber->toRational(), FNumberScale, FNumberMask);
        }
        const auto distance = data.findKey(distanceKey);
        if (distance != data.end()) {
            values.subjectDistance = static_cast<std::uint32_t>(distance->toLong());
        }
    } catch (const Exiv2::AnyError&) {
        // A photo that exiv2 cannot read gives no values, as a failed read of the program's does.
    }
    return values;
}

}  // namespace test

#pragma GCC diagnostic pop
