#include "sim/runner/script_input.h"

#include "platform/buttons.h"
#include "sim/camera/fault.h"

namespace sim {

std::uint32_t ScriptInput::NextEventWord()
{
    for (; index_ < passes_.size(); ++index_, repeated_ = 0) {
        const ScriptPass& item = passes_[index_];
        if (item.language != LanguageChange::None) {
            if (firmware_ == nullptr) {
                Fault("the key script switches the language, and no firmware was attached to switch it");
            }
            firmware_->SetLanguage(LanguageAfter(item, firmware_->Language()));
            continue;
        }
        if (repeated_ < item.repeat) {
            ++repeated_;
            return item.eventWord;
        }
    }
    if (menuSent_) {
        Fault("the program went on polling after [menu]");
    }
    menuSent_ = true;
    return ButtonMenu;
}

}  // namespace sim
