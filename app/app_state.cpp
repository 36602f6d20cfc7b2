#include "app/app_state.h"

#include <cstring>

AppState appState;

namespace {

const char InitialPhotoPath[PhotoPathSize] = "d:\\DCIM\\000CANON\\img_0000.jpg";

}  // namespace

void SetInitialAppState(AppState& state)
{
    std::memset(&state, 0, sizeof state);
    state.screen = ScreenCalculator;
    state.redrawPending = 1;
    state.distanceCm = 330;
    std::memcpy(state.PhotoPathTemplate, InitialPhotoPath, PhotoPathSize);
    state.profile.cocUnits = 47;
}
