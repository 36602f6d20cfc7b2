// The few C library functions the program uses, for a machine that has no C library: memcpy,
// memset, memcmp, strlen and vsnprintf for the formats the screens print. Built with
// -fno-builtin, so that the compiler does not turn these loops back into calls to themselves.
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

extern "C" {

void* memcpy(void* to, const void* from, size_t size)
{
    void* target = to;
    asm volatile("rep movsb" : "+D"(target), "+S"(from), "+c"(size) : : "memory");
    return to;
}

void* memset(void* to, int value, size_t size)
{
    void* target = to;
    asm volatile("rep stosb" : "+D"(target), "+c"(size) : "a"(value) : "memory");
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

size_t strlen(const char* text)
{
    size_t length = 0;
    while (text[length] != '\0') {
        ++length;
    }
    return length;
}

}  // extern "C"

namespace {

// Where the formatted text goes: as much as fits before the terminating NUL; `length` counts
// what would have been written, as vsnprintf reports it.
struct Output {
    char* buffer;
    size_t size;
    size_t length;
};

void Put(Output& out, char c)
{
    if (out.length + 1 < out.size) {
        out.buffer[out.length] = c;
    }
    ++out.length;
}

void PutRepeated(Output& out, char c, int count)
{
    for (; count > 0; --count) {
        Put(out, c);
    }
}

int ReadNumber(const char*& format)
{
    int value = 0;
    while (*format >= '0' && *format <= '9') {
        value = value * 10 + (*format - '0');
        ++format;
    }
    return value;
}

struct Conversion {
    bool leftAlign = false;
    bool zeroPad = false;
    int width = 0;
    int precision = -1;  // none given
};

// One field: `sign`, then `leadingZeros` zeros and the `length` bytes of `body`, padded to the
// width with blanks (or with zeros behind the sign, for the 0 flag).
void PutField(Output& out, const Conversion& conversion, const char* sign, int leadingZeros,
              const char* body, int length)
{
    const int padding = conversion.width - static_cast<int>(strlen(sign)) - leadingZeros - length;
    if (!conversion.leftAlign && !conversion.zeroPad) {
        PutRepeated(out, ' ', padding);
    }
    for (; *sign != '\0'; ++sign) {
        Put(out, *sign);
    }
    if (!conversion.leftAlign && conversion.zeroPad) {
        PutRepeated(out, '0', padding);
    }
    PutRepeated(out, '0', leadingZeros);
    for (int i = 0; i < length; ++i) {
        Put(out, body[i]);
    }
    if (conversion.leftAlign) {
        PutRepeated(out, ' ', padding);
    }
}

void PutDecimal(Output& out, Conversion conversion, std::uint32_t magnitude, const char* sign)
{
    char digits[10];
    int count = 0;
    // With precision 0 the value 0 has no digits at all.
    while (magnitude != 0 || (count == 0 && conversion.precision != 0)) {
        digits[sizeof digits - 1 - static_cast<unsigned>(count++)] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    }
    int leadingZeros = 0;
    if (conversion.precision >= 0) {
        // A precision says how many digits at least; the 0 flag is then ignored.
        leadingZeros = conversion.precision > count ? conversion.precision - count : 0;
        conversion.zeroPad = false;
    }
    PutField(out, conversion, sign, leadingZeros, digits + sizeof digits - count, count);
}

}  // namespace

extern "C" int vsnprintf(char* buffer, size_t size, const char* format, va_list arguments)
{
    Output out{buffer, size, 0};
    for (const char* p = format; *p != '\0'; ++p) {
        if (*p != '%') {
            Put(out, *p);
            continue;
        }
        ++p;
        Conversion conversion;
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
            PutDecimal(out, conversion, va_arg(arguments, unsigned), "");
        } else if (*p == 'd' || *p == 'i') {
            const int value = va_arg(arguments, int);
            const unsigned magnitude = value < 0 ? 0u - static_cast<unsigned>(value) : static_cast<unsigned>(value);
            PutDecimal(out, conversion, magnitude, value < 0 ? "-" : "");
        } else if (*p == 's') {
            const char* text = va_arg(arguments, const char*);
            int length = 0;
            while (text[length] != '\0' && (conversion.precision < 0 || length < conversion.precision)) {
                ++length;
            }
            conversion.zeroPad = false;
            PutField(out, conversion, "", 0, text, length);
        } else if (*p == '%') {
            Put(out, '%');
        } else if (*p == '\0') {
            break;  // a lone % at the end prints nothing
        } else {
            // A conversion the program never uses is printed as it stands.
            Put(out, '%');
            Put(out, *p);
        }
    }
    if (size > 0) {
        buffer[out.length < size ? out.length : size - 1] = '\0';
    }
    return static_cast<int>(out.length);
}
