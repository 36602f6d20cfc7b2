// Starting the program: the memory it is given, DOS's EXEC, and how it ended.
#pragma once

namespace dosfirm {

// Gives DOS back all memory but the part of the firmware's own segment in use.
bool ShrinkToSelf();

// Runs the program of `settings` to its end, and makes the drive and folder current before it
// current again: its exit status, or -DOS's error when it did not start.
int RunProgram();

}  // namespace dosfirm
