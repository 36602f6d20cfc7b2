// Start-up and the main loop: the only loop, on the only thread.
#pragma once

#include <cstdint>

// The program entry: returns 0 after the pass in which [menu] arrives. C linkage: the real-mode
// start-up calls it by this name.
extern "C" int ProgramEntry();

// Prepares the firmware and the state the loop starts from.
void StartUp();

// One pass of the loop for one event word. Returns true when the program is to end.
bool RunPass(std::uint32_t eventWord);
