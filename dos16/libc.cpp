// The few C library functions both .COM files use (the program and the firmware stand-in for
// DOS PCs), for a machine that has no C library: memcpy, memset, memcmp, strlen and vsnprintf
// for the formats the screens, the stand-in's trace and its messages print. Built with
// -fno-builtin, so that the compiler does not turn these loops back into calls to themselves.
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

// The string instructions' state is set here, at each of them: ES for the .COM's own segment
// (DS), which a far call may have left anything in, and the direction flag clear, which a far
// call may have left set. Nothing else in either .COM relies on ES or on the direction flag.
#define STRING_STATE "pushw %%ds\n\tpopw %%es\n\tcld\n\t"

// `count` bytes from `from` to `to`, both moved past them.
inline void CopyRun(void*& to, const void*& from, size_t& count)
{
    asm volatile(STRING_STATE "rep movsb" : "+D"(to), "+S"(from), "+c"(count) : : "memory");
}

// `count` bytes of `to` set to `value`, `to` moved past them.
inline void FillRun(void*& to, unsigned char value, size_t& count)
{
    asm volatile(STRING_STATE "rep stosb" : "+D"(to), "+c"(count) : "a"(value) : "memory");
}

}  // namespace

extern "C" {

// Four bytes at a time, then the rest.
void* memcpy(void* to, const void* from, size_t size)
{
    void* target = to;
    size_t words = size / 4;
    size_t rest = size % 4;
    asm volatile(STRING_STATE "rep movsl\n\t"
                 "movl %[rest], %%ecx\n\t"
                 "cld\n\t"
                 "rep movsb"
                 : "+D"(target), "+S"(from), "+c"(words)
                 : [rest] "rm"(rest)
                 : "memory");
    return to;
}

void* memset(void* to, int value, size_t size)
{
    void* target = to;
    FillRun(target, static_cast<unsigned char>(value), size);
    return to;
}

int memcmp(const void* first, const void* second, size_t size)
{
    const auto* a = static_cast<const unsigned char*>(first);
    const auto* b = static_cast<const unsigned char*>(second);
    for (size_t i = 0; i < size; ++i) {
        if (a[i] != b[i]) {
            return a[i] < b[i] ? -1 : 1;
        }
    }
    return 0;
}

// One REPNE SCASB finds the terminating NUL: a .COM's texts lie within its 64 KiB, so the scan
// counts in CX, down from FFFFh, and stops at the NUL.
size_t strlen(const char* text)
{
    const char* at = text;
    std::uint16_t remaining = 0xFFFF;
    asm volatile(STRING_STATE "repne scasb" : "+D"(at), "+c"(remaining) : "a"(0) : "cc", "memory");
    return static_cast<size_t>(0xFFFEu - remaining);
}

}  // extern "C"

namespace {

// Where the formatted text goes: as much as fits before the terminating NUL (`room` bytes);
// `length` counts what would have been written, as vsnprintf reports it. Runs of characters
// are written with one string instruction each.
struct Output {
    char* buffer;
    size_t room;
    size_t length;

    // The part of `count` more bytes that still fits, and where it goes.
    size_t Fitting(size_t count, char** at) const
    {
        *at = buffer + length;
        if (length >= room) {
            return 0;
        }
        return count < room - length ? count : room - length;
    }

    void Append(const char* text, size_t count)
    {
        // The screens' texts are mostly runs of a character or two between conversions: those
        // are stored as they are, without the string instruction's set-up.
        if (count == 1) {
            if (length < room) {
                buffer[length] = *text;
            }
            ++length;
            return;
        }
        char* at;
        size_t fits = Fitting(count, &at);
        void* to = at;
        const void* from = text;
        CopyRun(to, from, fits);
        length += count;
    }

