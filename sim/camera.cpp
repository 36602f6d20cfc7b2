#include "sim/camera.h"

#include <cstdio>

#include "app/main_loop.h"
#include "host/services.h"
#include "sim/active.h"

namespace sim {

Camera::Camera(const CameraSettings& settings, InputSource& input, const Font& font, Trace* trace)
    : firmware_(machine_, settings.firmware, input, font, trace), card_(settings.card, trace), heap_(trace)
{
}

namespace {

// This camera answers the program's calls for as long as it lives.
struct Answering {
    explicit Answering(Camera& camera)
        : firmware(camera.firmware()), card(camera.card()), heap(camera.heap())
    {
    }
    ActiveScope<Firmware> firmware;
    ActiveScope<Card> card;
    ActiveScope<Heap> heap;
};

}  // namespace

int Camera::Run()
{
    Answering answering(*this);
    const int status = ProgramEntry();
    const int end = EndStatus();
    return end != 0 ? end : status;
}

void Camera::Start()
{
    Answering answering(*this);
    StartUp();
}

bool Camera::Pass()
{
    Answering answering(*this);
    return RunPass(ReadEventWord());
}

int Camera::EndStatus()
{
    // The program holds files and heap blocks only inside one photo read.
    if (card_.OpenFiles() != 0 || heap_.LiveBlocks() != 0) {
        std::fprintf(stderr, "lumivard: program fault: it ended with %zu files open and %zu heap blocks held\n",
                     static_cast<std::size_t>(card_.OpenFiles()), heap_.LiveBlocks());
        return 3;
    }
    return 0;
}

}  // namespace sim
