// Everything that survives from one pass of the main loop to the next.
#pragma once

#include <cstdint>

// The event word's bits that the program acts on.
#include "platform/buttons.h"

enum ScreenState : std::uint8_t {
    ScreenCalculator = 0,
    ScreenBrowser = 1,
    ScreenHelp = 2,
};

struct CameraProfile {
    std::uint8_t cocUnits;  // circle of confusion in 0.1 um
    std::uint8_t restrictedApertures;
    std::uint8_t demoMode;
};

struct PhotoEntry {
    std::uint16_t folder;
    std::uint16_t imageNumber;
};

constexpr std::uint8_t MaxPhotoCount = 250;
constexpr std::uint8_t PhotoPathSize = 30;

struct AppState {
    std::uint8_t screen;  // a ScreenState
    std::uint8_t redrawPending;
    std::uint8_t rescanPending;
    std::uint8_t zoomStep;
    std::uint8_t apertureIndex;
    std::uint16_t distanceCm;
    std::uint8_t selectedField;
    std::uint8_t photoCount;
    std::uint8_t listTop;
    std::uint8_t listCursor;
    PhotoEntry PhotoList[MaxPhotoCount];
    char PhotoPathTemplate[PhotoPathSize];
    CameraProfile profile;
};

extern AppState appState;

// The values every run starts from.
void SetInitialAppState(AppState& state);
