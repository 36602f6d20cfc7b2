#include "firmware/trace_line.h"

#include "firmware/iso8859_5.h"

namespace firmware {

namespace {

// What a line's pattern fills in, each taken in order: the numbers of %u (decimal), %h (four
// hex digits) and %x (eight), all that are left for %U and %H (each after a blank), and the
// quoted strings of %t (a text) and %n (a DOS name). LUMIFIRM has little room for code, and a
// pattern a line is smaller than a call a field.
struct LineParts {
    std::uint32_t numbers[PaletteSize] = {};
    unsigned numberCount = 0;
    const unsigned char* strings[2] = {};
    std::size_t stringLengths[2] = {};
    unsigned stringCount = 0;
    unsigned numbersTaken = 0;  // by the patterns put so far
    unsigned stringsTaken = 0;

    void Number(std::uint32_t value) { numbers[numberCount++] = value; }
    void String(const unsigned char* bytes, std::size_t length)
    {
        strings[stringCount] = bytes;
        stringLengths[stringCount++] = length;
    }
};

void PutHex(TraceSink sink, std::uint32_t value, unsigned digits)
{
    static const char HexDigits[] = "0123456789ABCDEF";
    char text[8];
    for (unsigned i = digits; i-- > 0;) {
        text[i] = HexDigits[value & 0x0F];
        value >>= 4;
    }
    sink.put(sink.context, text, digits);
}

void PutDecimal(TraceSink sink, std::uint32_t value)
{
    char digits[10];
    std::size_t count = 0;
    do {
        digits[sizeof digits - ++count] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    sink.put(sink.context, digits + sizeof digits - count, count);
}

void PutLine(TraceSink sink, const char* pattern, LineParts& parts)
{
    unsigned& number = parts.numbersTaken;
    unsigned& string = parts.stringsTaken;
    while (*pattern != '\0') {
        std::size_t run = 0;
        while (pattern[run] != '\0' && pattern[run] != '%') {
            ++run;
        }
        if (run != 0) {
            sink.put(sink.context, pattern, run);
            pattern += run;
            continue;
        }
        const char conversion = pattern[1];
        pattern += 2;
        switch (conversion) {
        case 'U':
        case 'H':
            while (number < parts.numberCount) {
                sink.put(sink.context, " ", 1);
                if (conversion == 'U') {
                    PutDecimal(sink, parts.numbers[number++]);
                } else {
                    PutHex(sink, parts.numbers[number++], 4);
                }
            }
            break;
        case 'u':
            PutDecimal(sink, parts.numbers[number++]);
            break;
        case 'h':
        case 'x':
            PutHex(sink, parts.numbers[number++], conversion == 'h' ? 4 : 8);
            break;
        default:
            PutQuoted(sink, parts.strings[string], parts.stringLengths[string], conversion == 't' ? Quoting::Text : Quoting::DosName);
            ++string;
            break;
        }
    }
}

// What a call answered: its value, or DOS's error.
const char* AnswerPattern(std::uint16_t error, std::uint16_t answer, LineParts& parts)
{
    parts.Number(error != 0 ? error : answer);
    return error != 0 ? " -> error %u" : " -> %u";
}

// What a search answered: the name it found, "none" at the end of the matches, or the error.
const char* MatchPattern(const DosCall& call, LineParts& parts)
{
    if (call.error == 0) {
        parts.String(call.found, call.foundLength);
        return " -> %n";
    }
    if (call.error == DosErrorNoMoreFiles) {
        return " -> none";
    }
    parts.Number(call.error);
    return " -> error %u";
}

}  // namespace

void PutUtf8(TraceSink sink, char32_t codePoint)
{
    char bytes[3];
    std::size_t size = 0;
    if (codePoint < 0x80) {
        bytes[size++] = static_cast<char>(codePoint);
    } else if (codePoint < 0x800) {
        bytes[size++] = static_cast<char>(0xC0 | (codePoint >> 6));
        bytes[size++] = static_cast<char>(0x80 | (codePoint & 0x3F));
    } else {
        bytes[size++] = static_cast<char>(0xE0 | (codePoint >> 12));
        bytes[size++] = static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        bytes[size++] = static_cast<char>(0x80 | (codePoint & 0x3F));
    }
    sink.put(sink.context, bytes, size);
}

void PutQuoted(TraceSink sink, const unsigned char* bytes, std::size_t size, Quoting quoting)
{
    sink.put(sink.context, "\"", 1);
    for (std::size_t i = 0; i < size && bytes[i] != 0; ++i) {
        const unsigned char byte = bytes[i];
        if (byte == '"' || (byte == '\\' && quoting == Quoting::Text)) {
            const char escaped[2] = {'\\', static_cast<char>(byte)};
            sink.put(sink.context, escaped, sizeof escaped);
        } else if (byte < 0x20) {
            sink.put(sink.context, "\\x", 2);
            PutHex(sink, byte, 2);
        } else {
            PutUtf8(sink, Iso88595ToUnicode(byte));
        }
    }
    sink.put(sink.context, "\"", 1);
}

void PutHostCall(TraceSink sink, const HostCall& call)
{
    const HostServiceRow& row = ServiceOf(call.operation);
    LineParts parts;
    const char* pattern = "%U";
    switch (call.operation) {
    case HostPollInputOperation:
        parts.Number(call.answer);
        pattern = " -> %x";
        break;
    case HostGetLanguageOperation:
    case HostGetModelCodeOperation:
        parts.Number(call.answer);
        pattern = " -> %u";
        break;
    case HostSetPaletteOperation:
        for (std::uint8_t i = 0; i < PaletteSize; ++i) {
            parts.Number(call.palette[i]);
        }
        pattern = "%H";
        break;
    case HostDrawTextOperation:
        parts.Number(call.block->x);
        parts.Number(call.block->y);
        parts.Number(call.block->background);
        parts.Number(call.block->foreground);
        parts.String(call.text, call.textLength);
        pattern = " %u %u %u %u %t";
        break;
    default:
        // The other services are shown by the words they take.
        for (std::uint8_t i = 0; i < row.words; ++i) {
            parts.Number(call.words[i]);
        }
        break;
    }
    std::size_t nameLength = 0;
    while (row.name[nameLength] != '\0') {
        ++nameLength;
    }
    sink.put(sink.context, row.name, nameLength);
    PutLine(sink, pattern, parts);
}

namespace {

// The line's pattern for what the call was handed, its parts put in `parts`.
const char* DosCallPattern(const DosCall& call, LineParts& parts)
{
    switch (call.function) {
    case DosSetDriveFunction:
        parts.Number(call.argument);
        return "DosSetDrive %u";
    case DosChangeDirFunction:
        parts.String(call.name, call.nameLength);
        parts.Number(call.error);
        return "DosChangeDir %n -> %u";
    case DosFindFirstFunction:
        parts.String(call.name, call.nameLength);
        parts.Number(call.argument);
        return "DosFindFirst %n %u";
    case DosFindNextFunction:
        return "DosFindNext";
    case DosOpenFunction:
        parts.String(call.name, call.nameLength);
        return "DosOpen %n";
    case DosSeekFunction:
        parts.Number(call.handle);
        parts.Number(call.argument);
        parts.Number(call.error);
        return "DosSeek %u %u -> %u";
    case DosReadFunction:
        parts.Number(call.handle);
        parts.Number(call.argument);
        return "DosRead %u %u";
    case DosCloseFunction:
        parts.Number(call.handle);
        return "DosClose %u";
    default:
        parts.Number(call.function);
        return "DosFunction %u";
    }
}

// The pattern of what DOS answered, for the calls whose line ends with it.
const char* DosAnswerPattern(const DosCall& call, LineParts& parts)
{
    switch (call.function) {
    case DosFindFirstFunction:
    case DosFindNextFunction:
        return MatchPattern(call, parts);
    case DosOpenFunction:
    case DosReadFunction:
        return AnswerPattern(call.error, call.answer, parts);
    default:
        return "";
    }
}

}  // namespace

void PutDosCall(TraceSink sink, const DosCall& call)
{
    if (call.function == DosSetTransferAreaFunction) {
        return;
    }
    LineParts parts;
    const char* pattern = DosCallPattern(call, parts);
    // The answer's parts come after the call's, as its pattern does.
    const char* answer = DosAnswerPattern(call, parts);
    PutLine(sink, pattern, parts);
    PutLine(sink, answer, parts);
}

}  // namespace firmware
