#include "sim/runner/session.h"

#include <cstdio>
#include <filesystem>

namespace sim {

namespace {

// The keys lines a session is written in stay about this long.
constexpr std::size_t KeysLineLength = 100;

const char* const FieldNames[] = {"model", "language", "card", "keys"};
enum Field { Model, Language, Card, Keys, FieldCount };

std::string Trim(const std::string& text)
{
    const auto begin = text.find_first_not_of(" \t");
    if (begin == std::string::npos) {
        return "";
    }
    return text.substr(begin, text.find_last_not_of(" \t") - begin + 1);
}

// The text's lines, each without its line end (LF, or CR LF).
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    for (std::size_t start = 0; start < text.size();) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

std::string HeaderLine()
{
    return std::string(SessionHeader) + " " + std::to_string(SessionVersion);
}

// The first line: the format and a version this build reads.
bool CheckHeader(const std::vector<std::string>& lines, std::string* error)
{
    const std::string expected = "a session begins '" + HeaderLine() + "'";
    if (lines.empty()) {
        *error = "line 1: the file is empty, not a session (" + expected + ")";
        return false;
    }
    const std::string first = Trim(lines[0]);
    const std::string lead = std::string(SessionHeader) + " ";
    if (first.compare(0, lead.size(), lead) != 0) {
        *error = "line 1: not a session (" + expected + ")";
        return false;
    }
    const std::string number = Trim(first.substr(lead.size()));
    std::uint64_t version = 0;
    if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos ||
        !ParseNumber(number, 0xFFFFFFFF, &version)) {
        *error = "line 1: not a session (" + expected + ")";
        return false;
    }
    if (version != SessionVersion) {
        *error = "line 1: a session of version " + number + ", which this build does not read (it reads version " +
                 std::to_string(SessionVersion) + ")";
        return false;
    }
    return true;
}

bool ParseCard(const std::string& value, std::string* card)
{
    const std::string folder = std::string(FolderCardNote) + " ";
    if (value == BuiltInCardNote || value == AddedPhotosCardNote ||
        (value.compare(0, folder.size(), folder) == 0 && !Trim(value.substr(folder.size())).empty())) {
        *card = value;
        return true;
    }
    return false;
}

// One field's value into the session; false with what was wrong with it.
bool ParseField(Field field, const std::string& value, Session* session, std::string* error)
{
    std::uint64_t number = 0;
    switch (field) {
    case Model:
    case Language:
        if (!ParseNumber(value, 0xFFFF, &number)) {
            *error = std::string("bad ") + (field == Model ? "model" : "language") + " code '" + value +
                     "' (0 to 65535, decimal or 0x-hex)";
            return false;
        }
        (field == Model ? session->modelCode : session->language) = static_cast<std::uint16_t>(number);
        return true;
    case Card:
        if (!ParseCard(value, &session->card)) {
            *error = "bad card note '" + value + "' (built-in, folder NAME or added-photos)";
            return false;
        }
        return true;
    case Keys: {
        std::vector<ScriptPass> passes;
        if (!ParseKeyScript(value, &passes, error)) {
            return false;
        }
        session->keys.insert(session->keys.end(), passes.begin(), passes.end());
        return true;
    }
    case FieldCount:
        break;
    }
    return false;
}

std::string FieldList()
{
    return "model, language, card and keys";
}

// A value of the address as it is written: letters, digits and ",*+=.-_" as they are, every
// other byte as %XX.
std::string LinkEncoded(const std::string& text)
{
    std::string encoded;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
            std::string(",*+=.-_").find(c) != std::string::npos) {
            encoded += c;
        } else {
            char escape[4];
            std::snprintf(escape, sizeof escape, "%%%02X", byte);
            encoded += escape;
        }
    }
    return encoded;
}

int HexValue(char c)
{
    return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
}

// %XX back to its byte; '+' stays a '+', which joins key names. False for a '%' without two
// hex digits after it.
bool LinkDecoded(const std::string& text, std::string* decoded)
{
    decoded->clear();
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            *decoded += text[i];
            continue;
        }
        if (i + 2 >= text.size() || HexValue(text[i + 1]) < 0 || HexValue(text[i + 2]) < 0) {
            return false;
        }
        *decoded += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
        i += 2;
    }
    return true;
}

}  // namespace

bool LooksLikeSession(const std::string& text)
{
    const std::string lead = std::string(SessionHeader) + " ";
    return Trim(text.substr(0, text.find('\n'))).compare(0, lead.size(), lead) == 0;
}

