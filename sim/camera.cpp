#include "sim/camera.h"

#include <cstdio>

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
    // The program holds files and heap blocks only inside one photo read.
    if (card_.OpenFiles() != 0 || heap_.LiveBlocks() != 0) {
        std::fprintf(stderr, "lumivard: program fault: it ended with %zu files open and %zu heap blocks held\n",
                     static_cast<std::size_t>(card_.OpenFiles()), heap_.LiveBlocks());
        return 3;
    }
    return status;
}

}  // namespace sim
