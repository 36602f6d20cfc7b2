// What a simulated camera is told when it is made: the firmware's model code and language, and
// the host folder that plays its memory card.
#pragma once

#include <cstdint>
#include <filesystem>

#include "firmware/settings.h"

namespace sim {

struct FirmwareSettings {
    std::uint16_t modelCode = DefaultModelCode;
    std::uint16_t language = DefaultLanguageCode;
};

struct CameraSettings {
    FirmwareSettings firmware;
    std::filesystem::path card;  // the folder mounted as drive D:
};

}  // namespace sim
