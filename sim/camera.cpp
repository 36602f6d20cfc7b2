#include "sim/camera.h"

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
    return CleanEndStatus(status, card_.OpenFiles(), heap_.LiveBlocks());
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
    return CleanEndStatus(0, card_.OpenFiles(), heap_.LiveBlocks());
}

}  // namespace sim
