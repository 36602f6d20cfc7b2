#include "sim/native/native_heap.h"

#include <cstdlib>

#include "platform/heap.h"

namespace sim {

NativeHeap::~NativeHeap()
{
    for (const auto& block : ledger_.Blocks()) {
        std::free(reinterpret_cast<void*>(block.first));
    }
}

void* NativeHeap::Allocate(std::uint32_t size)
{
    void* block = nullptr;
    if (size <= HeapCapacity - ledger_.LiveBytes()) {
        block = std::malloc(size == 0 ? 1 : size);
    }
    ledger_.Allocated(reinterpret_cast<std::uintptr_t>(block), size);
    return block;
}

void NativeHeap::Release(void* block)
{
    ledger_.Released(reinterpret_cast<std::uintptr_t>(block));
    std::free(block);
}

}  // namespace sim
