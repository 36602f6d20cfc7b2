// Where a runner's trace goes: standard output ("-"), a file, or nowhere.
#pragma once

#include <fstream>
#include <optional>
#include <string>

#include "sim/trace.h"

namespace sim {

class TraceTarget {
public:
    // Opens `path` for the trace (none: no trace); false with a one-line message when it
    // cannot be written.
    bool Open(const std::optional<std::string>& path, std::string* error);

    // The trace to hand the camera, or nullptr when there is none.
    Trace* trace() { return trace_ ? &*trace_ : nullptr; }

private:
    std::ofstream file_;
    std::optional<Trace> trace_;
};

}  // namespace sim
