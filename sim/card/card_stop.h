// Giving the card up in the middle of a call: a card can take long to list (links that walk far,
// a folder of tens of thousands of names), and whoever waits for the program meanwhile (a window
// that is closed, a runner that a signal stops) must be answered within a fifth of a second.
// The card's lookups and listings ask, every few milliseconds of their work, whether to go on;
// once told to stop, every lookup of every card finds nothing and every listing ends, so that the
// program's calls come back at once and it reaches its next poll of the firmware.
#pragma once

#include <functional>

namespace sim {

// The check the card's work asks (at most every 20 ms); an empty one for none. Setting it again
// takes the card back up.
void SetCardStopCheck(std::function<bool()> check);

// Whether the card is given up: the check answered true, now or before.
bool CardGivenUp();

}  // namespace sim
