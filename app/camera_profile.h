// The camera profile: the circle of confusion and the aperture rules of the model.
#pragma once

#include <cstdint>

#include "app/app_state.h"

// The profile for a model code; a code the table does not know gives the demo profile.
CameraProfile ProfileForModel(std::uint16_t modelCode);
