// Where a runner's trace goes: standard output ("-"), a file, or nowhere. A file is written
// whole or not at all (sim/runner/output_file.h); a trace cut short by a fault is kept.
#pragma once

#include <cstddef>
#include <optional>
#include <ostream>
#include <string>

#include "sim/runner/output_file.h"
#include "sim/camera/trace.h"

namespace sim {

class TraceTarget {
public:
    // Opens `path` for the trace (none: no trace), which may hold `limit` bytes (0: any
    // number); false with a one-line message when it cannot be written.
    bool Open(const std::optional<std::string>& path, std::size_t limit, std::string* error);

    // The trace to hand the camera, or nullptr when there is none.
    Trace* trace() { return trace_ ? &*trace_ : nullptr; }

    // The file the trace goes to, or nullptr when there is none.
    const OutputFile* file() const { return trace_ ? &file_ : nullptr; }

    // Puts the whole trace in place; false with a one-line message when any of it could not be
    // written.
    bool Finish(std::string* error);

private:
    OutputFile file_;
    std::ostream stream_{&file_};
    std::optional<Trace> trace_;
};

}  // namespace sim
