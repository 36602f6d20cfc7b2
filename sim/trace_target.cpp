#include "sim/trace_target.h"

#include <iostream>

namespace sim {

bool TraceTarget::Open(const std::optional<std::string>& path, std::string* error)
{
    if (!path) {
        return true;
    }
    if (*path == "-") {
        trace_.emplace(&std::cout, false);
        return true;
    }
    file_.open(*path, std::ios::out | std::ios::trunc);
    if (!file_) {
        *error = "cannot write the trace to '" + *path + "'";
        return false;
    }
    trace_.emplace(&file_, false);
    return true;
}

}  // namespace sim
