#include "sim/native/native_camera.h"

#include "app/main_loop.h"
#include "host/services.h"
#include "platform/start.h"
#include "sim/camera/active.h"

namespace sim {

NativeCamera::NativeCamera(const CameraSettings& settings, InputSource& input, const firmware::GlyphTable& glyphs,
                           Trace* trace)
    : firmware_(machine_, settings.firmware, input, glyphs, trace), card_(settings.card, trace), heap_(trace)
{
}

namespace {

// This camera answers the program's calls for as long as it lives.
struct Answering {
    explicit Answering(NativeCamera& camera)
        : firmware(camera.firmware()), card(camera.card()), heap(camera.heap())
    {
    }
    ActiveScope<Firmware> firmware;
    ActiveScope<Card> card;
    ActiveScope<NativeHeap> heap;
};

}  // namespace

int NativeCamera::Run()
{
    Answering answering(*this);
    const int status = StartOnCamera();
    return CleanEndStatus(status, card_.OpenFiles(), heap_.LiveBlocks());
}

void NativeCamera::Start()
{
    Answering answering(*this);
    StartUp();
}

bool NativeCamera::Pass()
{
    Answering answering(*this);
    return RunPass(ReadEventWord());
}

int NativeCamera::EndStatus()
{
    return CleanEndStatus(0, card_.OpenFiles(), heap_.LiveBlocks());
}

}  // namespace sim
