#include <cstdio>
#include <cstdlib>

#include "sim/active.h"

namespace sim {

void Fault(const char* what)
{
    std::fprintf(stderr, "lumivard: program fault: %s\n", what);
    std::fflush(stdout);
    std::exit(3);
}

}  // namespace sim
