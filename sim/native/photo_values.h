// Which of its shot values a photo gives the camera's reader (exif/exif_reader.h). A value the
// photo does not give, the camera shows as the previous photo's: a photo not in the camera's
// own layout (saved again by an editor, from another maker's camera, cut short) gives some of
// them or none. The page and the runners tell a user which photos those are, by this one rule.
#pragma once

#include <string>

#include "sim/card/card.h"

namespace sim {

// Bits of what a photo gives.
enum PhotoValue : unsigned {
    GivesFocalLength = 1,
    GivesFNumber = 2,
    GivesSubjectDistance = 4,
    GivesEveryValue = GivesFocalLength | GivesFNumber | GivesSubjectDistance,
};

// What the photo at `dosPath` (as the program opens it, "d:\DCIM\100CANON\IMG_0001.JPG") on
// `card` gives the reader. It is read apart from any program that runs (a heap of its own, no
// trace), twice: once from all zeros and once from all ones, and a value that the photo gives
// comes out the same both times. The reader's values are put back after.
unsigned ValuesThePhotoGives(Card& card, const char* dosPath);

// "no subject distance", "no focal length or F-number", ...: the values a photo that gives
// `given` does not give, as the page and the runners say it; empty when it gives every value.
std::string MissingValuesText(unsigned given);

}  // namespace sim
