// The camera profile: the circle of confusion and the aperture rules of the model.
#pragma once

#include <cstdint>

#include "app/app_state.h"

// The profile for a model code; a code the table does not know gives the demo profile.
CameraProfile ProfileForModel(std::uint16_t modelCode);

// The model codes the table knows, in the table's order, for a stand-in that offers a choice of
// camera: how many there are, and the code at `index` (0 past the end). The program itself
// never asks; it only looks its own code up.
std::uint16_t KnownModelCount();
std::uint16_t KnownModelCode(std::uint16_t index);
