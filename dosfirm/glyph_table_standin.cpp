#include "sim/glyph_text.h"
namespace sim {
const GlyphTable BuiltInGlyphs = {};
}
