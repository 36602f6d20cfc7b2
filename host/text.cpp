#include "host/text.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "host/display.h"
#include "host/services.h"

TextCursor textCursor;

namespace {

// A newline moves the cursor down only from a y above this, so it never passes the bottom edge.
constexpr std::uint16_t NewlineRowLimit = 433;

void PrintFormatted(bool recode, std::uint8_t refresh, std::uint16_t foreground,
                    std::uint16_t background, const char* format, std::va_list arguments)
{
    char buffer[PrintBufferSize];
    // vsnprintf cuts a longer text and always terminates it; it reports the length uncut.
    const int formatted = std::vsnprintf(buffer, sizeof buffer, format, arguments);
    if (formatted < 0) {
        buffer[0] = '\0';
    }
    std::size_t length = formatted < 0 ? 0 : static_cast<std::size_t>(formatted);
    if (length >= sizeof buffer) {
        length = sizeof buffer - 1;
    }
    if (length > 0 && buffer[length - 1] == '\n') {
        buffer[--length] = '\0';
    }
    if (recode) {
        RecodeCp866ToIso88595(buffer);
    }
    DrawTextAt(FarPointerTo(buffer), textCursor.x, textCursor.y, foreground, background, refresh);

    const std::size_t formatLength = std::strlen(format);
    if (formatLength > 0 && format[formatLength - 1] == '\n') {
        textCursor.x = 0;
        if (textCursor.y < NewlineRowLimit) {
            textCursor.y = static_cast<std::uint16_t>(textCursor.y + TextCellHeight);
        }
    } else {
        textCursor.x = static_cast<std::uint16_t>(textCursor.x + TextCellWidth * length);
    }
}

}  // namespace

void SetTextCell(std::uint16_t column, std::uint16_t row)
{
    textCursor.x = static_cast<std::uint16_t>(TextCellWidth * column);
    textCursor.y = static_cast<std::uint16_t>(TextCellHeight * row);
}

void ScreenPrint(std::uint8_t refresh, std::uint16_t foreground, std::uint16_t background,
                 const char* format, ...)
{
    std::va_list arguments;
    va_start(arguments, format);
    PrintFormatted(false, refresh, foreground, background, format, arguments);
    va_end(arguments);
}

void ScreenPrintRecoded(std::uint8_t refresh, std::uint16_t foreground, std::uint16_t background,
                        const char* format, ...)
{
    std::va_list arguments;
    va_start(arguments, format);
    PrintFormatted(true, refresh, foreground, background, format, arguments);
    va_end(arguments);
}

void DrawTextAt(FarPointer text, std::uint16_t x, std::uint16_t y, std::uint16_t foreground,
                std::uint16_t background, std::uint8_t refresh)
{
    DrawTextBlock block{x, y, text.offset, text.segment, background, foreground, 0};
    HostDrawText(FarPointerTo(&block));
    if (refresh != 0) {
        RefreshScreen();
    }
}

void RecodeCp866ToIso88595(char* text)
{
    for (; *text != '\0'; ++text) {
        const auto byte = static_cast<unsigned char>(*text);
        if (byte >= 0x80 && byte <= 0xAF) {
            *text = static_cast<char>(byte + 0x30);
        }
    }
}
