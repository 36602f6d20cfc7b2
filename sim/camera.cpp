#include "sim/camera.h"

#include "app/main_loop.h"
#include "sim/active.h"

namespace sim {

Camera::Camera(const CameraSettings& settings, InputSource& input, const Font& font, Trace* trace)
    : firmware_(machine_, settings.firmware, input, font, trace), card_(settings.card, trace), heap_(trace)
{
}

int Camera::Run()
{
    ActiveScope<Firmware> firmwareScope(firmware_);
    ActiveScope<Card> cardScope(card_);
    ActiveScope<Heap> heapScope(heap_);
    const int status = ProgramEntry();
    return CleanEndStatus(status, card_.OpenFiles(), heap_.LiveBlocks());
}

}  // namespace sim
