// Sessions and the key script's language switches (sim/runner/session, session_recorder,
// key_script): the text a session is written as and read back from, its address form, the
// recorder, and a replay's language switches on the simulated camera; then lumivard's options
// for them (--session, --keys @FILE, --record) and for every drawing (--screenshots,
// --contact-sheet, sim/runner/drawing_folder and contact_sheet), run as a user runs it.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/buttons.h"
#include "sim/runner/contact_sheet.h"
#include "sim/runner/key_script.h"
#include "sim/runner/png_writer.h"
#include "sim/runner/session.h"
#include "sim/runner/session_recorder.h"
#include "testkit/child_process.h"
#include "testkit/harness.h"
#include "testkit/run_command.h"
#include "testkit/temp_folder.h"

namespace {

using sim::LanguageChange;
using sim::ScriptPass;

// Builds a pass by hand, with its language field left at the default that Expanded counts as a
// pass. The repeat is taken as given, zero included, so the writer's tests can feed it passes that
// stand for no poll at all.
ScriptPass Pass(std::uint32_t word, std::uint64_t repeat = 1)
{
    ScriptPass pass;
    pass.eventWord = word;
    pass.repeat = repeat;
    return pass;
}

// Builds a language switch. The code matters for ToCode alone: Expanded prints it as "=267", while
// AsKeyL becomes "L" whatever the code is. The new language of an AsKeyL switch depends on the one
// in force when it is reached.
ScriptPass Switch(LanguageChange change, std::uint16_t code = 0)
{
    ScriptPass item;
    item.language = change;
    item.languageCode = code;
    return item;
}

// What a script does, for comparing two of them: its passes' runs of one word ("w40x3"), each
// with its whole count, and its language switches ("L", "=11").
std::vector<std::string> Expanded(const std::vector<ScriptPass>& passes)
{
    // Two scripts that split the same run differently must give equal lists, so neighbouring
    // passes of one word are summed before they are written out: up*2,up and up*3 both end as
    // "w131072x3". Word and count hold the run still open, and a count of zero means that none is.
    std::vector<std::string> items;
    std::uint64_t count = 0;
    std::uint32_t word = 0;
    // Closes the open run. With nothing open it adds nothing, so a switch at the very start, or
    // two switches in a row, leave no empty "x0" item between them.
    const auto endRun = [&] {
        if (count != 0) {
            items.push_back("w" + std::to_string(word) + "x" + std::to_string(count));
        }
        count = 0;
    };
    for (const ScriptPass& item : passes) {
        // A switch ends the run before it, because its place matters: up,language,up must stay
        // three items and not become one run of two ups around an L.
        if (item.language != LanguageChange::None) {
            endRun();
            items.push_back(item.language == LanguageChange::AsKeyL ? "L" : "=" + std::to_string(item.languageCode));
        } else if (item.repeat != 0) {
            // A pass with repeat zero never gets here, so it neither adds an item nor splits a
            // run: disp, right*0, disp counts as two disps in one run.
            if (count != 0 && word != item.eventWord) {
                endRun();
            }
            word = item.eventWord;
            count += item.repeat;
        }
    }
    // Inside the loop a run is closed only when something different follows it, so the last one is
    // still open here and would be lost without this call.
    endRun();
    return items;
}

std::vector<ScriptPass> Parsed(const std::string& script)
{
    // GoogleTest's ASSERT macros return without a value, which a function that returns a vector
    // cannot do, hence EXPECT. After a failed parse the test goes on with whatever the parser left
    // in passes, and the message printed here tells the cause.
    std::vector<ScriptPass> passes;
    std::string error;
    EXPECT_TRUE(sim::ParseKeyScript(script, &passes, &error)) << script << ": " << error;
    return passes;
}

TEST(KeyScriptLanguage, SwitchesStandBetweenPassesInAnyCase)
{
    // Codes are compared as decimal numbers, so 0x10B must come out as 267. Spaces around a name
    // and around '=' are ignored, and a script that is a switch alone gains no pass.
    const struct {
        const char* script;
        std::vector<std::string> items;
    } cases[] = {
        {"language", {"L"}},
        {"none,Language,set", {"w0x1", "L", "w8x1"}},
        {"set,language=11,language = 0x10B,up*2", {"w8x1", "=11", "=267", "w131072x2"}},
        {" LANGUAGE=0 ,language", {"=0", "L"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Expanded(Parsed(c.script)), c.items) << c.script;
    }
}

TEST(KeyScriptLanguage, ASwitchIsNoPassToRepeatOrJoin)
{
    // The messages are compared whole, since users see them. The cases sit at the edges: 65536 is
    // one more than sixteen bits hold, an empty code is not read as 0, and "languages" is an
    // unknown key rather than "language" with something after it.
    const struct {
        const char* script;
        const char* message;
    } cases[] = {
        {"language*2", "'language*2': a language switch is no pass; it stands alone between two, without '+' or '*'"},
        {"up+language", "'up+language': a language switch is no pass; it stands alone between two, without '+' or '*'"},
        {"language+up", "'language+up': a language switch is no pass; it stands alone between two, without '+' or '*'"},
        {"language=", "bad language code '' in 'language=' (0 to 65535, decimal or 0x-hex)"},
        {"language=65536", "bad language code '65536' in 'language=65536' (0 to 65535, decimal or 0x-hex)"},
        {"language=ru", "bad language code 'ru' in 'language=ru' (0 to 65535, decimal or 0x-hex)"},
        {"languages", "unknown key name 'languages' (keys: disp, set, menu, left, right, up, down, or none)"},
    };
    for (const auto& c : cases) {
        // Both are fresh for each case, so a message left by the case before cannot pass for this
        // one's.
        std::vector<ScriptPass> passes;
        std::string error;
        EXPECT_FALSE(sim::ParseKeyScript(c.script, &passes, &error)) << c.script;
        EXPECT_EQ(error, c.message) << c.script;
    }
}

// The writer's text is short and reads back to the same passes.
TEST(KeyScriptWriter, CondensesRunsAndReadsBackToTheSamePasses)
{
    // Runs are joined by word: 1 + 1 + 10 passes of no input become none*12, and a pass repeated
    // zero times vanishes without parting the two disps around it. A word with a bit that has no
    // key name is written whole in hex, so KeyUp with 0x1 is 0x20001 and not a mix of name and
    // number. The long runs are cut at 100000000: 99999999 + 6 is 100000005, which leaves up*5.
    const struct {
        std::vector<ScriptPass> passes;
        const char* text;
    } cases[] = {
        {{Pass(0), Pass(0), Pass(0, 10), Pass(KeyUp), Pass(KeyUp, 3)}, "none*12,up*4"},
        {{Pass(ButtonDisp), Pass(KeyRight, 0), Pass(ButtonDisp)}, "disp*2"},
        {{Pass(KeyUp | ButtonSet | ButtonDisp)}, "disp+set+up"},
        {{Pass(0x80), Pass(KeyUp | 0x1)}, "0x80,0x20001"},
        {{Pass(0), Switch(LanguageChange::AsKeyL), Switch(LanguageChange::ToCode, 267), Pass(0)},
         "none,language,language=267,none"},
        {{Pass(KeyUp), Switch(LanguageChange::AsKeyL), Pass(KeyUp)}, "up,language,up"},
        {{}, "none"},
        {{Pass(KeyDown, 0)}, "none"},
        // No count passes what the parser takes: a longer run is written in pieces.
        {{Pass(KeyUp, 99999999), Pass(KeyUp, 6)}, "up*100000000,up*5"},
        {{Pass(KeyUp, 250000001)}, "up*100000000,up*100000000,up*50000001"},
    };
    for (const auto& c : cases) {
        const std::string text = sim::FormatKeyScript(c.passes);
        EXPECT_EQ(text, c.text);
        // The passes read back need not be split as the ones written were, so the two are compared
        // by what they do. The pieces up*100000000,up*5 add up again to one run of 100000005.
        std::vector<ScriptPass> back = Parsed(text);
        // An empty script, or one of no pass, is one pass of no input.
        const std::vector<std::string> expected = Expanded(c.passes).empty() ? std::vector<std::string>{"w0x1"}
                                                                                : Expanded(c.passes);
        EXPECT_EQ(Expanded(back), expected) << text;
    }
}

TEST(KeyScriptFile, LinesFollowEachOtherAndABadOneIsNamed)
{
    std::vector<ScriptPass> passes;
    std::string error;
    ASSERT_TRUE(sim::ParseKeyScriptLines("# to the long end\r\nup*3\n\n  right,up\nlanguage\n", &passes, &error))
        << error;
    EXPECT_EQ(Expanded(passes), (std::vector<std::string>{"w131072x3", "w1024x1", "w131072x1", "L"}));

    EXPECT_FALSE(sim::ParseKeyScriptLines("up\n# fine\nenter\n", &passes, &error));
    EXPECT_EQ(error, "line 3: unknown key name 'enter' (keys: disp, set, menu, left, right, up, down, or none)");
    EXPECT_FALSE(sim::ParseKeyScriptLines("\n# nothing but this\n", &passes, &error));
    EXPECT_EQ(error, "the file holds no pass (an empty script is 'none')");
}

// Kept in exactly the form WriteSession produces, with its order of fields, the model in hex, the
// language in decimal and the keys condensed. The tests compare whole texts with it, so a change
// to the written form has to be made here too.
const char WalkText[] =
    "lumivard session 1\n"
    "model 0x30B1\n"
    "language 0\n"
    "card folder trip 2024\n"
    "keys none,right*2,up*4,language,set\n";

TEST(SessionFile, ReadsWhatItWrites)
{
    // The fields are checked one by one before the text is written again, so that a reader and a
    // writer which were wrong in the same way could not hide it from the comparison.
    sim::Session session;
    std::string error;
    ASSERT_TRUE(sim::ParseSession(WalkText, &session, &error)) << error;
    EXPECT_EQ(session.modelCode, 0x30B1);
    EXPECT_EQ(session.language, 0);
    EXPECT_EQ(session.card, "folder trip 2024");
    EXPECT_EQ(sim::FormatKeyScript(session.keys), "none,right*2,up*4,language,set");
    EXPECT_EQ(sim::WriteSession(session), WalkText);

    // Fields in any order, CR LF, comments, blanks, decimal codes, a script over several lines.
    const char* spread =
        "lumivard session 1\r\n"
        "# recorded on the train\r\n"
        "keys none,right,right\r\n"
        "\r\n"
        "language   11\r\n"
        "keys up*4\r\n"
        "model 12465\r\n"
        "keys language=0x10B\r\n";
    // Parsed into the session that still holds the walk: the card must come back empty and the
    // keys must begin anew, so nothing of the earlier session may survive. The three keys lines
    // are joined in the order they stand, with the language line between them making no
    // difference, and 12465 is 0x30B1 in decimal.
    ASSERT_TRUE(sim::ParseSession(spread, &session, &error)) << error;
    EXPECT_EQ(session.modelCode, 0x30B1);
    EXPECT_EQ(session.language, 11);
    // A file without a card line is accepted, and the note stays empty rather than becoming the
    // built-in card's. OtherCardLine says nothing for an empty note.
    EXPECT_EQ(session.card, "");
    EXPECT_EQ(sim::FormatKeyScript(session.keys), "none,right*2,up*4,language=267");
}

// A long script is written in lines of about a hundred characters, cut between its items.
TEST(SessionFile, WritesALongScriptInLinesThatReadBackAsOne)
{
    sim::Session session;
    // Neighbouring passes have different words, so none of the 200 can be joined to the next. The
    // repeats go 1, 2, 3 and round again. That comes to nearly 1,600 characters of items, about
    // sixteen lines of a hundred, well over the ten asked for below.
    for (int i = 0; i < 200; ++i) {
        session.keys.push_back(Pass(i % 2 == 0 ? KeyUp : KeyDown | KeyLeft, 1 + i % 3));
    }
    const std::string text = sim::WriteSession(session);
    std::size_t keysLines = 0;
    // Walks the text line by line. It relies on each line, the last included, ending in a newline:
    // start moves just past it, and the loop is over when start reaches the size of the text.
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t end = text.find('\n', start);
        const std::string line = text.substr(start, end - start);
        // The limit is for the whole line, so it includes the five characters of "keys " in front
        // of the items.
        EXPECT_LE(line.size(), 105u) << line;
        keysLines += line.rfind("keys ", 0) == 0 ? 1 : 0;
        start = end + 1;
    }
    EXPECT_GT(keysLines, 10u);
    sim::Session back;
    std::string error;
    ASSERT_TRUE(sim::ParseSession(text, &back, &error)) << error;
    // Had a line been cut inside an item, or a comma been lost between two lines, the sequence of
    // runs would differ here.
    EXPECT_EQ(Expanded(back.keys), Expanded(session.keys));
}

TEST(SessionFile, ABadOneNamesItsLineAndWhatIsWrong)
{
    const std::string head = "lumivard session 1\nmodel 0x30B3\nlanguage 0\n";
    // The first line is judged before the rest, so a session of version 2 is refused for its
    // version and not for the fields after it. Blank lines count in the numbering. A second model
    // line is an error that names the first one, whereas keys lines may repeat and are joined.
    const struct {
        std::string text;
        const char* message;
    } cases[] = {
        {"", "line 1: the file is empty, not a session (a session begins 'lumivard session 1')"},
        {"model 0x30B3\n", "line 1: not a session (a session begins 'lumivard session 1')"},
        {"\xFF\xD8\xFF\xE0 a photo", "line 1: not a session (a session begins 'lumivard session 1')"},
        {"lumivard session one\n", "line 1: not a session (a session begins 'lumivard session 1')"},
        {"lumivard session 2\nmodel 1\n",
         "line 1: a session of version 2, which this build does not read (it reads version 1)"},
        {head + "keys none\ncolour red\n",
         "line 5: unknown field 'colour' (a session holds model, language, card and keys)"},
        {head + "model 1\nkeys none\n", "line 4: a second model line (the first is line 2)"},
        {"lumivard session 1\nmodel 0x10000\n", "line 2: bad model code '0x10000' (0 to 65535, decimal or 0x-hex)"},
        {"lumivard session 1\n\nlanguage english\n",
         "line 3: bad language code 'english' (0 to 65535, decimal or 0x-hex)"},
        {head + "card my card\nkeys none\n", "line 4: bad card note 'my card' (built-in, folder NAME or added-photos)"},
        {head + "card folder\nkeys none\n", "line 4: bad card note 'folder' (built-in, folder NAME or added-photos)"},
        {head + "keys up\nkeys up*x\n", "line 5: bad repeat count 'x' in pass 'up*x'"},
        {head + "keys disp,enter\n",
         "line 4: unknown key name 'enter' (keys: disp, set, menu, left, right, up, down, or none)"},
        {head, "line 4, past the end: the session has no keys line (a session holds model, language, card and keys)"},
        {"lumivard session 1\nkeys none\nlanguage 0\n",
         "line 4, past the end: the session has no model line (a session holds model, language, card and keys)"},
    };
    for (const auto& c : cases) {
        // A new session and message for each case, so neither can carry over from the one before.
        sim::Session session;
        std::string error;
        EXPECT_FALSE(sim::ParseSession(c.text, &session, &error)) << c.text;
        EXPECT_EQ(error, c.message) << c.text;
    }
}

TEST(SessionLink, IsTheSessionInTheAddressAndReadsBack)
{
    sim::Session session;
    std::string error;
    ASSERT_TRUE(sim::ParseSession(WalkText, &session, &error)) << error;
    // The link holds the same four fields as the file. The space in the card's name has to be
    // escaped as %20, while the commas of the script stay as they are, which keeps the address
    // readable.
    const std::string link = sim::SessionLink(session);
    EXPECT_EQ(link, "model=0x30B1&language=0&card=folder%20trip%202024&keys=none,right*2,up*4,language,set");
    sim::Session back;
    ASSERT_TRUE(sim::ParseSessionLink(link, &back, &error)) << error;
    // Compared as written text, which covers all the fields at once, the card's decoded spaces
    // among them.
    EXPECT_EQ(sim::WriteSession(back), WalkText);

    // The built-in card goes unsaid; '+' joins keys, as in a script.
    session.card = sim::BuiltInCardNote;
    // The '+' goes into the link unescaped, so a reader must take it as the joining of two keys
    // and not as a space, as form encoding would have it.
    session.keys = Parsed("disp+set,language=267");
    EXPECT_EQ(sim::SessionLink(session), "model=0x30B1&language=0&keys=disp+set,language=267");
}

TEST(SessionLink, TakesItsPartsInAnyOrderAndSaysWhatIsWrong)
{
    // Unlike a session file, which must have its model and keys lines, a link may leave parts out:
    // the model and language fall back to the defaults, and the script to no input. Empty parts
    // between '&' signs are skipped. %2C is decoded before the script is parsed, so it separates
    // two passes like a plain comma.
    const struct {
        const char* fragment;
        std::uint16_t model;
        std::uint16_t language;
        const char* keys;
    } good[] = {
        {"model=0x30B1&keys=right,up*4", 0x30B1, DefaultLanguageCode, "right,up*4"},
        {"keys=set&language=11", DefaultModelCode, 11, "set"},
        {"language=0x10B", DefaultModelCode, 267, "none"},
        {"&&keys=up%2Cdown&", DefaultModelCode, DefaultLanguageCode, "up,down"},
        {"keys=", DefaultModelCode, DefaultLanguageCode, "none"},
    };
    for (const auto& c : good) {
        sim::Session session;
        std::string error;
        ASSERT_TRUE(sim::ParseSessionLink(c.fragment, &session, &error)) << c.fragment << ": " << error;
        EXPECT_EQ(session.modelCode, c.model) << c.fragment;
        EXPECT_EQ(session.language, c.language) << c.fragment;
        // The writer gives "none" both for a script without passes and for a single pass of no
        // input, so this holds whichever of the two the reader leaves for missing or empty keys.
        EXPECT_EQ(sim::FormatKeyScript(session.keys), c.keys) << c.fragment;
    }
    // A part may come once only, as two scripts would leave open which one to replay. The escape
    // at the end of "up%2" has one hex digit and is refused, not passed on as text. Faults inside
    // a value repeat the parser's own message after the name of the part.
    const struct {
        const char* fragment;
        const char* message;
    } bad[] = {
        {"model=0x30B1&colour=red", "the link's 'colour' is no part of a session (model, language, card and keys)"},
        {"keys=up&keys=down", "the link gives its keys twice"},
        {"keys=up%2", "the link's keys holds a '%' that is not followed by two hex digits"},
        {"model=big", "the link's model: bad model code 'big' (0 to 65535, decimal or 0x-hex)"},
        {"keys=up,enter",
         "the link's keys: unknown key name 'enter' (keys: disp, set, menu, left, right, up, down, or none)"},
    };
    for (const auto& c : bad) {
        sim::Session session;
        std::string error;
        EXPECT_FALSE(sim::ParseSessionLink(c.fragment, &session, &error)) << c.fragment;
        EXPECT_EQ(error, c.message) << c.fragment;
    }
}

TEST(SessionCard, IsANoteByTheFolderSOwnNameAndAReplayElsewhereSaysSo)
{
    // Only the last real part of the path is noted: a trailing slash or "/./" does not hide it,
    // and the folders above it are left out. A newline in the name becomes '?', because the note
    // has to fit on one line of the session file.
    EXPECT_EQ(sim::CardNoteOf(""), "built-in");
    EXPECT_EQ(sim::CardNoteOf("/media/user/CARD/"), "folder CARD");
    EXPECT_EQ(sim::CardNoteOf("/media/user/trip/./"), "folder trip");
    EXPECT_EQ(sim::CardNoteOf("/media/a\nb"), "folder a?b");
    // The first argument is the note the session was made with, the second the card it now runs
    // on. The order matters, since the sentence names them in different places.
    EXPECT_EQ(sim::OtherCardLine("folder trip", "built-in"),
              "the session was made on the card folder 'trip'; it replays on the built-in sample card, where it "
              "may draw other pictures");
    EXPECT_EQ(sim::OtherCardLine("added-photos", "folder CARD"),
              "the session was made on photos added on the page; it replays on the card folder 'CARD', where it "
              "may draw other pictures");
    // Nothing is said when the two notes agree, nor when the session has no note to compare.
    EXPECT_EQ(sim::OtherCardLine("folder trip", "folder trip"), "");
    EXPECT_EQ(sim::OtherCardLine("", "folder trip"), "");
}

// Polls answered from a list, as a window's keys would come.
class ListedInput : public sim::InputSource {
public:
    // The list has to hold a word for each poll the test makes, as there is no value that stands
    // for its end.
    explicit ListedInput(std::vector<std::uint32_t> words) : words_(std::move(words)) {}
    // The at() throws std::out_of_range when the recorder polls more often than the test planned,
    // so one poll too many fails the test instead of reading past the list.
    std::uint32_t NextEventWord() override { return words_.at(next_++); }

private:
    std::vector<std::uint32_t> words_;
    std::size_t next_ = 0;
};

// The recorder keeps each poll's word, a held key's repeats as one pass with its count, and the
// language where it changed between two polls; the [menu] that ended the run goes unsaid.
TEST(SessionRecorder, KeepsThePassesAndTheLanguageWhereItChanged)
{
    test::Harness harness;
    sim::Firmware& firmware = harness.firmware();
    ListedInput keys({0, KeyUp, KeyUp, KeyUp, ButtonSet, ButtonSet, 0x80, ButtonMenu});
    sim::SessionRecorder recorder(keys);
    // The firmware is attached before the first poll, so the recorder knows its language from the
    // start and can tell a later change from it.
    recorder.Attach(firmware);
    // Before each poll, what the user did to the language since the one before.
    const std::vector<std::vector<std::uint16_t>> switches = {{}, {}, {}, {}, {11}, {0, 11}, {267}};
    // The first 11 comes from 0, as L would do it, and is written "language". Going to 0 and back
    // to 11 before the next poll leaves nothing changed, so the two sets still join as set*2. The
    // 267 after 11 is not where L leads, so it is written with its code. These are seven polls,
    // which leaves the [menu] in the list for later.
    for (const std::vector<std::uint16_t>& before : switches) {
        for (std::uint16_t code : before) {
            firmware.SetLanguage(code);
        }
        recorder.NextEventWord();
    }
    EXPECT_EQ(sim::FormatKeyScript(recorder.Passes()), "none,up*3,language,set*2,language=267,0x80");

    // A change after the last poll is in the session once noted, as the page notes it. Russian
    // from 267 is no switch of L's, which makes 267 English: the code is said.
    firmware.SetLanguage(11);
    // SetLanguage alone adds nothing to the record: the change is seen at the next poll or when
    // NoteLanguage is called.
    EXPECT_EQ(sim::FormatKeyScript(recorder.Passes()), "none,up*3,language,set*2,language=267,0x80");
    recorder.NoteLanguage();
    EXPECT_EQ(sim::FormatKeyScript(recorder.Passes()), "none,up*3,language,set*2,language=267,0x80,language=11");

    // The [menu] that ends the run goes unsaid, and so does what comes after it.
    firmware.SetLanguage(0);
    // This poll returns the lone [menu]. The change from 11 to 0 was made before it and is still
    // recorded, as "language", but the word itself is not. The switch to 11 that follows is
    // dropped even though NoteLanguage is called for it.
    recorder.NextEventWord();
    firmware.SetLanguage(11);
    recorder.NoteLanguage();
    EXPECT_EQ(sim::FormatKeyScript(recorder.Passes()),
              "none,up*3,language,set*2,language=267,0x80,language=11,language");
}

TEST(SessionRecorder, KeepsAMenuThatDidMoreThanEndTheRun)
{
    test::Harness harness;
    // A word that holds [menu] together with another key is not equal to [menu] alone, so it is
    // kept like any other pass.
    ListedInput keys({0, ButtonMenu | KeyUp});
    sim::SessionRecorder recorder(keys);
    recorder.Attach(harness.firmware());
    recorder.NextEventWord();
    recorder.NextEventWord();
    EXPECT_EQ(sim::FormatKeyScript(recorder.Passes()), "none,menu+up");
}

// A script's switches reach the firmware before the pass after them: the program reads the new
// language when it next draws, as after L on the window.
TEST(ScriptInputLanguage, ChangesTheFirmwareSLanguageBeforeTheNextPass)
{
    test::Harness harness;
    // The language goes from 0 to 11, then to 267, then back to 0, with a set after each step but
    // the last so that the program draws and reads it.
    ASSERT_EQ(harness.RunProgram("set,language,set,language=0x10B,none,set,language"), 0);
    std::vector<std::string> read;
    for (const std::string& line : harness.LinesStartingWith("HostGetLanguage")) {
        read.push_back(line);
    }
    // Calling front() or back() on an empty vector is undefined, so the test stops here if the
    // program never asked for the language.
    ASSERT_FALSE(read.empty());
    EXPECT_EQ(read.front(), "HostGetLanguage -> 0");
    // The last switch follows the last pass, so no drawing is left to read it and 267 is the last
    // value the trace shows. The switch still reaches the firmware, which the check of Language()
    // below confirms.
    EXPECT_EQ(read.back(), "HostGetLanguage -> 267");
    EXPECT_NE(std::find(read.begin(), read.end(), "HostGetLanguage -> 11"), read.end());
    // The last switch, from 267 (Russian) as L does: English.
    EXPECT_EQ(harness.firmware().Language(), 0);
}

// ---------------------------------------------------------------------------------------------
// lumivard's options, as a user meets them.

namespace fs = std::filesystem;

test::CommandOutcome Lumivard(const std::vector<std::string>& arguments)
{
    return test::RunCommand(LUMIVARD_BINARY, arguments);
}

using test::Names;

// A file that cannot be read is reported here, and the frame is returned as it was constructed, so
// a comparison after it may fail a second time.
sim::Frame Picture(const fs::path& path)
{
    sim::Frame frame;
    std::string error;
    EXPECT_TRUE(sim::ReadPng(path.string(), &frame, &error)) << error;
    return frame;
}

// A session, or a key script, that cannot be replayed is one line and status 2, and nothing is
// written: no trace, screenshot, drawings, contact sheet or record, and nothing beside them.
TEST(RunnerSession, ABadOneIsOneLineStatusTwoAndNothingWritten)
{
    // Inputs and outputs share this one folder, so a single listing of it shows whatever a refused
    // run left behind.
    const test::TempFolder folder("lumivard-session");
    const fs::path session = folder.Write("walk.session", "lumivard session 1\nmodel 0x30B3\nlanguage 0\n"
                                                          "keys none,right\nkeys up*4,enter\n");
    const fs::path newer = folder.Write("newer.session", "lumivard session 2\n");
    const fs::path script = folder.Write("walk.keys", "right\nup*x\n");
    const fs::path good = folder.Write("good.session", WalkText);
    fs::create_directory(folder.Path() / "a-folder");
    const std::string at = folder.Path().string() + "/";
    // Each case has one thing wrong with it. The last two use a session that is good in itself, so
    // what is refused is the way it is given: as a key script, or beside --keys.
    const struct {
        std::vector<std::string> arguments;
        std::string message;
    } cases[] = {
        {{"--session", session.string()},
         "lumivard: the session '" + session.string() +
             "', line 5: unknown key name 'enter' (keys: disp, set, menu, left, right, up, down, or none)"},
        {{"--session", newer.string()}, "lumivard: the session '" + newer.string() +
                                            "', line 1: a session of version 2, which this build does not read "
                                            "(it reads version 1)"},
        {{"--session", at + "missing.session"},
         "lumivard: cannot read the session '" + at + "missing.session': No such file or directory"},
        {{"--session", at + "a-folder"}, "lumivard: cannot read the session '" + at + "a-folder': it is a folder"},
        {{"--keys", "@" + script.string()}, "lumivard: --keys: '" + script.string() +
                                                "' line 2: bad repeat count 'x' in pass 'up*x'"},
        {{"--keys", "@" + good.string()}, "lumivard: --keys: '" + good.string() +
                                              "' is a session, not a key script alone: give it with --session"},
        {{"--keys", "up", "--session", good.string()},
         "lumivard: --session and --keys both give the key script: give one of them"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> arguments = c.arguments;
        // All five outputs are asked for in each case, under names such as "out--trace", so any of
        // them opened before the script was checked would show up in the listing afterwards.
        for (const char* output : {"--trace", "--screenshot", "--screenshots", "--contact-sheet", "--record"}) {
            arguments.push_back(output);
            arguments.push_back(at + "out" + output);
        }
        const std::vector<std::string> before = Names(folder.Path());
        const test::CommandOutcome outcome = Lumivard(arguments);
        EXPECT_EQ(outcome.status, 2) << c.message;
        EXPECT_EQ(outcome.out, "");
        EXPECT_EQ(outcome.err, c.message + "\n");
        EXPECT_EQ(Names(folder.Path()), before) << c.message;
    }
}

TEST(RunnerSession, ReplaysOnItsModelAndLanguageUnlessTheCommandLineGivesOthers)
{
    const test::TempFolder folder("lumivard-session");
    const fs::path session = folder.Write("russian.session", "lumivard session 1\nmodel 0x30B1\nlanguage 11\n"
                                                             "keys set\n");
    const fs::path trace = folder.Path() / "trace.txt";
    // The codes appear in decimal in the trace: 0x30B1 is 12465 and 0x30B3 is 12467. Each override
    // changes one of the two values, and the other must still come from the session.
    const struct {
        std::vector<std::string> more;
        const char* model;
        const char* language;
    } cases[] = {
        {{}, "HostGetModelCode -> 12465", "HostGetLanguage -> 11"},
        {{"--model", "0x30B3"}, "HostGetModelCode -> 12467", "HostGetLanguage -> 11"},
        {{"--language", "0"}, "HostGetModelCode -> 12465", "HostGetLanguage -> 0"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> arguments = c.more;
        // The session is put after the overrides, so the test also shows that an option wins over
        // it when it comes first on the command line.
        arguments.insert(arguments.end(), {"--session", session.string(), "--trace", trace.string()});
        const test::CommandOutcome outcome = Lumivard(arguments);
        ASSERT_EQ(outcome.status, 0) << outcome.err;
        const std::vector<std::string> lines = test::Lines(test::ReadText(trace));
        EXPECT_NE(std::find(lines.begin(), lines.end(), c.model), lines.end()) << c.model;
        EXPECT_NE(std::find(lines.begin(), lines.end(), c.language), lines.end()) << c.language;
    }
}

// The card is a note: a replay on another says so in one line, and runs all the same.
TEST(RunnerSession, AReplayOnAnotherCardSaysSoInOneLine)
{
    const test::TempFolder folder("lumivard-session");
    // The note holds the folder's name without a path, so the replay can compare names only.
    const fs::path session = folder.Write("trip.session", "lumivard session 1\nmodel 0x30B3\nlanguage 0\n"
                                                          "card folder trip\nkeys disp\n");
    const fs::path trip = folder.Path() / "cards" / "trip";
    fs::create_directories(trip);
    const fs::path other = folder.Path() / "cards" / "other";
    fs::create_directories(other);
    // The status stays 0: another card is worth a line on the error output but does not stop the
    // run.
    const test::CommandOutcome elsewhere = Lumivard({"--session", session.string(), "--card", other.string()});
    EXPECT_EQ(elsewhere.status, 0);
    EXPECT_EQ(elsewhere.err, "lumivard: the session was made on the card folder 'trip'; it replays on the card folder "
                             "'other', where it may draw other pictures\n");
    const test::CommandOutcome builtIn = Lumivard({"--session", session.string()});
    EXPECT_EQ(builtIn.err, "lumivard: the session was made on the card folder 'trip'; it replays on the built-in "
                           "sample card, where it may draw other pictures\n");
    // The trailing slash must not make the same folder look like a different card.
    const test::CommandOutcome same = Lumivard({"--session", session.string(), "--card", trip.string() + "/"});
    EXPECT_EQ(same.status, 0);
    EXPECT_EQ(same.err, "");
}

// What a headless run records is its script as the program got it, up to the [menu] that ended
// it, and it replays to the same trace.
TEST(RunnerSession, ARecordIsTheScriptAsItRanAndReplaysTheSame)
{
    const test::TempFolder folder("lumivard-session");
    const fs::path record = folder.Path() / "run.session";
    const fs::path trace = folder.Path() / "trace.txt";
    const fs::path replayed = folder.Path() / "replayed.txt";
    // The down after [menu] is never reached, and the language is changed in the middle of the
    // run, so the record can be checked for both.
    ASSERT_EQ(Lumivard({"--keys", "none,up,up,up,language,set,disp,menu,down", "--language", "11", "--record",
                        record.string(), "--trace", trace.string()})
                  .status,
              0);
    // The language line gives 11, the one the run began with, and the later switch stands in the
    // keys where it happened. With the final language written there instead, a replay would begin
    // in the wrong one.
    EXPECT_EQ(test::ReadText(record),
              "lumivard session 1\nmodel 0x30B3\nlanguage 11\ncard built-in\nkeys none,up*3,language,set,disp\n");
    // No --language is given, so the 11 has to come from the record. The recorded script lacks the
    // [menu], and the traces still have to match to the last line, so running out of script must
    // end the program just as [menu] does.
    ASSERT_EQ(Lumivard({"--session", record.string(), "--trace", replayed.string()}).status, 0);
    EXPECT_EQ(test::ReadText(replayed), test::ReadText(trace));
}

// Every drawing, in order, as the run presented it: drawing n is the display after the pass
// that drew it, which a run of the script up to that pass shows last.
TEST(RunnerDrawings, AreEachDrawingInOrderAsTheProgramPresentedIt)
{
    const test::TempFolder folder("lumivard-drawings");
    // The switch in the middle draws nothing by itself but changes what the later passes draw, so
    // these eight items make seven drawings.
    const std::vector<std::string> passes = {"none", "right", "up", "language", "up", "set", "disp", "down"};
    std::string script;
    for (const std::string& pass : passes) {
        script += (script.empty() ? "" : ",") + pass;
    }
    const fs::path drawings = folder.Path() / "drawings";
    const fs::path trace = folder.Path() / "trace.txt";
    ASSERT_EQ(Lumivard({"--keys", script, "--screenshots", drawings.string(), "--trace", trace.string()}).status, 0);
    const std::vector<std::string> lines = test::Lines(test::ReadText(trace));
    const auto refreshes = static_cast<std::size_t>(std::count(lines.begin(), lines.end(), "HostRefresh 0"));
    // This count also keeps the index in the last loop within expectedNames, since it moves on
    // once for each item that is not the switch.
    ASSERT_EQ(refreshes, passes.size() - 1) << "each pass but the language switch draws once";
    std::vector<std::string> expectedNames;
    // Drawings are numbered from 1, so the first is 0001.png.
    for (std::size_t n = 1; n <= refreshes; ++n) {
        expectedNames.push_back(sim::DrawingNumber(n) + ".png");
    }
    ASSERT_EQ(Names(drawings), expectedNames);
    std::string prefix;
    std::size_t drawing = 0;
    for (const std::string& pass : passes) {
        // The switch is added to the prefix before it is skipped, so later runs still include it.
        // The fourth drawing, for example, is compared with the end of
        // "none,right,up,language,up".
        prefix += (prefix.empty() ? "" : ",") + pass;
        if (pass == "language") {
            continue;
        }
        const fs::path last = folder.Path() / "last.png";
        // A separate run of the script so far, whose single screenshot shows the display as it was
        // left at the end.
        ASSERT_EQ(Lumivard({"--keys", prefix, "--screenshot", last.string()}).status, 0);
        EXPECT_TRUE(Picture(last).pixels == Picture(drawings / expectedNames[drawing]).pixels)
            << expectedNames[drawing] << " is not the display after '" << prefix << "'";
        ++drawing;
    }
}

TEST(RunnerDrawings, GoToANewOrEmptyFolderOnly)
{
    const test::TempFolder folder("lumivard-drawings");
    const std::string at = folder.Path().string() + "/";
    // An empty folder that exists already is accepted, and the drawings go straight into it.
    fs::create_directory(at + "empty");
    folder.Write("full/notes.txt", "mine\n");
    folder.Write("a-file", "mine\n");
    const test::CommandOutcome empty = Lumivard({"--keys", "none,up", "--screenshots", at + "empty"});
    EXPECT_EQ(empty.status, 0) << empty.err;
    EXPECT_EQ(Names(at + "empty"), (std::vector<std::string>{"0001.png", "0002.png"}));
    // The parent of a new folder has to exist: for "missing/drawings" the run does not create the
    // whole path. The '-' is refused because a set of drawings cannot go to one stream.
    const struct {
        std::string path;
        std::string message;
    } refused[] = {
        {at + "full", "lumivard: --screenshots: the folder '" + at +
                          "full' holds 'notes.txt' already: give a new or empty folder, so that it holds this run's "
                          "drawings alone"},
        {at + "a-file", "lumivard: cannot write the screenshots to '" + at + "a-file': it is a file, not a folder"},
        {at + "missing/drawings",
         "lumivard: cannot write the screenshots to '" + at + "missing/drawings': No such file or directory"},
        {"-", "lumivard: --screenshots needs a folder to write the drawings to, not '-'"},
    };
    for (const auto& c : refused) {
        const std::vector<std::string> before = Names(folder.Path());
        const test::CommandOutcome outcome = Lumivard({"--keys", "none", "--screenshots", c.path});
        EXPECT_EQ(outcome.status, 2);
        EXPECT_EQ(outcome.err, c.message + "\n");
        EXPECT_EQ(Names(folder.Path()), before);
    }
    // A list of names would not show a file that had been overwritten, so its contents are checked
    // as well.
    EXPECT_EQ(test::ReadText(at + "full/notes.txt"), "mine\n");
    EXPECT_EQ(Names(at + "full"), std::vector<std::string>{"notes.txt"});
}

// A run ended by a signal leaves no drawings: neither the folder asked for nor the run's own.
TEST(RunnerDrawings, ARunEndedByASignalLeavesNone)
{
    const test::TempFolder folder("lumivard-drawings");
    const fs::path drawings = folder.Path() / "drawings";
    // The script is far longer than the test needs, so that the run is still drawing when the
    // signal arrives.
    test::ChildProcess run(LUMIVARD_BINARY, {"--keys", "up*100000", "--screenshots", drawings.string()});
    // Until the run's own folder holds a few of them.
    bool drawing = false;
    for (const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
         !drawing && std::chrono::steady_clock::now() < deadline;) {
        // The drawings are looked for in whichever folder lies beside the one asked for, since the
        // run first collects them in a folder of its own whose name the test does not know.
        for (const auto& entry : fs::directory_iterator(folder.Path())) {
            drawing = drawing || (entry.is_directory() && fs::exists(entry.path() / "0003.png"));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(drawing) << "the run made no drawings";
    run.Signal(SIGTERM);
    ASSERT_TRUE(run.WaitFor(20));
    // The run has to remove its files and then still die of the signal, so that whoever started it
    // sees a death by SIGTERM and not an ordinary exit status.
    EXPECT_TRUE(WIFSIGNALED(run.status()) && WTERMSIG(run.status()) == SIGTERM) << run.status();
    EXPECT_EQ(Names(folder.Path()), std::vector<std::string>{});
}

// The contact sheet: the drawings a third of their size, the mean of each three by three block,
// five in a row, each under its number in the firmware's glyphs.
TEST(RunnerContactSheet, IsEveryDrawingSmallUnderItsNumber)
{
    const test::TempFolder folder("lumivard-sheet");
    const fs::path drawings = folder.Path() / "drawings";
    const fs::path sheetPath = folder.Path() / "sheet.png";
    ASSERT_EQ(Lumivard({"--keys", "none,right,up*3,set,disp,up", "--screenshots", drawings.string(), "--contact-sheet",
                        sheetPath.string()})
                  .status,
              0);
    const std::vector<std::string> names = Names(drawings);
    // With 1 + 1 + 3 + 1 + 1 + 1 drawings and five to a row, the sheet has two rows, the second
    // with three pictures. The expected height and the check of the empty place at the end both
    // depend on this.
    ASSERT_EQ(names.size(), 8u);
    unsigned width = 0;
    unsigned height = 0;
    std::vector<sim::Rgb> sheet;
    std::string error;
    ASSERT_TRUE(sim::ReadPicturePng(sheetPath.string(), &width, &height, &sheet, &error)) << error;
    // The pixels lie row by row in one vector, so y counts whole widths.
    const auto at = [&](unsigned x, unsigned y) { return sheet[static_cast<std::size_t>(y) * width + x]; };

    constexpr unsigned Gap = sim::ContactSheet::Gap;
    constexpr unsigned Small = sim::ContactSheet::PictureWidth;
    constexpr unsigned SmallHeight = sim::ContactSheet::PictureHeight;
    constexpr unsigned Label = sim::ContactSheet::LabelHeight;
    // The display must divide evenly by three, otherwise the blocks read below would miss its last
    // columns or rows, or run past them.
    static_assert(Small * 3 == DisplayWidth && SmallHeight * 3 == DisplayHeight, "a third of the display");
    // One gap stands before the first picture and one after each, so five pictures have six gaps
    // across. Each row adds its label, its picture and the gap below.
    EXPECT_EQ(width, Gap + 5 * (Small + Gap));
    EXPECT_EQ(height, Gap + 2 * (Label + SmallHeight + Gap));
    // The corner lies in the outer gap, so it shows the sheet's own colour without the test having
    // to know it.
    const sim::Rgb background = at(0, 0);
    std::vector<std::vector<sim::Rgb>> labels;
    for (std::size_t index = 0; index < names.size(); ++index) {
        SCOPED_TRACE(names[index]);
        // The index gives column and row: the seventh drawing, index 6, is in column 1 of row 1.
        // The top reckoned next is that of the picture, so its label fills the LabelHeight rows
        // directly above.
        const unsigned left = Gap + static_cast<unsigned>(index % 5) * (Small + Gap);
        const unsigned top = Gap + static_cast<unsigned>(index / 5) * (Label + SmallHeight + Gap) + Label;
        const sim::Frame drawing = Picture(drawings / names[index]);
        std::size_t differing = 0;
        for (unsigned y = 0; y < SmallHeight; ++y) {
            for (unsigned x = 0; x < Small; ++x) {
                // Nine samples of up to 255 add up to as much as 2295, more than the eight bits of
                // a colour hold.
                unsigned sum[3] = {};
                for (unsigned dy = 0; dy < 3; ++dy) {
                    for (unsigned dx = 0; dx < 3; ++dx) {
                        const sim::Rgb pixel = drawing.At(static_cast<int>(3 * x + dx), static_cast<int>(3 * y + dy));
                        sum[0] += pixel.r;
                        sum[1] += pixel.g;
                        sum[2] += pixel.b;
                    }
                }
                // Adding 4 before dividing by 9 rounds to the nearest value instead of down: a sum
                // of 13 gives 17 / 9 = 1, and a sum of 14 gives 18 / 9 = 2.
                const sim::Rgb mean{static_cast<std::uint8_t>((sum[0] + 4) / 9), static_cast<std::uint8_t>((sum[1] + 4) / 9),
                                    static_cast<std::uint8_t>((sum[2] + 4) / 9)};
                // Differing pixels are counted and checked once per picture, so a wrong picture
                // gives one failure rather than thousands.
                differing += at(left + x, top + y) != mean ? 1 : 0;
            }
        }
        EXPECT_EQ(differing, 0u);
        // Its number above it: ink on the sheet's own colour, and no two numbers alike.
        std::vector<sim::Rgb> label;
        std::size_t ink = 0;
        for (unsigned y = top - Label; y < top; ++y) {
            for (unsigned x = left; x < left + Small; ++x) {
                label.push_back(at(x, y));
                ink += at(x, y) != background ? 1 : 0;
            }
        }
        // A few stray pixels would not do as a number, hence a minimum well above zero.
        EXPECT_GT(ink, 40u);
        // The labels are compared pixel by pixel without reading the digits, which shows that the
        // numbers differ but not which is which.
        EXPECT_EQ(std::find(labels.begin(), labels.end(), label), labels.end()) << "the same number as another";
        labels.push_back(label);
    }
    // Past the last drawing, the sheet's own colour.
    for (unsigned y = height - Gap - SmallHeight; y < height; ++y) {
        // This column runs through the middle of the fifth place in the second row, which eight
        // drawings leave empty, and on down through the gap to the lower edge.
        EXPECT_EQ(at(width - 1 - Gap - Small / 2, y), background);
    }

    // The ending of the name decides: a .jpg is refused with status 2, rather than being given a
    // PNG under a name that says otherwise.
    const test::CommandOutcome jpeg = Lumivard({"--keys", "none", "--contact-sheet", folder.Path() / "sheet.jpg"});
    EXPECT_EQ(jpeg.status, 2);
    EXPECT_EQ(jpeg.err, "lumivard: --contact-sheet writes a PNG, not JPEG: give a name that ends in .png, not '" +
                            (folder.Path() / "sheet.jpg").string() + "'\n");
}

}  // namespace