bool ParseSession(const std::string& text, Session* session, std::string* error)
{
    const std::vector<std::string> lines = Lines(text);
    if (!CheckHeader(lines, error)) {
        return false;
    }
    *session = Session{};
    std::size_t seenAt[FieldCount] = {};
    for (std::size_t index = 1; index < lines.size(); ++index) {
        const std::string lineName = "line " + std::to_string(index + 1) + ": ";
        const std::string line = Trim(lines[index]);
        if (line.empty() || line[0] == '#') {
            continue;
        }
        const std::string name = line.substr(0, line.find_first_of(" \t"));
        const std::string value = Trim(line.substr(name.size()));
        int field = 0;
        while (field < FieldCount && name != FieldNames[field]) {
            ++field;
        }
        if (field == FieldCount) {
            *error = lineName + "unknown field '" + name + "' (a session holds " + FieldList() + ")";
            return false;
        }
        if (seenAt[field] != 0 && field != Keys) {
            *error = lineName + "a second " + name + " line (the first is line " + std::to_string(seenAt[field]) + ")";
            return false;
        }
        seenAt[field] = index + 1;
        std::string why;
        if (!ParseField(static_cast<Field>(field), value, session, &why)) {
            *error = lineName + why;
            return false;
        }
    }
    for (int field = 0; field < FieldCount; ++field) {
        if (seenAt[field] == 0 && field != Card) {
            *error = "line " + std::to_string(lines.size() + 1) + ", past the end: the session has no " +
                     FieldNames[field] + " line (a session holds " + FieldList() + ")";
            return false;
        }
    }
    return true;
}

std::string WriteSession(const Session& session)
{
    char model[8];
    std::snprintf(model, sizeof model, "0x%04X", static_cast<unsigned>(session.modelCode));
    std::string text = HeaderLine() + "\n";
    text += std::string("model ") + model + "\n";
    text += "language " + std::to_string(session.language) + "\n";
    if (!session.card.empty()) {
        text += "card " + session.card + "\n";
    }
    // The script cut between its items, never inside one.
    const std::string script = FormatKeyScript(session.keys);
    std::string line;
    for (std::size_t start = 0; start <= script.size();) {
        std::size_t end = script.find(',', start);
        if (end == std::string::npos) {
            end = script.size();
        }
        const std::string item = script.substr(start, end - start);
        if (!line.empty() && line.size() + 1 + item.size() > KeysLineLength) {
            text += "keys " + line + "\n";
            line.clear();
        }
        line += (line.empty() ? "" : ",") + item;
        start = end + 1;
    }
    text += "keys " + line + "\n";
    return text;
}

std::string SessionLink(const Session& session)
{
    char model[8];
    std::snprintf(model, sizeof model, "0x%04X", static_cast<unsigned>(session.modelCode));
    std::string link = std::string("model=") + model + "&language=" + std::to_string(session.language);
    if (!session.card.empty() && session.card != BuiltInCardNote) {
        link += "&card=" + LinkEncoded(session.card);
    }
    return link + "&keys=" + LinkEncoded(FormatKeyScript(session.keys));
}

bool ParseSessionLink(const std::string& fragment, Session* session, std::string* error)
{
    *session = Session{};
    bool seen[FieldCount] = {};
    for (std::size_t start = 0; start <= fragment.size();) {
        std::size_t end = fragment.find('&', start);
        if (end == std::string::npos) {
            end = fragment.size();
        }
        const std::string part = fragment.substr(start, end - start);
        start = end + 1;
        if (part.empty()) {
            continue;
        }
        const std::string name = part.substr(0, part.find('='));
        std::string value;
        if (!LinkDecoded(part.size() > name.size() ? part.substr(name.size() + 1) : "", &value)) {
            *error = "the link's " + name + " holds a '%' that is not followed by two hex digits";
            return false;
        }
        int field = 0;
        while (field < FieldCount && name != FieldNames[field]) {
            ++field;
        }
        if (field == FieldCount) {
            *error = "the link's '" + name + "' is no part of a session (" + FieldList() + ")";
            return false;
        }
        if (seen[field]) {
            *error = "the link gives its " + name + " twice";
            return false;
        }
        seen[field] = true;
        std::string why;
        if (!ParseField(static_cast<Field>(field), value, session, &why)) {
            *error = "the link's " + name + ": " + why;
            return false;
        }
    }
    if (!seen[Keys]) {
        session->keys.push_back(ScriptPass{});
    }
    return true;
}

std::string CardNoteOf(const std::string& folder)
{
    if (folder.empty()) {
        return BuiltInCardNote;
    }
    // The folder's own name: where it lies on this machine is nobody else's business.
    std::filesystem::path path = std::filesystem::absolute(folder).lexically_normal();
    if (!path.has_filename()) {
        path = path.parent_path();
    }
    std::string name = path.filename().string();
    // A note is one line of the session: a control character in the name is shown as '?'.
    for (char& c : name) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
            c = '?';
        }
    }
    return std::string(FolderCardNote) + " " + (name.empty() ? "/" : name);
}

std::string CardNoteText(const std::string& note)
{
    const std::string folder = std::string(FolderCardNote) + " ";
    if (note == BuiltInCardNote) {
        return "the built-in sample card";
    }
    if (note == AddedPhotosCardNote) {
        return "photos added on the page";
    }
    if (note.compare(0, folder.size(), folder) == 0) {
        return "the card folder '" + note.substr(folder.size()) + "'";
    }
    return "the card '" + note + "'";
}

std::string OtherCardLine(const std::string& made, const std::string& replayed)
{
    if (made.empty() || made == replayed) {
        return "";
    }
    return "the session was made on " + CardNoteText(made) + "; it replays on " + CardNoteText(replayed) +
           ", where it may draw other pictures";
}

}  // namespace sim
