// The camera's language code, as HostGetLanguage reports it: its low byte names the language.
#pragma once

#include <cstdint>

constexpr std::uint8_t EnglishLanguageCode = 0;
constexpr std::uint8_t RussianLanguageCode = 11;

// True when a language code selects the Russian texts.
constexpr bool IsRussianLanguage(std::uint16_t languageCode)
{
    return (languageCode & 0xFF) == RussianLanguageCode;
}
