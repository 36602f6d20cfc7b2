// LUMIFIRM's command line: switches /X:value, separated by blanks, into `settings`; /? shows
// what they are.
#pragma once

namespace dosfirm {

enum class Parsed {
    Run,   // the settings are there
    Done,  // the help has been shown
    Bad,   // a switch the stand-in does not know, a bad value or a cut line, its one line said
};

Parsed ParseCommandLine();

}  // namespace dosfirm
