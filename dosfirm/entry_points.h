// The 16 service tables behind interrupt FFh: every slot a far entry point of the firmware's,
// those of the services it offers calling FirmwareService with their operation, the others
// with none.
#pragma once

namespace dosfirm {

void MakeTables();

}  // namespace dosfirm
