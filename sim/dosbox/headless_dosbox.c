/* What lumivard-dosbox loads into DOSBox for a headless run (LD_PRELOAD): DOSBox shows its
 * splash screen for a second of busy waiting before it runs anything, on a screen that a
 * headless run has not got. Its splash is the one surface it makes of 640 x 400 pixels, 32 bits,
 * red in the lowest byte; DOSBox skips the splash when it cannot have that surface, and
 * nothing else of it changes. A run in DOSBox's window loads nothing and shows the splash. */
#include <dlfcn.h>
#include <stddef.h>
#include <stdint.h>

typedef void* (*CreateSurface)(uint32_t flags, int width, int height, int depth, uint32_t red,
                               uint32_t green, uint32_t blue, uint32_t alpha);

void* SDL_CreateRGBSurface(uint32_t flags, int width, int height, int depth, uint32_t red,
                           uint32_t green, uint32_t blue, uint32_t alpha)
{
    if (width == 640 && height == 400 && depth == 32 && red == 0xFF && green == 0xFF00 &&
        blue == 0xFF0000 && alpha == 0) {
        return NULL;
    }
    const CreateSurface create = (CreateSurface)dlsym(RTLD_NEXT, "SDL_CreateRGBSurface");
    return create != NULL ? create(flags, width, height, depth, red, green, blue, alpha) : NULL;
}
