// The interrupt vectors the stand-in takes while the program runs: FFh for the service tables
// and, with /T, 21h for the trace of the program's DOS calls.
#pragma once

namespace dosfirm {

void SetVectors();
// Puts back what SetVectors found; nothing when it has not run.
void RestoreVectors();

}  // namespace dosfirm
