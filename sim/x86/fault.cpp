// sim::Fault for the emulated run: what the firmware, the card or the key script rejects is
// reported with the address the emulated processor stands at. Linked in place of sim/fault.cpp.
#include "sim/active.h"
#include "sim/x86/emulated_machine.h"

namespace sim {

void Fault(const char* what)
{
    ProgramFault(what);
}

}  // namespace sim
