// The heap blocks the program holds and the trace lines of its heap calls, kept the same way
// for the program run natively (sim/native/native_heap.h) and for the real-mode program's own heap in
// the emulator.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>

#include "sim/camera/trace.h"

namespace sim {

class HeapLedger {
public:
    explicit HeapLedger(Trace* trace = nullptr) : trace_(trace) {}

    // HeapAllocate(size) gave the block at `address`, or none when `address` is 0.
    void Allocated(std::uintptr_t address, std::uint32_t size);

    // HeapRelease of the block at `address`. A block the program does not hold is a fault.
    void Released(std::uintptr_t address);

    // The blocks held, address -> size asked for.
    const std::map<std::uintptr_t, std::uint32_t>& Blocks() const { return blocks_; }
    std::uint32_t LiveBytes() const { return liveBytes_; }
    std::uint32_t PeakBytes() const { return peakBytes_; }
    std::uint64_t Allocations() const { return allocations_; }

private:
    Trace* trace_;
    std::map<std::uintptr_t, std::uint32_t> blocks_;
    std::uint32_t liveBytes_ = 0;
    std::uint32_t peakBytes_ = 0;
    std::uint64_t allocations_ = 0;
};

}  // namespace sim
