// The program's heap on the desktop: real blocks, counted and traced, within the camera's
// capacity (platform/heap.h). HeapAllocate and HeapRelease (sim/heap.cpp) reach the active Heap.
#pragma once

#include <cstddef>
#include <cstdint>

#include "sim/heap_ledger.h"
#include "sim/trace.h"

namespace sim {

class Heap {
public:
    explicit Heap(Trace* trace = nullptr) : ledger_(trace) {}
    ~Heap();
    Heap(const Heap&) = delete;
    Heap& operator=(const Heap&) = delete;

    void* Allocate(std::uint32_t size);
    void Release(void* block);

    std::size_t LiveBlocks() const { return ledger_.Blocks().size(); }
    std::uint32_t PeakBytes() const { return ledger_.PeakBytes(); }
    std::uint64_t Allocations() const { return ledger_.Allocations(); }

private:
    HeapLedger ledger_;
};

}  // namespace sim
