#include "dosfirm/entry_points.h"

#include <cstdint>
#include <cstring>

#include "dosfirm/pc.h"
#include "dosfirm/start.h"
#include "platform/dos.h"
#include "platform/service_tables.h"

namespace dosfirm {

namespace {

constexpr std::uint16_t NoService = 0xFFFF;
constexpr std::uint16_t TablesBytes = HostTableCount * SlotsPerTable * ServiceEntryBytes;

// An entry point's stub, made when the tables are: note the service's number, go on to
// serviceCommon.
constexpr unsigned StubSize = 10;
// One stub per operation, indexed by its number, and a last one shared by the unserved slots.
unsigned char stubs[(HostOperationCount + 1) * StubSize];

std::uint16_t MakeStub(unsigned index, std::uint16_t service)
{
    unsigned char* stub = &stubs[index * StubSize];
    const std::uint16_t at = NearOffset(stub);
    const std::uint16_t note = NearOffset(&currentService);
    const auto common = NearOffset(reinterpret_cast<const void*>(&serviceCommon));
    // A near jump counts from the instruction after it, here the stub's end; 16-bit wrapping lets
    // it reach backwards too.
    const auto rel = static_cast<std::uint16_t>(common - (at + StubSize));
    const unsigned char code[StubSize] = {
        // mov word [cs:currentService], service
        0x2E, 0xC7, 0x06, static_cast<unsigned char>(note), static_cast<unsigned char>(note >> 8),
        static_cast<unsigned char>(service), static_cast<unsigned char>(service >> 8),
        // jmp serviceCommon
        0xE9, static_cast<unsigned char>(rel), static_cast<unsigned char>(rel >> 8),
    };
    std::memcpy(stub, code, sizeof code);
    return at;
}

void PutEntry(unsigned table, unsigned slot, std::uint16_t offset)
{
    const std::uint16_t entry[2] = {offset, OwnSegment()};
    FarWrite(FarPointer{static_cast<std::uint16_t>((table * SlotsPerTable + slot) * ServiceEntryBytes), serviceTablesSegment},
             entry, sizeof entry);
}

}  // namespace

bool MakeTables()
{
    // In DOS memory: the firmware's segment has no room for 4 KiB of them.
    serviceTablesSegment = AllocateDosMemory(TablesBytes / 16);
    if (serviceTablesSegment == 0) {
        return false;
    }
    const std::uint16_t unserved = MakeStub(HostOperationCount, NoService);
    for (unsigned table = 0; table < HostTableCount; ++table) {
        for (unsigned slot = 0; slot < SlotsPerTable; ++slot) {
            PutEntry(table, slot, unserved);
        }
    }
    // Must come after the filling loop, which would overwrite these entries.
    for (const HostServiceRow& service : HostServiceRows) {
        PutEntry(service.table, service.slot, MakeStub(service.operation, service.operation));
    }
    return true;
}

}  // namespace dosfirm
