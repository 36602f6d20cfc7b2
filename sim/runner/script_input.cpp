#include "sim/runner/script_input.h"

#include "platform/buttons.h"
#include "sim/camera/fault.h"

namespace sim {

std::uint32_t ScriptInput::NextEventWord()
{
    while (index_ < passes_.size() && repeated_ >= passes_[index_].repeat) {
        ++index_;
        repeated_ = 0;
    }
    if (index_ < passes_.size()) {
        ++repeated_;
        return passes_[index_].eventWord;
    }
    if (menuSent_) {
        Fault("the program went on polling after [menu]");
    }
    menuSent_ = true;
    return ButtonMenu;
}

}  // namespace sim
