// Until the firmware draws its text from the shared glyph table, the page's firmware draws no
// text at all.
#include "sim/font.h"

namespace sim {

std::unique_ptr<Font> Font::Find(std::string*) { return std::unique_ptr<Font>(new Font()); }

void Font::Draw(Display&, long, long, const char*, std::uint8_t, bool, std::uint8_t) const {}

}  // namespace sim
