#include "sim/runner/trace_target.h"

namespace sim {

bool TraceTarget::Open(const std::optional<std::string>& path, std::size_t limit, std::string* error)
{
    if (!path) {
        return true;
    }
    if (!file_.Open(*path, "the trace", OutputFile::OnEarlyExit::Keep, error)) {
        return false;
    }
    trace_.emplace(&stream_, false);
    trace_->SetLimit(limit);
    return true;
}

bool TraceTarget::Finish(std::string* error)
{
    if (!trace_) {
        return true;
    }
    stream_.flush();
    return file_.Commit(error);
}

}  // namespace sim
