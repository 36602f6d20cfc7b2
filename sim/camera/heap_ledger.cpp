#include "sim/camera/heap_ledger.h"

#include <string>

#include "sim/camera/fault.h"

namespace sim {

void HeapLedger::Allocated(std::uintptr_t address, std::uint32_t size)
{
    if (trace_ != nullptr) {
        trace_->Add("HeapAlloc " + std::to_string(size) + (address != 0 ? " -> ok" : " -> none"));
    }
    if (address == 0) {
        return;
    }
    blocks_.emplace(address, size);
    liveBytes_ += size;
    if (liveBytes_ > peakBytes_) {
        peakBytes_ = liveBytes_;
    }
    ++allocations_;
}

void HeapLedger::Released(std::uintptr_t address)
{
    const auto found = blocks_.find(address);
    if (found == blocks_.end()) {
        Fault("the program released a heap block it does not hold");
    }
    const std::uint32_t size = found->second;
    if (trace_ != nullptr) {
        trace_->Add("HeapFree " + std::to_string(size));
    }
    liveBytes_ -= size;
    blocks_.erase(found);
}

}  // namespace sim
