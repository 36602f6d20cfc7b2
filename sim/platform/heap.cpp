// The program's heap on the desktop (platform/heap.h): the active NativeHeap answers.
#include "platform/heap.h"

#include "sim/camera/active.h"
#include "sim/native/native_heap.h"

void* HeapAllocate(std::uint32_t size)
{
    return sim::Active<sim::NativeHeap>("HeapAllocate", "no heap is running").Allocate(size);
}

void HeapRelease(void* block)
{
    sim::Active<sim::NativeHeap>("HeapRelease", "no heap is running").Release(block);
}
