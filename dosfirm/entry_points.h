// The 16 service tables behind interrupt FFh, in a block of DOS memory: every slot a far entry
// point of the firmware's, those of the services it offers calling FirmwareService with their
// operation, the others with none.
#pragma once

namespace dosfirm {

// False when DOS has no memory for them.
bool MakeTables();

}  // namespace dosfirm
