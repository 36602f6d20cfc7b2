// Recording a session as the program gets it (the window's --record, the page's session): every
// event word its polls return, runs of one word kept as one pass with its count, and the
// camera's language where it changed between two polls.
#pragma once

#include <cstdint>
#include <vector>

#include "sim/camera/firmware.h"
#include "sim/runner/key_script.h"
#include "sim/runner/session.h"

namespace sim {

// Passes the polls on to `input` and keeps what they returned.
class SessionRecorder : public InputSource {
public:
    explicit SessionRecorder(InputSource& input) : input_(input) {}

    // The firmware whose language it watches, from its language now on.
    void Attach(const Firmware& firmware);

    std::uint32_t NextEventWord() override;

    // What was pressed so far, a change of language since the last poll included, without the
    // [menu] pass that ended the program: a script ends with that pass without saying so.
    std::vector<ScriptPass> Passes() const;

private:
    void NoteLanguage();
    static void Add(std::vector<ScriptPass>& passes, const ScriptPass& item);

    InputSource& input_;
    const Firmware* firmware_ = nullptr;
    std::uint16_t language_ = 0;  // as of the last poll
    std::vector<ScriptPass> passes_;
};

// A language change as a script says it: "language" where it is what L does, else its code.
ScriptPass LanguageChangeItem(std::uint16_t from, std::uint16_t to);

}  // namespace sim
