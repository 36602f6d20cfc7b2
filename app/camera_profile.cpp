#include "app/camera_profile.h"

namespace {

struct ModelProfile {
    std::uint16_t modelCode;
    CameraProfile profile;
};

const ModelProfile ModelProfileTable[] = {
    {0x306C, {63, 0, 0}}, {0x306D, {63, 0, 0}}, {0x306E, {63, 0, 0}}, {0x306F, {63, 0, 0}},
    {0x3075, {63, 0, 0}}, {0x3077, {56, 0, 0}}, {0x3085, {56, 0, 0}}, {0x309A, {63, 0, 0}},
    {0x30B1, {47, 1, 0}}, {0x30B2, {56, 1, 0}}, {0x30B3, {47, 0, 0}}, {0x30BB, {56, 0, 0}},
};

constexpr CameraProfile DemoProfile = {47, 0, 1};

}  // namespace

CameraProfile ProfileForModel(std::uint16_t modelCode)
{
    for (const ModelProfile& entry : ModelProfileTable) {
        if (entry.modelCode == modelCode) {
            return entry.profile;
        }
    }
    return DemoProfile;
}

std::uint16_t KnownModelCount()
{
    return static_cast<std::uint16_t>(sizeof ModelProfileTable / sizeof ModelProfileTable[0]);
}

std::uint16_t KnownModelCode(std::uint16_t index)
{
    return index < KnownModelCount() ? ModelProfileTable[index].modelCode : 0;
}
