// Sessions: what a user pressed on one front end, kept as text to replay on any other (the
// runners' --session FILE, the page's "Open session" and its address).
//
//   lumivard session 1
//   model 0x30B3
//   language 0
//   card built-in
//   keys none,right*2,up*4,language,set
//
// The first line names the format and its version. Then one field a line, its name and its
// value: the camera's model code and language code (decimal or 0x-hex), the card it was made
// on, as a note only ('built-in', 'folder NAME' or 'added-photos'; the line may be left out),
// and the key script (sim/runner/key_script.h). A long script takes several keys lines, read
// one after the other as if joined by commas. Blank lines and lines that start with '#' are
// left out; a line may end in CR LF.
//
// On the page's address the same session is a fragment: model=0x30B3&language=0&keys=none,
// right*2,up*4,language,set (and &card=... when it was not made on the built-in card).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "firmware/settings.h"
#include "sim/runner/key_script.h"

namespace sim {

// The first line of a session of the version this build writes.
inline constexpr char SessionHeader[] = "lumivard session";
inline constexpr int SessionVersion = 1;

// The card notes, as a session writes them: the built-in sample card, a folder by its own
// name ("folder trip"), and the photos a user added to the page, which no session carries.
inline constexpr char BuiltInCardNote[] = "built-in";
inline constexpr char FolderCardNote[] = "folder";
inline constexpr char AddedPhotosCardNote[] = "added-photos";

struct Session {
    std::uint16_t modelCode = DefaultModelCode;
    std::uint16_t language = DefaultLanguageCode;
    std::string card;  // the card note as written, empty for none
    std::vector<ScriptPass> keys;
};

// The session in `text`, or false with one line in `error` that names the line and what was
// wrong with it ("line 3: unknown key name 'enter' (...)").
bool ParseSession(const std::string& text, Session* session, std::string* error);

// Whether `text` starts as a session does, whatever its version: for a file given where a key
// script was expected.
bool LooksLikeSession(const std::string& text);

// The session as text that ParseSession reads back to the same session, its key script as
// short as FormatKeyScript makes it, in lines of about 100 characters.
std::string WriteSession(const Session& session);

// The session as the page's address holds it, after the '#': model=0x30B3&language=0&keys=...
// (and &card=... for a card other than the built-in one), every character outside letters,
// digits and ",*+=.-_" as %XX.
std::string SessionLink(const Session& session);

// The session of an address's fragment (without the '#'), parts in any order: a model or
// language left out is the firmware's default, keys left out are one pass of no input. False
// with one line in `error`.
bool ParseSessionLink(const std::string& fragment, Session* session, std::string* error);

// The card note of a run on `folder` (empty: the built-in card): "built-in", "folder trip".
std::string CardNoteOf(const std::string& folder);

// A card note in words: "the built-in sample card", "the card folder 'trip'", "photos added
// on the page".
std::string CardNoteText(const std::string& note);

// One line for a replay of a session made on the card `made` (a note, empty when it names none)
// on the card `replayed`, when the two differ: "the session was made on ...; it replays on ...".
// Empty when they are the same or the session names no card.
std::string OtherCardLine(const std::string& made, const std::string& replayed);

}  // namespace sim
