// The program's heap on the desktop: real blocks, counted and traced, within the camera's
// capacity (platform/heap.h). HeapAllocate and HeapRelease (sim/platform/heap.cpp) reach the active NativeHeap.
#pragma once

#include <cstddef>
#include <cstdint>

#include "sim/camera/heap_ledger.h"
#include "sim/camera/trace.h"

namespace sim {

class NativeHeap {
public:
    explicit NativeHeap(Trace* trace = nullptr) : ledger_(trace) {}
    ~NativeHeap();
    NativeHeap(const NativeHeap&) = delete;
    NativeHeap& operator=(const NativeHeap&) = delete;

    void* Allocate(std::uint32_t size);
    void Release(void* block);

    std::size_t LiveBlocks() const { return ledger_.Blocks().size(); }
    std::uint32_t PeakBytes() const { return ledger_.PeakBytes(); }
    std::uint64_t Allocations() const { return ledger_.Allocations(); }

private:
    HeapLedger ledger_;
};

}  // namespace sim
