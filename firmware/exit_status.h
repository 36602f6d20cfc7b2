// The exit statuses that every runner and LUMIFIRM end with besides the program's own, the same
// numbers from every stand-in, so that a script or a test reads them alike.
#pragma once

namespace firmware {

constexpr int ExitBadInput = 2;      // a bad option or file, or a stand-in that cannot run: one line says which
constexpr int ExitProgramFault = 3;  // the program did what the camera cannot answer, or ran away

}  // namespace firmware
