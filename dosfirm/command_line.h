// LUMIFIRM's command line: switches /X:value, separated by blanks, into `settings`.
#pragma once

namespace dosfirm {

// False, with a one-line reason said, for a switch the stand-in does not know or a bad value.
bool ParseCommandLine();

}  // namespace dosfirm
