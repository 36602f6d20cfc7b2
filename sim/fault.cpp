#include <cstdio>
#include <cstdlib>

#include "sim/active.h"
#include "sim/trace.h"

namespace sim {

void Fault(const char* what)
{
    Trace::FlushAll();
    std::fflush(stdout);
    std::fprintf(stderr, "lumivard: program fault: %s\n", what);
    std::exit(3);
}

}  // namespace sim
