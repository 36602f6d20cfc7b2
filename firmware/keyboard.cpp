#include "firmware/keyboard.h"

namespace firmware {

std::size_t DescribeKeyboard(char* to, std::size_t size)
{
    std::size_t length = 0;
    const auto put = [&](const char* text) {
        for (; *text != '\0'; ++text, ++length) {
            if (length + 1 < size) {
                to[length] = *text;
            }
        }
    };
    const char* previous = nullptr;
    for (const KeyboardKey& key : KeyboardKeys) {
        if (previous != nullptr && SameText(previous, key.shown)) {
            continue;
        }
        if (previous != nullptr) {
            put(", ");
        }
        put(key.shown);
        previous = key.shown;
    }
    if (size != 0) {
        to[length < size ? length : size - 1] = '\0';
    }
    return length;
}

}  // namespace firmware
