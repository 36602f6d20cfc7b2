// The program's heap on the desktop (platform/heap.h): the active Heap answers.
#include "platform/heap.h"

#include "sim/active.h"
#include "sim/native_heap.h"

namespace {

sim::Heap& ActiveHeap(const char* fault)
{
    sim::Heap* heap = sim::ActiveScope<sim::Heap>::Current();
    if (heap == nullptr) {
        sim::Fault(fault);
    }
    return *heap;
}

}  // namespace

void* HeapAllocate(std::uint32_t size)
{
    return ActiveHeap("the program asked for a heap block, but no heap is running").Allocate(size);
}

void HeapRelease(void* block)
{
    ActiveHeap("the program released a heap block, but no heap is running").Release(block);
}
