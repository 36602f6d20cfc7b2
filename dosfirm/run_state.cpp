#include "dosfirm/run_state.h"

namespace dosfirm {

Settings settings;
Screen screen;
std::uint16_t palette[PaletteSize];
int programStatus = -1;

}  // namespace dosfirm
