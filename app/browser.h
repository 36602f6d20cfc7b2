// The photo browser: the card's photos by image number, and the highlighted photo's depth of
// field from its own shooting data.
#pragma once

#include <cstdint>

#include "app/app_state.h"

constexpr std::uint8_t ListRows = 10;
constexpr std::uint8_t MaxFolderCount = 8;

void BrowserKeyStep(std::uint32_t eventWord, AppState& state);
void DrawBrowser(AppState& state);

void ScanCard(AppState& state);
void SortPhotoList(AppState& state);
void SelectLastPhoto(AppState& state);
void BuildPhotoPath(AppState& state, const PhotoEntry& entry);
