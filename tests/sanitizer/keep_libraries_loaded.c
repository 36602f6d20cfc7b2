/* Preloaded into every process of the sanitized test run (scripts/test.sh): dlclose leaves
 * libraries loaded.
 *
 * SDL loads the GL and EGL driver libraries (Mesa) and libdbus with dlopen when it opens a
 * window, and unloads them again on SDL_Quit. The memory those libraries keep for themselves
 * then lies in globals that are gone, so LeakSanitizer reports it as leaked from an "<unknown
 * module>" that no suppression can name. Kept loaded, as every library the programs link
 * directly is, that memory stays reachable, and a block that really is lost is still reported,
 * with the name of the library it came from. The program's own code never calls dlclose.
 */
int dlclose(void* handle)
{
    (void)handle;
    return 0;
}
