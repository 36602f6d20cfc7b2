#include "sim/heap.h"

#include <cstdlib>
#include <string>

#include "platform/heap.h"
#include "sim/active.h"

namespace sim {

Heap::~Heap()
{
    for (auto& block : blocks_) {
        std::free(block.first);
    }
}

void* Heap::Allocate(std::uint32_t size)
{
    void* block = nullptr;
    if (size <= HeapCapacity - liveBytes_) {
        block = std::malloc(size == 0 ? 1 : size);
    }
    if (trace_ != nullptr) {
        trace_->Add("HeapAlloc " + std::to_string(size) + (block != nullptr ? " -> ok" : " -> none"));
    }
    if (block != nullptr) {
        blocks_.emplace(block, size);
        liveBytes_ += size;
        if (liveBytes_ > peakBytes_) {
            peakBytes_ = liveBytes_;
        }
        ++allocations_;
    }
    return block;
}

void Heap::Release(void* block)
{
    const auto found = blocks_.find(block);
    if (found == blocks_.end()) {
        Fault("the program released a heap block it does not hold");
    }
    if (trace_ != nullptr) {
        trace_->Add("HeapFree " + std::to_string(found->second));
    }
    liveBytes_ -= found->second;
    blocks_.erase(found);
    std::free(block);
}

}  // namespace sim

void* HeapAllocate(std::uint32_t size)
{
    sim::Heap* heap = sim::ActiveScope<sim::Heap>::Current();
    if (heap == nullptr) {
        sim::Fault("the program asked for a heap block, but no heap is running");
    }
    return heap->Allocate(size);
}

void HeapRelease(void* block)
{
    sim::Heap* heap = sim::ActiveScope<sim::Heap>::Current();
    if (heap == nullptr) {
        sim::Fault("the program released a heap block, but no heap is running");
    }
    heap->Release(block);
}
