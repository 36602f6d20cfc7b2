#include "sim/runner/session_recorder.h"

#include "firmware/keyboard.h"
#include "platform/buttons.h"

namespace sim {

ScriptPass LanguageChangeItem(std::uint16_t from, std::uint16_t to)
{
    ScriptPass item;
    item.language = firmware::SwitchedLanguage(from) == to ? LanguageChange::AsKeyL : LanguageChange::ToCode;
    item.languageCode = to;
    return item;
}

void SessionRecorder::Attach(const Firmware& firmware)
{
    firmware_ = &firmware;
    language_ = firmware.Language();
}

void SessionRecorder::Add(std::vector<ScriptPass>& passes, const ScriptPass& item)
{
    // A held key's repeats are passes of one word after another: kept as one, with its count.
    if (!passes.empty() && item.language == LanguageChange::None && passes.back().language == LanguageChange::None &&
        passes.back().eventWord == item.eventWord) {
        ++passes.back().repeat;
        return;
    }
    passes.push_back(item);
}

// Whatever switched it between two polls (the window's L, the page's list), the pass that
// follows is the first to draw in the language it left: the change is recorded before it, as
// one, however many switches made it.
void SessionRecorder::NoteLanguage()
{
    // After the pass that ended the program nothing is drawn again: a change then is no part of
    // the session.
    if (ended_) {
        return;
    }
    if (firmware_ != nullptr && firmware_->Language() != language_) {
        Add(passes_, LanguageChangeItem(language_, firmware_->Language()));
        language_ = firmware_->Language();
    }
}

std::uint32_t SessionRecorder::NextEventWord()
{
    const std::uint32_t word = input_.NextEventWord();
    NoteLanguage();
    ScriptPass pass;
    pass.eventWord = word;
    Add(passes_, pass);
    ended_ = ended_ || (word & ButtonMenu) != 0;
    return word;
}

std::vector<ScriptPass> SessionRecorder::Passes() const
{
    std::vector<ScriptPass> passes = passes_;
    if (!passes.empty() && passes.back().language == LanguageChange::None && passes.back().eventWord == ButtonMenu) {
        if (--passes.back().repeat == 0) {
            passes.pop_back();
        }
    }
    return passes;
}

}  // namespace sim
