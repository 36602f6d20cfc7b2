// The program's heap on the desktop: real blocks, counted and traced, within the camera's
// capacity (platform/heap.h). HeapAllocate and HeapRelease reach the active Heap.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>

#include "sim/trace.h"

namespace sim {

class Heap {
public:
    explicit Heap(Trace* trace = nullptr) : trace_(trace) {}
    ~Heap();
    Heap(const Heap&) = delete;
    Heap& operator=(const Heap&) = delete;

    void* Allocate(std::uint32_t size);
    void Release(void* block);

    std::size_t LiveBlocks() const { return blocks_.size(); }
    std::uint32_t PeakBytes() const { return peakBytes_; }
    std::uint64_t Allocations() const { return allocations_; }

private:
    Trace* trace_;
    std::map<void*, std::uint32_t> blocks_;
    std::uint32_t liveBytes_ = 0;
    std::uint32_t peakBytes_ = 0;
    std::uint64_t allocations_ = 0;
};

}  // namespace sim
