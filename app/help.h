// The help screen: what p2, p1, p and H mean and what the diagram's colours show.
#pragma once

#include <cstdint>

#include "app/app_state.h"

constexpr std::uint8_t HelpLineCount = 10;

extern const char* const EnglishHelpLines[HelpLineCount];
extern const char* const RussianHelpLines[HelpLineCount];

void DrawHelp(AppState& state);
