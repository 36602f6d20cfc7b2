// What every firmware stand-in answers when it is told nothing else: the camera it plays.
#pragma once

#include <cstdint>

#include "platform/language.h"

// A model the program knows: circle of confusion 4.7 um, every aperture at every zoom step.
constexpr std::uint16_t DefaultModelCode = 0x30B3;
constexpr std::uint16_t DefaultLanguageCode = EnglishLanguageCode;
