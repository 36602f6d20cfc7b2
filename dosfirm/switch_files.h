// The files the switches name, checked before anything is opened for writing: each by its full
// name, no two of them one file, and a program the stand-in can start.
#pragma once

namespace dosfirm {

// False, with a one-line reason said, for a bad name, two switches that name one file, a key
// script that is a device, or a program that is no file of 1 to 65,278 bytes or is all text.
bool CheckSwitchFiles();

}  // namespace dosfirm
