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

    // The firmware whose language it watches, from its language now on, at each poll; the
    // firmware is not looked at after the last poll, so that it may go before the recorder.
    void Attach(const Firmware& firmware);

    std::uint32_t NextEventWord() override;

    // Notes a change of the language since the last poll now, for a front end that asks for the
    // session while the program runs (the page); the firmware must be there still.
    void NoteLanguage();

    // What was pressed so far, without the [menu] pass that ended the program: a script ends
    // with that pass without saying so.
    std::vector<ScriptPass> Passes() const;

private:
    static void Add(std::vector<ScriptPass>& passes, const ScriptPass& item);

    InputSource& input_;
    const Firmware* firmware_ = nullptr;
    std::uint16_t language_ = 0;  // as of the last poll
    bool ended_ = false;          // a poll gave [menu]: the program has ended
    std::vector<ScriptPass> passes_;
};

// A language change as a script says it: "language" where it is what L does, else its code.
ScriptPass LanguageChangeItem(std::uint16_t from, std::uint16_t to);

}  // namespace sim