    // Out of line: inline at each padding it would make the C library too large for the
    // firmware stand-in's segment.
    __attribute__((noinline)) void Repeat(char c, int count)
    {
        if (count <= 0) {
            return;
        }
        char* at;
        size_t fits = Fitting(static_cast<size_t>(count), &at);
        void* to = at;
        FillRun(to, static_cast<unsigned char>(c), fits);
        length += static_cast<size_t>(count);
    }
};

inline int ReadNumber(const char*& format)
{
    int value = 0;
    while (*format >= '0' && *format <= '9') {
        value = value * 10 + (*format - '0');
        ++format;
    }
    return value;
}

struct Conversion {
    bool leftAlign;
    bool zeroPad;
    int width;
    int precision;  // -1: none given
};

// One field: `sign` (0 for none), then `leadingZeros` zeros and the `length` bytes of `body`,
// padded to the width with blanks (or with zeros behind the sign, for the 0 flag).
void PutField(Output& out, const Conversion& conversion, char sign, int leadingZeros,
              const char* body, int length)
{
    int padding = conversion.width - (sign != 0 ? 1 : 0) - leadingZeros - length;
    if (!conversion.leftAlign && !conversion.zeroPad) {
        out.Repeat(' ', padding);
        padding = 0;
    }
    if (sign != 0) {
        out.Append(&sign, 1);
    }
    if (!conversion.leftAlign) {
        out.Repeat('0', padding);
    }
    out.Repeat('0', leadingZeros);
    out.Append(body, static_cast<size_t>(length));
    if (conversion.leftAlign) {
        out.Repeat(' ', padding);
    }
}

// Writes the decimal digits of `value` to the 10 bytes before `end`, the last digit last; returns
// where the first one is.
char* DecimalDigits(std::uint32_t value, char* end)
{
    do {
        *--end = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    return end;
}

void PutDecimal(Output& out, Conversion conversion, std::uint32_t magnitude, char sign)
{
    char digits[10];
    char* const end = digits + sizeof digits;
    // With precision 0 the value 0 has no digits at all.
    char* const first = magnitude != 0 || conversion.precision != 0 ? DecimalDigits(magnitude, end) : end;
    const auto count = static_cast<int>(end - first);
    int leadingZeros = 0;
    if (conversion.precision >= 0) {
        // A precision says how many digits at least; the 0 flag is then ignored.
        leadingZeros = conversion.precision > count ? conversion.precision - count : 0;
        conversion.zeroPad = false;
    }
    PutField(out, conversion, sign, leadingZeros, first, count);
}

// The decimal digits of `value`, at least `minimum` of them (1 to 9), without padding: the
// screens' "%u" and "%.2u".
void PutDigits(Output& out, std::uint32_t value, int minimum)
{
    char digits[10];
    char* const end = digits + sizeof digits;
    char* const first = DecimalDigits(value, end);
    const auto count = static_cast<int>(end - first);
    if (minimum > count) {
        out.Repeat('0', minimum - count);
    }
    out.Append(first, static_cast<size_t>(count));
}

}  // namespace

// The screens' texts are short runs of plain characters around a few conversions, most of them
// "%u", "%.2u" and "%s": a run is copied with one string instruction, and those conversions take
// a short path that parses no flags or width and pads nothing.
extern "C" int vsnprintf(char* buffer, size_t size, const char* format, va_list arguments)
{
    Output out{buffer, size > 0 ? size - 1 : 0, 0};
    for (const char* p = format;; ++p) {
        const char* run = p;
        while (*p != '%' && *p != '\0') {
            ++p;
        }
        if (p != run) {
            out.Append(run, static_cast<size_t>(p - run));
        }
        if (*p == '\0') {
            break;
        }
        ++p;
        if (*p == 'u') {
            PutDigits(out, va_arg(arguments, unsigned), 1);
            continue;
        }
        if (*p == 's') {
            const char* text = va_arg(arguments, const char*);
            out.Append(text, strlen(text));
            continue;
        }
        if (p[0] == '.' && p[1] >= '1' && p[1] <= '9' && p[2] == 'u') {
            PutDigits(out, va_arg(arguments, unsigned), p[1] - '0');
            p += 2;
            continue;
        }
        Conversion conversion{false, false, 0, -1};
        for (;; ++p) {
            if (*p == '-') {
                conversion.leftAlign = true;
            } else if (*p == '0') {
                conversion.zeroPad = true;
            } else {
                break;
            }
        }
        conversion.width = ReadNumber(p);
        if (*p == '.') {
            ++p;
            conversion.precision = ReadNumber(p);
        }
        // int and long are both 32 bits wide here.
        if (*p == 'l') {
            ++p;
        }
        if (*p == 'u') {
            PutDecimal(out, conversion, va_arg(arguments, unsigned), 0);
        } else if (*p == 'd' || *p == 'i') {
            const int value = va_arg(arguments, int);
            const unsigned magnitude = value < 0 ? 0u - static_cast<unsigned>(value) : static_cast<unsigned>(value);
            PutDecimal(out, conversion, magnitude, value < 0 ? '-' : 0);
        } else if (*p == 's') {
            const char* text = va_arg(arguments, const char*);
            int length = 0;
            while (text[length] != '\0' && (conversion.precision < 0 || length < conversion.precision)) {
                ++length;
            }
            conversion.zeroPad = false;
            PutField(out, conversion, 0, 0, text, length);
        } else if (*p == '%') {
            out.Append(p, 1);
        } else if (*p == '\0') {
            break;  // a lone % at the end prints nothing
        } else {
            // A conversion the program never uses is printed as it stands.
            out.Append("%", 1);
            out.Append(p, 1);
        }
    }
    if (size > 0) {
        buffer[out.length < out.room ? out.length : out.room] = '\0';
    }
    return static_cast<int>(out.length);
}
